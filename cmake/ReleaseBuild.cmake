# What a build that is handed out needs beyond optimisation: no path of the build machine in its
# binaries, and debug information kept apart from them. The release presets switch both on.
option(ORVANE_RELATIVE_PATHS
  "Record source positions relative to the repository (log lines, debug information)" OFF)
option(ORVANE_SPLIT_DEBUG_INFO
  "Move the debug information of shipped binaries into <file>.debug beside them" OFF)

if(ORVANE_RELATIVE_PATHS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "ORVANE_RELATIVE_PATHS needs GCC or Clang (-ffile-prefix-map)")
  endif()
  # For everything compiled, third-party sources included. The later map wins where both apply:
  # paths inside the repository (a build tree in it too) become relative to it, and those of a
  # build tree elsewhere relative to that tree.
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}/=
                      -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()

if(ORVANE_SPLIT_DEBUG_INFO)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "ORVANE_SPLIT_DEBUG_INFO needs GCC or Clang and binutils' objcopy")
  endif()
endif()

# After each link of target: its debug information goes to <file>.debug, the binary keeps no
# debug sections and no symbol table (a DLL's exports and an ELF's dynamic symbols stay), and
# a debug link names the .debug file, where debuggers look for it beside the binary.
function(orvane_split_debug_info target)
  if(NOT ORVANE_SPLIT_DEBUG_INFO)
    return()
  endif()
  set(binary $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${binary} ${binary}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${binary}.debug ${binary}
    VERBATIM)
endfunction()
