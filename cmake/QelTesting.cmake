# Test helpers shared by every component.
find_package(GTest REQUIRED)

# The interpreter behind a version manager's shim: a pyenv shim is a shell script that
# runs pyenv before Python and costs several times Python's own start-up, paid by every
# oracle, peer and journey the tests start. Set before any find_package(Python3), which
# then takes it as given.
if(NOT DEFINED Python3_EXECUTABLE)
  find_program(QEL_PYTHON_FOUND NAMES python3 REQUIRED)
  execute_process(COMMAND ${QEL_PYTHON_FOUND} -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE qel_python_real OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE qel_python_rc)
  if(qel_python_rc EQUAL 0 AND EXISTS "${qel_python_real}")
    set(Python3_EXECUTABLE ${qel_python_real} CACHE FILEPATH "The Python interpreter of the tests and build steps")
  endif()
endif()
# Test programs start Python by this path rather than by a search of PATH.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QEL_TEST_PYTHON ${Python3_EXECUTABLE})

set(QEL_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
set(QEL_TESTDATA_DIR ${CMAKE_SOURCE_DIR}/testdata)
# The documents archive (tools/CMakeLists.txt, target qel_documents_archive): built at
# build time; tests copy it before they change it.
set(QEL_DOCUMENTS_ARCHIVE ${QEL_TEST_DIR}/documents-archive)

# With clang, every test source starts from one precompiled header of GoogleTest and the
# standard headers the tests use most (a fifth of a test file's compile time). GCC's
# precompiled headers cost as much to load as they save, so GCC parses the headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # An executable, so the header is compiled as position-independent executable code, as
  # the test programs are.
  add_executable(qel_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(qel_test_pch PRIVATE GTest::gtest)
  target_compile_definitions(qel_test_pch PRIVATE
    QEL_TESTDATA_DIR="${QEL_TESTDATA_DIR}"
    QEL_DOCUMENTS_ARCHIVE="${QEL_DOCUMENTS_ARCHIVE}"
    QEL_STAGE_DIR="${QEL_STAGE_DIR}")
  target_compile_options(qel_test_pch PRIVATE -O0)
  set_target_properties(qel_test_pch PROPERTIES QEL_TEST_PROGRAM ON)
  target_precompile_headers(qel_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <optional> <set> <sstream> <string> <thread>
    <vector>)
  set(QEL_TEST_PCH qel_test_pch)
endif()

# qel_add_gtest(<name> SOURCES <src...> LIBS <lib...> [SPLIT <suite.case>...])
# One test program per call, run by CTest from the staged tree. SPLIT runs the program as
# several CTest tests, each named case on its own (<name>/<case>) and the remaining cases
# together (<name>/rest), so that CTest runs the long cases side by side; every case
# still runs exactly once.
function(qel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SPLIT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QEL_TESTDATA_DIR="${QEL_TESTDATA_DIR}"
    QEL_DOCUMENTS_ARCHIVE="${QEL_DOCUMENTS_ARCHIVE}"
    QEL_STAGE_DIR="${QEL_STAGE_DIR}"
    QEL_TEST_PYTHON="${QEL_TEST_PYTHON}")
  # The test's own code is built without optimisation: its large tables of cases and
  # assertion macros cost twice the compile time at -O2, and what it tests, the
  # libraries, keeps the build's flags.
  target_compile_options(${name} PRIVATE -O0)
  set_target_properties(${name} PROPERTIES QEL_TEST_PROGRAM ON)
  if(QEL_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM ${QEL_TEST_PCH})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QEL_TEST_DIR})
  if(NOT ARG_SPLIT)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    return()
  endif()
  set(tests)
  foreach(case IN LISTS ARG_SPLIT)
    string(REGEX REPLACE "^[^.]*\\." "" short ${case})
    add_test(NAME ${name}/${short} COMMAND ${name} --gtest_filter=${case}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND tests ${name}/${short})
  endforeach()
  list(JOIN ARG_SPLIT ":" named)
  add_test(NAME ${name}/rest COMMAND ${name} --gtest_filter=-${named}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  list(APPEND tests ${name}/rest)
  # The tests of one program, for set_tests_properties.
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# qel_add_fuzzer(<name> SOURCES <src...> LIBS <lib...> CORPUS <dir>)
# Built only with QEL_FUZZ (clang); CTest replays the corpus, then fuzzes briefly.
function(qel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT QEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QEL_TEST_DIR}/fuzz)
  set(seconds $ENV{QEL_FUZZ_SECONDS})
  if(NOT seconds)
    set(seconds 10)
  endif()
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name}_replay COMMAND ${name} -runs=0 ${ARG_CORPUS})
  add_test(NAME ${name}_run COMMAND ${name} -max_total_time=${seconds} -rss_limit_mb=2048 ${work} ${ARG_CORPUS})
  set_tests_properties(${name}_replay ${name}_run PROPERTIES LABELS fuzz)
endfunction()
