# Lays out the install medium: cmake -DBUILD=… -DMEDIUM=… -DSETUP=… -DSOURCE=… [-DSOX=… -DLAME=…] -P MakeMedium.cmake
file(REMOVE_RECURSE ${MEDIUM})
file(MAKE_DIRECTORY ${MEDIUM}/ExeFiles ${MEDIUM}/LocalZips ${MEDIUM}/Music ${MEDIUM}/Utils)

# The installer with its resources and help pages.
file(COPY ${SETUP} DESTINATION ${MEDIUM})
file(COPY ${BUILD}/bin/SetupResources DESTINATION ${MEDIUM} PATTERN ".stamp" EXCLUDE)
file(COPY ${BUILD}/bin/Help DESTINATION ${MEDIUM})

# ExeFiles by the programs' install rules, with the profile the medium brings.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${MEDIUM}/ExeFiles --component system --strip
  OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "installing the programs into the medium failed")
endif()
file(COPY ${SOURCE}/ExeFiles/ DESTINATION ${MEDIUM}/ExeFiles)
if(UPDATE_KEY)
  if(NOT UPDATE_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "HALVIO_UPDATE_SIGNING_KEY must be the public key in hex")
  endif()
  string(LENGTH "${UPDATE_KEY}" key_length)
  if(NOT key_length EQUAL 64)
    message(FATAL_ERROR "HALVIO_UPDATE_SIGNING_KEY must be 64 hex digits")
  endif()
  file(APPEND ${MEDIUM}/ExeFiles/Halvio.INI "[Internet]\r\nUpdateSigningKey=${UPDATE_KEY}\r\n")
endif()

# ExeFiles.sha256 in sha256sum's form, relative to ExeFiles.
file(GLOB_RECURSE files RELATIVE ${MEDIUM}/ExeFiles ${MEDIUM}/ExeFiles/*)
list(SORT files)
set(manifest "")
foreach(f IN LISTS files)
  file(SHA256 ${MEDIUM}/ExeFiles/${f} sum)
  string(APPEND manifest "${sum}  ${f}\n")
endforeach()
file(WRITE ${MEDIUM}/ExeFiles.sha256 "${manifest}")

file(COPY ${SOURCE}/LocalZips/ DESTINATION ${MEDIUM}/LocalZips)

# A small music collection: a few short pieces made here.
if(SOX AND LAME)
  file(MAKE_DIRECTORY "${MEDIUM}/Music/Velk Collection")
  foreach(piece "01 Prelude:440" "02 Air:523" "03 Gigue:659")
    string(REPLACE ":" ";" parts "${piece}")
    list(GET parts 0 name)
    list(GET parts 1 tone)
    execute_process(COMMAND ${SOX} -q -n -r 44100 -c 2 -b 16 ${MEDIUM}/Music/${name}.wav synth 1 sine ${tone})
    execute_process(COMMAND ${LAME} --quiet -b 64 ${MEDIUM}/Music/${name}.wav "${MEDIUM}/Music/Velk Collection/${name}.mp3")
    file(REMOVE ${MEDIUM}/Music/${name}.wav)
  endforeach()
endif()
