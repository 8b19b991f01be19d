# Shared build settings and helpers for every Halvio target.
include_guard(GLOBAL)

set(HALVIO_WARNINGS -Wall -Wextra)

# Debugger symbols make each compile and link much longer; CI reads none.
option(HALVIO_DEBUG_INFO "Build with debugger symbols (RelWithDebInfo, Debug)" ON)
if(NOT HALVIO_DEBUG_INFO)
  add_compile_options(-g0)
endif()

# lld links the large test programs in a fraction of the default linker's time.
find_program(HALVIO_LLD ld.lld)
if(HALVIO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(HALVIO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(HALVIO_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Widgets Gui)
set(CMAKE_AUTOMOC OFF)

# Every target sees the repository root (folder-qualified includes) and include/.
include_directories(${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)

# GCC 12 reports a copy out of bounds inside std::string's own code where some units build
# strings (a known false positive of that release): -Wrestrict at -O3, or -Wstringop-overflow,
# -Wstringop-overread or -Warray-bounds where the standard headers come from a precompiled
# header. halvio_gcc12_string_copy_warnings(unit...) silences those in exactly the named units
# of the calling folder, and only for GCC 12.
# Configure with it off to see which units still need it (the whole build's log names them).
option(HALVIO_GCC12_STRING_SILENCE "Silence GCC 12's std::string false positives in the listed units" ON)
function(halvio_gcc12_string_copy_warnings)
  if(HALVIO_GCC12_STRING_SILENCE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS
      -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
  endif()
endfunction()

# Most of a test unit's compile is parsing the same headers (gtest, Qt, the folder's fixtures):
# a program marked UNITY compiles its sources in batches and parses them once a batch. A batch is
# small enough that an edit recompiles a few files and two cores still have batches to share.
# Units with options of their own (the GCC 12 silence) compile alone.
option(HALVIO_UNITY_TESTS "Compile the sources of test programs marked UNITY in batches" ON)
set(HALVIO_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one batch")

# halvio_library(name SOURCES ... [LIBS ...] [QT])
function(halvio_library name)
  cmake_parse_arguments(A "QT" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${HALVIO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_precompile_headers(${name} PRIVATE <QtCore/QtCore>)
  endif()
endfunction()

# halvio_program(name SOURCES ... [LIBS ...] [QT])
function(halvio_program name)
  cmake_parse_arguments(A "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${HALVIO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# halvio_test(name SOURCES ... [LIBS ...] [QT] [UNITY] [NO_WRITE_GUARD] [LABELS ...] [TIMEOUT n])
# One GoogleTest program per library or program; each TEST becomes a CTest case.
# NO_WRITE_GUARD: the program mounts file systems, which the write guard forbids; it still
# gets its own HOME, XDG folders and TMPDIR.
function(halvio_test name)
  cmake_parse_arguments(A "QT;UNITY;NO_WRITE_GUARD" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${HALVIO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # Run by hand without the environment below, the program says what is missing and ends.
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:halvio_test_environment>)
  if(NOT ";${A_LIBS};" MATCHES ";halvio_test_main;")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_UNITY AND HALVIO_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${HALVIO_UNITY_BATCH})
    # A fixture in a file's anonymous namespace is a base of its TEST_F classes; in a batch the
    # file is an included one, which GCC takes for a header shared between units.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # gtest_discover_tests flattens a multi-entry ENVIRONMENT, so the test environment
  # rides in front of the command through env(1) instead.
  # No test ever reaches the machine's own serial ports or CD drives, nor the user's files:
  # testsandbox gives each program a HOME, XDG folders and TMPDIR of its own and lets it write
  # nowhere else outside the build folder, but for /tmp (a virtual X server's sockets; our
  # tests keep to TMPDIR) and the X server's compiled keymaps.
  # GStreamer's plugin list is made once for all.
  set(env env QT_QPA_PLATFORM=offscreen HALVIO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    HALVIO_BIN_DIR=${CMAKE_BINARY_DIR}/bin HALVIO_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests
    HALVIO_SERIAL_DEVICES= HALVIO_NO_REAL_CD=1 GST_REGISTRY=${CMAKE_BINARY_DIR}/tests/gst-registry.bin)
  if(HALVIO_TSAN)
    list(APPEND env TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp)
  endif()
  # The run's folders lie in /tmp, not in the build tree: socket paths below them must stay
  # within the 108 bytes a socket address holds, wherever the tree was checked out.
  list(APPEND env ${CMAKE_BINARY_DIR}/bin/testsandbox --root /tmp
    --writable ${CMAKE_BINARY_DIR} --writable /tmp --writable /var/lib/xkb)
  if(A_NO_WRITE_GUARD)
    list(APPEND env --no-write-guard)
  endif()
  add_dependencies(${name} testsandbox)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${env}")
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  # Listing a program's cases is no speed test: a loaded machine takes longer than the
  # default 5 s, and a listing cut short fails the whole run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ${props})
endfunction()

# halvio_bench(name SOURCES ... [LIBS ...])
function(halvio_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${HALVIO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
