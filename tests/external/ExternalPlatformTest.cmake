# The module built against a platform folder alone: this build's stand-ins installed into a
# folder as if they were the platform (headers, import libraries, libraries), this project
# configured anew with ORVANE_PLATFORM_DIR on that folder, and its tests run there: the module's
# exports and imports, and the integration suite. Then through the folder's CMake package, the
# module and its exports only; and against the four contract headers and import libraries alone,
# as the platform's own SDK has them, without the stand-ins' headers: the module and its exports,
# with everything that needs the stand-ins' hooks left out.
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DWORK_DIR=<scratch>
#       [-DTOOLCHAIN=<file> -DWINE_PREFIX=<prefix>] -P ExternalPlatformTest.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)

set(platform ${WORK_DIR}/platform)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(component platform runtime)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component} --prefix ${platform})
endforeach()

set(configure_args -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_WERROR=ON
                   -DORVANE_PLATFORM_DIR=${platform})
if(TOOLCHAIN)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DORVANE_WINE_PREFIX=${WINE_PREFIX})
endif()

# The folder as an SDK: include/ and lib/.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/sdk ${configure_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/sdk)
file(READ ${WORK_DIR}/sdk/build.ninja rules)
if(rules MATCHES "platform/V[A-Za-z]+/[A-Za-z_]+\\.cpp")
  message(FATAL_ERROR "the build against ${platform} compiled a stand-in: ${CMAKE_MATCH_0}")
endif()
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR}/sdk --output-on-failure --no-tests=error)
string(REGEX MATCH "[0-9]+% tests passed[^\n]*" summary "${output}")
message(STATUS "against the folder: ${summary}")
# Natively each integration test is an entry of its own; under Wine the executable runs whole.
if(NOT output MATCHES "module_exports" OR NOT output MATCHES "integration_tests|CommandsFromRpcSide")
  message(FATAL_ERROR "the exports test or the integration suite did not run:\n${output}")
endif()

# The folder's CMake package, VPlatform.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/package ${configure_args}
    -DORVANE_PLATFORM_PACKAGE=VPlatform)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/package --target VOrvaneServerPlugin)
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR}/package -R "^module_exports$"
    --output-on-failure --no-tests=error)
message(STATUS "against the package: the module's exports and imports checked")

# The contract headers and import libraries alone.
set(bare ${WORK_DIR}/bare)
file(GLOB headers ${platform}/include/V*.h)
list(FILTER headers EXCLUDE REGEX "StandIn\\.h$")
file(COPY ${headers} DESTINATION ${bare}/include)
file(COPY ${platform}/lib/ DESTINATION ${bare}/lib)
if(EXISTS ${platform}/bin)
  file(GLOB dlls ${platform}/bin/V*.dll)
  file(COPY ${dlls} DESTINATION ${bare}/bin)
endif()
list(TRANSFORM configure_args REPLACE "^-DORVANE_PLATFORM_DIR=.*" "-DORVANE_PLATFORM_DIR=${bare}")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/headers-alone ${configure_args})
if(NOT output MATCHES "host hooks: OFF")
  message(FATAL_ERROR "the stand-ins' headers were found in ${bare}:\n${output}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/headers-alone)
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR}/headers-alone --output-on-failure --no-tests=error)
if(NOT output MATCHES "module_exports")
  message(FATAL_ERROR "the exports test did not run against the headers alone:\n${output}")
endif()
string(REGEX MATCH "[0-9]+% tests passed[^\n]*" summary "${output}")
message(STATUS "against the contract headers alone: ${summary}")

