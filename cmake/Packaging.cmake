# What `cmake --install` adds to the shipped binaries (orvane_ship, cmake/Shipping.cmake): the
# public headers with a CMake package, the documents, a list of checksums; and CPack's archive of
# it all, a ZIP on Windows and a .tar.gz on Linux, with the debug information in one of its own.
include(CMakePackageConfigHelpers)

set(ORVANE_PACKAGE_NAME OrvaneBridge)
set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${ORVANE_PACKAGE_NAME})

# The headers as an imported target: OrvaneBridge::headers.
set_target_properties(orvane_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS orvane_headers EXPORT OrvaneBridgeTargets COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
# The RPC side's library joins the set in rpc/CMakeLists.txt; its dependency (Threads) is found
# again by package/OrvaneBridgeConfig.cmake.in.
install(EXPORT OrvaneBridgeTargets NAMESPACE ${ORVANE_PACKAGE_NAME}:: DESTINATION ${ORVANE_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/OrvaneBridgeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/OrvaneBridgeConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/OrvaneBridgeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/OrvaneBridgeConfig.cmake
              ${PROJECT_BINARY_DIR}/package/OrvaneBridgeConfigVersion.cmake
        DESTINATION ${ORVANE_CMAKE_DIR} COMPONENT development)

# The documents: at the archive's top on Windows, in the documentation folder elsewhere; the
# integrator's notes of this build (package/IntegratorNotes.cmake).
if(WIN32)
  set(ORVANE_DOC_DIR .)
else()
  set(ORVANE_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/package/IntegratorNotes.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_BINARY_DIR}/package/INTEGRATOR-NOTES.md
        DESTINATION ${ORVANE_DOC_DIR} COMPONENT development)

# The examples of the README's section for RPC-side authors, a project of their own.
install(FILES ${PROJECT_SOURCE_DIR}/rpc/examples/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/rpc/examples/command.c
              ${PROJECT_SOURCE_DIR}/rpc/examples/command.cpp
              ${PROJECT_SOURCE_DIR}/rpc/examples/command.py
        DESTINATION ${ORVANE_DOC_DIR}/examples COMPONENT development)

# SHA256SUMS of the binaries, written last, when everything else is in place.
install(CODE "set(ORVANE_DOC_DIR \"${ORVANE_DOC_DIR}\")
              include(\"${CMAKE_CURRENT_LIST_DIR}/package/WriteChecksums.cmake\")"
        COMPONENT runtime)

set(CPACK_PACKAGE_NAME ${ORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ORVANE_PRODUCT_NAME}: plug-in module, stand-ins, tools, headers")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(package_system windows-x64)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" package_system)
endif()
set(CPACK_PACKAGE_FILE_NAME ${ORVANE_PACKAGE_NAME}-${PROJECT_VERSION}-${package_system})
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Two archives, the package and the debug information, with the same top folder, so that both
# unpack into one.
set(CPACK_COMPONENTS_ALL runtime development platform debuginfo)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_ARCHIVE_PACKAGE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debuginfo)
include(CPack)
cpack_add_component_group(package)
cpack_add_component_group(symbols)
cpack_add_component(runtime GROUP package)
cpack_add_component(development GROUP package)
cpack_add_component(platform GROUP package)
cpack_add_component(debuginfo GROUP symbols)
