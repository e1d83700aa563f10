// Entry point of the library's tests: either the RPC side's process that a test starts, or the
// tests.
#include <gtest/gtest.h>

#include "ChildProcess.h"

int main(int argc, char** argv) {
    if (const std::optional<int> roleExit = testsupport::RunChildRoleIfAsked(argc, argv)) {
        return *roleExit;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
