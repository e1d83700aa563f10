# Warnings of our own targets, in the spelling of the compiler at hand, and -Werror (/WX) with
# ORVANE_WERROR. They are a usage requirement of the interface target orvane_warnings, which
# orvane_apply_warnings() links into every target of this project once all are defined, so
# third-party code that the build compiles (GoogleTest's sources) keeps its own flags.
option(ORVANE_WERROR "Treat warnings of the project's own code as errors" OFF)

add_library(orvane_warnings INTERFACE)
if(MSVC)
  # Level 4; the C library functions that MSVC calls unsafe (getenv, strerror) are the portable
  # ones this code relies on.
  target_compile_options(orvane_warnings INTERFACE /W4 $<$<BOOL:${ORVANE_WERROR}>:/WX>)
  target_compile_definitions(orvane_warnings INTERFACE _CRT_SECURE_NO_WARNINGS)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(orvane_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wformat=2 $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<BOOL:${ORVANE_WERROR}>:-Werror>)
else()
  message(WARNING "No warning flags known for ${CMAKE_CXX_COMPILER_ID}")
endif()

# Links orvane_warnings into every compiled target defined in dir and in its subdirectories
# that lie inside this project's source tree.
function(orvane_apply_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      # Build side only: an installed static library names its private links too.
      target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:orvane_warnings>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE inside)
    if(inside)
      orvane_apply_warnings(${subdir})
    endif()
  endforeach()
endfunction()
