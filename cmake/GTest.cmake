# GoogleTest: the system's package natively; for the cross build, compiled from the Debian
# source package, whose location is the one cache variable below.
if(CMAKE_CROSSCOMPILING)
  set(ORVANE_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for cross builds")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Older GoogleTest releases do not define the namespaced names themselves.
  foreach(gtest_library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${gtest_library})
      add_library(GTest::${gtest_library} ALIAS ${gtest_library})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Wine spends several seconds setting up a fresh prefix. It is set up once, at build time, so
# that the first tests do not pay for it (or race each other doing it) and stay within their
# time limits.
if(CMAKE_CROSSCOMPILING AND DEFINED ORVANE_WINE_PREFIX)
  set(wine_prefix_stamp ${CMAKE_BINARY_DIR}/wineprefix.stamp)
  add_custom_command(OUTPUT ${wine_prefix_stamp}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd.exe /c exit
    COMMAND ${CMAKE_COMMAND} -E touch ${wine_prefix_stamp}
    COMMENT "Setting up the Wine prefix for the tests"
    VERBATIM)
  add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix_stamp})
endif()
