# The platform's own four libraries in place of the stand-ins, when ORVANE_PLATFORM_DIR names
# them: imported targets VLogger, VIpc, VModule and VIni, and vplatform_headers, as the stand-ins'
# targets are named, so everything else links the same names either way. Two forms:
#   - a folder with the headers in include/ and the import libraries in lib/ (the DLLs in bin/
#     or beside them): the platform's SDK. Every location is a cache variable of its own.
#   - a CMake package (ORVANE_PLATFORM_PACKAGE) found under that folder, whose targets are
#     <package>::VLogger ..., each name overridable.
# Nothing of the stand-ins is built then. Programs that need the stand-ins' host hooks (sinks)
# are built only when the platform's headers include the stand-in headers: a platform made of
# the stand-ins installed elsewhere (ORVANE_STANDIN_HOOKS).
set(ORVANE_PLATFORM_PACKAGE "" CACHE STRING
    "The platform's CMake package under ORVANE_PLATFORM_DIR (empty: the folder's include/ and lib/)")

if(ORVANE_PLATFORM_PACKAGE)
  find_package(${ORVANE_PLATFORM_PACKAGE} REQUIRED CONFIG
               PATHS ${ORVANE_PLATFORM_DIR} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(include_dirs "")
  set(runtime_targets "")
  foreach(library IN LISTS ORVANE_PLATFORM_LIBRARIES)
    string(TOUPPER ${library} upper)
    set(ORVANE_PLATFORM_${upper}_TARGET ${ORVANE_PLATFORM_PACKAGE}::${library} CACHE STRING
        "The platform package's target of ${library}")
    set(target ${ORVANE_PLATFORM_${upper}_TARGET})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${ORVANE_PLATFORM_PACKAGE} gives no target ${target}")
    endif()
    add_library(${library} INTERFACE IMPORTED GLOBAL)
    target_link_libraries(${library} INTERFACE ${target})
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    list(APPEND include_dirs ${dirs})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND runtime_targets ${target})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES include_dirs)
else()
  set(ORVANE_PLATFORM_INCLUDE_DIR ${ORVANE_PLATFORM_DIR}/include CACHE PATH
      "The platform's headers: VLogger.h, VIpc.h, VModule.h, VIni.h")
  set(include_dirs ${ORVANE_PLATFORM_INCLUDE_DIR})
  set(runtime_targets "")
  foreach(library IN LISTS ORVANE_PLATFORM_LIBRARIES)
    string(TOUPPER ${library} upper)
    # The cross build's find root would move these folders into the target system's tree.
    find_library(ORVANE_PLATFORM_${upper}_LIBRARY NAMES ${library}
                 PATHS ${ORVANE_PLATFORM_DIR}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
                 DOC "The import library (Linux: the shared library) of ${library}")
    if(NOT ORVANE_PLATFORM_${upper}_LIBRARY)
      message(FATAL_ERROR "No import library of ${library} in ${ORVANE_PLATFORM_DIR}/lib; "
                          "set ORVANE_PLATFORM_${upper}_LIBRARY")
    endif()
    add_library(${library} SHARED IMPORTED GLOBAL)
    set_target_properties(${library} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${ORVANE_PLATFORM_INCLUDE_DIR}")
    if(WIN32)
      find_file(ORVANE_PLATFORM_${upper}_DLL NAMES ${library}.dll
                PATHS ${ORVANE_PLATFORM_DIR}/bin ${ORVANE_PLATFORM_DIR}/lib
                NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
                DOC "The DLL of ${library}, for the tests that run here; may be left unset")
      set_target_properties(${library} PROPERTIES
        IMPORTED_IMPLIB ${ORVANE_PLATFORM_${upper}_LIBRARY})
      if(ORVANE_PLATFORM_${upper}_DLL)
        set_target_properties(${library} PROPERTIES
          IMPORTED_LOCATION ${ORVANE_PLATFORM_${upper}_DLL})
        list(APPEND runtime_targets ${library})
      endif()
    else()
      set_target_properties(${library} PROPERTIES
        IMPORTED_LOCATION ${ORVANE_PLATFORM_${upper}_LIBRARY})
    endif()
  endforeach()
endif()

foreach(header VLogger.h VIpc.h VModule.h VIni.h)
  find_file(found_${header} ${header} PATHS ${include_dirs} NO_DEFAULT_PATH NO_CACHE
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT found_${header})
    message(FATAL_ERROR "The platform's headers [${include_dirs}] lack ${header}")
  endif()
endforeach()

add_library(vplatform_headers INTERFACE)
target_include_directories(vplatform_headers INTERFACE ${include_dirs})
target_link_libraries(vplatform_headers INTERFACE orvane_headers)
# As a stand-in's target does, each library brings the headers of all four and the protocol's.
foreach(library IN LISTS ORVANE_PLATFORM_LIBRARIES)
  set_property(TARGET ${library} APPEND PROPERTY INTERFACE_LINK_LIBRARIES vplatform_headers)
endforeach()

set(ORVANE_STANDIN_HOOKS ON)
foreach(header VLoggerStandIn.h VIpcStandIn.h VModuleStandIn.h VIniStandIn.h)
  find_file(found_${header} ${header} PATHS ${include_dirs} NO_DEFAULT_PATH NO_CACHE
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT found_${header})
    set(ORVANE_STANDIN_HOOKS OFF)
  endif()
endforeach()
message(STATUS "External platform in ${ORVANE_PLATFORM_DIR}; the stand-ins' host hooks: "
               "${ORVANE_STANDIN_HOOKS}")

# Windows finds a program's DLLs beside it: the platform's go into the folder where every
# program of this build lands, for those that run here (the tests, the tools).
if(WIN32 AND runtime_targets)
  list(TRANSFORM runtime_targets REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE dlls)
  add_custom_target(platform_dlls ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    VERBATIM)
endif()
