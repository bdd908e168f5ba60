# Shared helpers for the components' CMakeLists.

# Warnings for our own code only (generated and third-party code is not held to them).
function(lumora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# lumora_test(NAME <exe> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per component; each test case becomes a CTest test.
function(lumora_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMORA_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  lumora_warnings(${T_NAME})
  # The code under test is the optimised library; the tests themselves
  # compile much faster at -O1.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Release>:-O1>)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
