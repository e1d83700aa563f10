// Entry point of the integration tests: either one of the processes a test starts (a peer on
// the RPC side, or a host of its own), or the tests.
#include <gtest/gtest.h>

#include "ChildProcess.h"

int main(int argc, char** argv) {
    if (const std::optional<int> roleExit = testsupport::RunChildRoleIfAsked(argc, argv)) {
        return *roleExit;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
