# What every test folder uses: GoogleTest, and one way to register a test executable.
include(${CMAKE_CURRENT_LIST_DIR}/GTest.cmake)

# Registers a GoogleTest executable with CTest. Natively each test is its own CTest entry; under
# Wine the executable runs whole, since every start of a Windows program costs Wine a second.
# orvane_add_gtest(<target> [TEST_PREFIX <prefix>]): the prefix tells apart executables built
# from the same tests.
function(orvane_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${arg_TEST_PREFIX}")
  endif()
endfunction()
