# arstage_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per subsystem folder, includes rooted at src/.
function(arstage_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ARSTAGE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# arstage_test(name SOURCES ... DEPS ...): a GoogleTest binary registered with CTest.
function(arstage_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ARSTAGE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock arstage_testmain)
  target_compile_definitions(${name} PRIVATE
    ARSTAGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ARSTAGE_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures"
    ARSTAGE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
