# What an installation holds: the programs, their resources and the library's schema files.
set(installed_programs HalvioMonitor VkrComm errlogdump Postexec)
if(TARGET Halvio)
  list(APPEND installed_programs Halvio)
endif()
install(TARGETS ${installed_programs} DESTINATION . COMPONENT system)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/Resources ${CMAKE_BINARY_DIR}/bin/MonitorResources
  ${CMAKE_BINARY_DIR}/bin/Help ${CMAKE_BINARY_DIR}/bin/Tables DESTINATION . COMPONENT system
  PATTERN ".stamp" EXCLUDE)

# The install medium in build/medium: the installer, ExeFiles with its manifest, small
# station tables and music, and an empty Utils folder.
set(medium ${CMAKE_BINARY_DIR}/medium)
# The public half of the key application updates are signed with (64 hex digits, Ed25519);
# the medium's profile carries it and every installation takes it (docs/UpdateSigning.md).
set(HALVIO_UPDATE_SIGNING_KEY "" CACHE STRING "Public key (hex) that application updates are signed with")
find_program(SOX_PROGRAM sox)
find_program(LAME_PROGRAM lame)
set(medium_deps HalvioSetup setup_resources ${installed_programs})
foreach(t halvio_resources monitor_resources)
  if(TARGET ${t})
    list(APPEND medium_deps ${t})
  endif()
endforeach()
add_custom_target(medium ALL
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DMEDIUM=${medium} -DSETUP=$<TARGET_FILE:HalvioSetup>
    -DSOURCE=${CMAKE_SOURCE_DIR}/HalvioSetup/Medium -DSOX=${SOX_PROGRAM} -DLAME=${LAME_PROGRAM}
    -DUPDATE_KEY=${HALVIO_UPDATE_SIGNING_KEY}
    -P ${CMAKE_SOURCE_DIR}/HalvioSetup/MakeMedium.cmake
  DEPENDS ${medium_deps}
  COMMENT "Laying out the install medium"
  VERBATIM)
