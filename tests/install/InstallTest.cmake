# Installs a build into a fresh prefix and uses it as an integrator would: checks that no
# installed ELF binary keeps a RUNPATH outside the installed tree, builds the consumer with
# find_package(OrvaneBridge) against the prefix alone and runs it, and runs the installed
# orvane-host, which loads the installed module with the installed stand-ins. With RPC, also
# the RPC side's library: the consumer links it shared and static, and the installed examples,
# built with find_package (C++) and with the compiler's command line alone (C), run beside the
# installed orvane-host, the Python one (natively) on the installed binding.
# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DCONSUMER=<consumer source>
#       [-DTOOLCHAIN=<file> -DWINE_PREFIX=<prefix>] [-DEMULATOR=<a|b|c>]
#       [-DRPC=ON -DSOURCE_DIR=<source> -DPYTHON=<python> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++>]
#       -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)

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
if(NOT RPC)
  set(RPC OFF)
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/consumer ${configure_args} -DCONSUMER_RPC=${RPC})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
set(consumers consumer)
if(RPC)
  list(APPEND consumers rpc_consumer rpc_static_consumer)
endif()
# Under Wine the programs built here find the installed DLLs through the installed bin/.
set(ENV{WINEPATH} "Z:${prefix}/bin")
foreach(name IN LISTS consumers)
  file(GLOB consumer ${WORK_DIR}/consumer/${name} ${WORK_DIR}/consumer/${name}.exe)
  run(${emulator} ${consumer})
  message(STATUS "${output}")
endforeach()

file(GLOB host ${prefix}/bin/orvane-host ${prefix}/bin/orvane-host.exe)
run(${emulator} ${host} --version)
message(STATUS "${output}")
file(WRITE ${WORK_DIR}/load.txt "load\nunload\n")
run(${emulator} ${host} --script ${WORK_DIR}/load.txt)
if(NOT output MATCHES "host: loaded [^\n]*VOrvaneServerPlugin")
  message(FATAL_ERROR "the installed orvane-host did not load the installed module:\n${output}")
endif()
message(STATUS "${output}")

if(NOT RPC)
  return()
endif()
# The examples as the package installs them, built as the README says: with find_package, and
# with the compiler's command line.
file(GLOB examples ${prefix}/examples ${prefix}/share/doc/*/examples)
if(NOT EXISTS ${examples}/CMakeLists.txt)
  message(FATAL_ERROR "${prefix} holds no examples")
endif()
run(${CMAKE_COMMAND} -S ${examples} -B ${WORK_DIR}/examples ${configure_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/examples)
file(GLOB example_cpp ${WORK_DIR}/examples/command_cpp ${WORK_DIR}/examples/command_cpp.exe)
set(driver_environment ORVANE_SOURCE_DIR=${SOURCE_DIR} ORVANE_EXAMPLE_CPP=${example_cpp})
if(TOOLCHAIN)
  set(example_c ${WORK_DIR}/command_c.exe)
  list(APPEND driver_environment ORVANE_EMULATOR=${EMULATOR})
else()
  set(example_c ${WORK_DIR}/command_c)
  set(rpath -Wl,-rpath,${prefix}/lib)
  list(APPEND driver_environment ORVANE_EXAMPLE_PY=${examples}/command.py
       PYTHONPATH=${prefix}/lib/python)
endif()
run(${C_COMPILER} ${examples}/command.c -I${prefix}/include -L${prefix}/lib -lorvane_rpc ${rpath}
    -o ${example_c})
list(APPEND driver_environment ORVANE_EXAMPLE_C=${example_c})
if(NOT TOOLCHAIN)
  # The static library: the C program linked by the C++ compiler, for the C++ runtime.
  run(${C_COMPILER} -c ${examples}/command.c -I${prefix}/include -o ${WORK_DIR}/command_c.o)
  run(${CXX_COMPILER} ${WORK_DIR}/command_c.o ${prefix}/lib/liborvane_rpc_static.a -pthread
      -o ${WORK_DIR}/command_c_static)
  list(APPEND driver_environment ORVANE_EXAMPLE_C_STATIC=${WORK_DIR}/command_c_static)
endif()
file(GLOB host ${prefix}/bin/orvane-host ${prefix}/bin/orvane-host.exe)
run(${CMAKE_COMMAND} -E env --unset=ORVANE_RPC_LIBRARY ORVANE_HOST=${host} ${driver_environment}
    ${PYTHON} ${SOURCE_DIR}/rpc/tests/test_examples.py -v ExampleRunTest)
message(STATUS "${output}")
