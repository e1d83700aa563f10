# The project's one version, project(VERSION), reaches the programs through OrvaneVersion.h (for
# --version) and, on Windows, every DLL and program through a VERSIONINFO resource.
set(ORVANE_PRODUCT_NAME "Orvane server bridge")
configure_file(${CMAKE_CURRENT_LIST_DIR}/OrvaneVersion.h.in
               ${PROJECT_BINARY_DIR}/generated/OrvaneVersion.h @ONLY)
add_library(orvane_version INTERFACE)
target_include_directories(orvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# Gives target, a DLL or a program, a version resource with this description. Call it after the
# target's PREFIX is set: the resource names the file.
function(orvane_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(prefix ${target} PREFIX)
  if(type STREQUAL "EXECUTABLE")
    set(ORVANE_RC_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
    set(prefix "")
  else()
    set(ORVANE_RC_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
    if(prefix MATCHES "-NOTFOUND$")
      set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
    endif()
  endif()
  set(ORVANE_RC_TARGET ${target})
  set(ORVANE_RC_FILE_NAME ${prefix}${target}${suffix})
  set(ORVANE_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# A test that the program's --version prints its name and the project's version.
function(orvane_add_version_test target)
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  string(REPLACE "." "\\." version "${PROJECT_VERSION}")
  add_test(NAME ${target}_version COMMAND ${target} --version)
  set_tests_properties(${target}_version PROPERTIES
    PASS_REGULAR_EXPRESSION "${target} \\(${ORVANE_PRODUCT_NAME}\\) ${version}\r?\n")
endfunction()
