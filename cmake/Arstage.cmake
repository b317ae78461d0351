# arstage_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One library per subsystem folder, includes rooted at src/. Static by default; shared in
# the sanitizer build, where some forty test programs would otherwise each carry a copy of
# every instrumented subsystem (gigabytes of disk).
option(ARSTAGE_SHARED_LIBS "Build the subsystem libraries as shared libraries" OFF)
if(ARSTAGE_SHARED_LIBS)
  # Installed programs find the libraries in lib/arstage beside bin/; the libraries find
  # each other in their own folder.
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib/arstage;$ORIGIN")
endif()
function(arstage_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARSTAGE_SHARED_LIBS)
    add_library(${name} SHARED ${A_SOURCES})
    set_property(GLOBAL APPEND PROPERTY ARSTAGE_SHARED_LIBRARIES ${name})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ARSTAGE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# Programs whose work is heavy (camera clips drawn and played in real time, the demo
# content made, many programs started, the package built) take 450 to 600 seconds, ctest's
# default timeout, beside a CPU hog on a machine other builds also load (a load of 100 to
# 200 on 15 cores). Marked SLOW, they get twice that; a hung one still ends.
set(ARSTAGE_SLOW_TEST_TIMEOUT 1200)

# arstage_test(name SOURCES ... DEPS ... [SLOW]): a GoogleTest binary registered with CTest.
function(arstage_test name)
  cmake_parse_arguments(A "SLOW" "" "SOURCES;DEPS" ${ARGN})
  set(timeout 600)
  if(A_SLOW)
    set(timeout ${ARSTAGE_SLOW_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ARSTAGE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock arstage_testmain)
  target_compile_definitions(${name} PRIVATE
    ARSTAGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ARSTAGE_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures"
    ARSTAGE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # The suite runs one program per core. Software GL would start a drawing thread per core
  # in every one of them (the test main limits OpenCV's); that many threads starve the
  # loopback server and the workers whose answers the virtual-clock tests wait for.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "LP_NUM_THREADS=2")
endfunction()

# arstage_test_apart(name CASES Suite.Case ...): cases of a test binary that each take
# minutes on a loaded machine, registered as tests of their own (name:Suite.Case) and left
# out of the binary's own test. Each then has the whole timeout to itself, and ctest runs
# them beside the rest instead of one after the other in one program.
# With SLOW, each has the slow programs' timeout.
function(arstage_test_apart name)
  cmake_parse_arguments(A "SLOW" "" "CASES" ${ARGN})
  set(timeout 600)
  if(A_SLOW)
    set(timeout ${ARSTAGE_SLOW_TEST_TIMEOUT})
  endif()
  list(JOIN A_CASES ":" cases)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${cases}")
  foreach(c IN LISTS A_CASES)
    add_test(NAME ${name}:${c} COMMAND ${name} --gtest_filter=${c} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}:${c} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "LP_NUM_THREADS=2")
  endforeach()
endfunction()
