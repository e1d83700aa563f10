# Fails unless the Windows binary carries the project's version resource: its file and product
# version, the product name, a description, and its own file name.
# cmake -DBINARY=<path> -DWINDRES=<windres> -DVERSION=<x.y.z> -DPRODUCT=<name> -P CheckVersionResource.cmake
cmake_minimum_required(VERSION 3.25)
# windres reads the resources of a PE file back as resource script text.
execute_process(COMMAND ${WINDRES} -i ${BINARY} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} cannot read the resources of ${BINARY}")
endif()

get_filename_component(file_name ${BINARY} NAME)
string(REPLACE "." ", " numbers "${VERSION}.0")
set(expected
  "FILEVERSION ${numbers}"
  "PRODUCTVERSION ${numbers}"
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"ProductName\", \"${PRODUCT}\""
  "VALUE \"OriginalFilename\", \"${file_name}\"")
foreach(line IN LISTS expected)
  string(FIND "${rc}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${BINARY}: no '${line}' in its version resource:\n${rc}")
  endif()
endforeach()
if(NOT rc MATCHES "VALUE \"FileDescription\", \"([^\"]+)\"")
  message(FATAL_ERROR "${BINARY}: no file description in its version resource:\n${rc}")
endif()
message(STATUS "${file_name} ${VERSION}: ${CMAKE_MATCH_1}")
