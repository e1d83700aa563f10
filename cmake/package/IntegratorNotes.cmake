# The integrator's notes of this build, INTEGRATOR-NOTES.md in the package: the compiler, the
# platform it was built against, the layout, the ABI rule, how to check a binary.
if(WIN32)
  set(ORVANE_PACKAGE_SYSTEM "Windows x64")
  set(ORVANE_PACKAGE_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(ORVANE_PACKAGE_SYSTEM "${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
  set(ORVANE_PACKAGE_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(ORVANE_PACKAGE_MODULE $<TARGET_FILE_NAME:VOrvaneServerPlugin>)
set(ORVANE_PACKAGE_COMPILER "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
if(MINGW)
  string(APPEND ORVANE_PACKAGE_COMPILER " (mingw-w64)")
endif()
if(ORVANE_SPLIT_DEBUG_INFO)
  set(ORVANE_PACKAGE_DEBUG_NOTE "The debug information of every binary is in the archive of the same name ending in `-debuginfo`; unpacked in the same place, debuggers find it through each binary's debug link.")
elseif(MSVC)
  set(ORVANE_PACKAGE_DEBUG_NOTE "The program databases (PDB) of a RelWithDebInfo build are in the archive of the same name ending in `-debuginfo`.")
else()
  set(ORVANE_PACKAGE_DEBUG_NOTE "The binaries of this build carry their own debug information.")
endif()
set(ORVANE_PACKAGE_STANDIN_ROWS "")
if(ORVANE_PLATFORM_DIR)
  set(ORVANE_PACKAGE_PLATFORM "the platform's own headers and import libraries")
else()
  set(ORVANE_PACKAGE_PLATFORM "the platform stand-ins of this repository")
  string(CONCAT ORVANE_PACKAGE_STANDIN_ROWS
    "| `${CMAKE_INSTALL_BINDIR}/` | `orvane-host` (a host simulator) and `orvane-rpc` (an RPC-side peer), for trying the module out |\n"
    "| `${ORVANE_PACKAGE_MODULE_DIR}/` | the stand-ins of the platform's four libraries (`VLogger`, `VIpc`, `VModule`, `VIni`), for the tools; never for a real platform |\n"
    "| `${CMAKE_INSTALL_INCLUDEDIR}/`, `${CMAKE_INSTALL_LIBDIR}/` | the four libraries' headers as the module sees them (`VLogger.h` ...), the stand-ins' own (`VLoggerStandIn.h` ...), their import libraries and `find_package(VPlatform)`: build the module against this folder with `-DORVANE_PLATFORM_DIR` |\n")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/INTEGRATOR-NOTES.md.in
               ${PROJECT_BINARY_DIR}/package/INTEGRATOR-NOTES.md.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/INTEGRATOR-NOTES.md
     INPUT ${PROJECT_BINARY_DIR}/package/INTEGRATOR-NOTES.md.in)
