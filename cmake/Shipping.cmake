# A binary that ships: the module, a stand-in library, a tool. orvane_ship() gives it the version
# resource, splits its debug information off where the build asks for it, and installs it.
include(GNUInstallDirs)

# Installed programs find the libraries in the library folder beside theirs; installed libraries
# find each other in their own folder. No RUNPATH into the build tree survives the install.
file(RELATIVE_PATH ORVANE_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})

# orvane_ship(<target> DESCRIPTION <text> [IMPORT_LIBRARY] [EXPORT <export set>])
# IMPORT_LIBRARY: others link the library (a platform stand-in), so a DLL's import library is
# installed too, with the stand-ins' headers (component "platform").
# EXPORT: others link the library through the project's CMake package: it joins that export set,
# its import library with it (component "development").
function(orvane_ship target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "IMPORT_LIBRARY" "DESCRIPTION;EXPORT" "")
  orvane_add_version_resource(${target} "${arg_DESCRIPTION}")
  orvane_split_debug_info(${target})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND NOT WIN32)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${ORVANE_BIN_TO_LIB}")
  elseif(NOT WIN32)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  # The import library of any other DLL (the module's: nothing links it) goes to a component
  # that nothing installs.
  set(export "")
  if(arg_EXPORT)
    set(export EXPORT ${arg_EXPORT})
    set(archive_component COMPONENT development)
  elseif(arg_IMPORT_LIBRARY)
    set(archive_component COMPONENT platform)
  else()
    set(archive_component COMPONENT unshipped EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ${target} ${export}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} ${archive_component})

  if(ORVANE_SPLIT_DEBUG_INFO)
    if(type STREQUAL "SHARED_LIBRARY" AND NOT WIN32)
      set(destination ${CMAKE_INSTALL_LIBDIR})
    else()
      set(destination ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${destination} COMPONENT debuginfo)
  elseif(MSVC)
    install(FILES $<TARGET_PDB_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT debuginfo OPTIONAL)
  endif()
endfunction()
