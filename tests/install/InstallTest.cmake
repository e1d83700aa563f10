# Installs a build into a fresh prefix and uses it as an integrator would: checks that no
# installed ELF binary keeps a RUNPATH outside the installed tree, builds the consumer with
# find_package(OrvaneBridge) against the prefix alone and runs it, and runs the installed
# orvane-host, which loads the installed module with the installed stand-ins.
# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DCONSUMER=<consumer source>
#       [-DTOOLCHAIN=<file> -DWINE_PREFIX=<prefix>] [-DEMULATOR=<a|b|c>] -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Installed ELF binaries look for libraries relative to themselves only.
find_program(READELF readelf)
if(NOT TOOLCHAIN AND READELF)
  file(GLOB binaries ${prefix}/bin/* ${prefix}/lib/*.so)
  foreach(binary IN LISTS binaries)
    run(${READELF} -d ${binary})
    if(output MATCHES "(RUNPATH|RPATH)\\) +Library r[a-z]*path: \\[([^]]*)\\]")
      set(path "${CMAKE_MATCH_2}")
      if(NOT path MATCHES "^\\$ORIGIN(/[^:]*)?$")
        message(FATAL_ERROR "${binary} keeps the library path ${path}")
      endif()
    endif()
    message(STATUS "${binary}: library path '${path}'")
    unset(path)
  endforeach()
endif()

set(configure_args -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug)
if(TOOLCHAIN)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DORVANE_WINE_PREFIX=${WINE_PREFIX})
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/consumer ${configure_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
file(GLOB consumer ${WORK_DIR}/consumer/consumer ${WORK_DIR}/consumer/consumer.exe)
run(${emulator} ${consumer})
message(STATUS "${output}")

file(GLOB host ${prefix}/bin/orvane-host ${prefix}/bin/orvane-host.exe)
run(${emulator} ${host} --version)
message(STATUS "${output}")
file(WRITE ${WORK_DIR}/load.txt "load\nunload\n")
run(${emulator} ${host} --script ${WORK_DIR}/load.txt)
if(NOT output MATCHES "host: loaded [^\n]*VOrvaneServerPlugin")
  message(FATAL_ERROR "the installed orvane-host did not load the installed module:\n${output}")
endif()
message(STATUS "${output}")
