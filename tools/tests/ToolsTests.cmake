# Tests of the tools' own logic: the host script parser, the RPC command line, the buffer
# decoder and the ping figures. They link no platform, so they run the same under Wine.
# Included from tools/CMakeLists.txt at the end of the top-level file, hence the full paths.
add_executable(orvane_tools_tests
  ${CMAKE_CURRENT_LIST_DIR}/HostScriptTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MsgNamesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpcArgsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpcDecoderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SampleStatsTest.cpp
)
target_link_libraries(orvane_tools_tests PRIVATE
  orvane_host_script orvane_rpc_logic GTest::gtest_main)
orvane_add_gtest(orvane_tools_tests)  # defined with the other test tiers in tests/
