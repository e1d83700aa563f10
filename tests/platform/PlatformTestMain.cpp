// Entry point of the stand-ins' tests: either a child role of a cross-process test, or the tests.
#include <gtest/gtest.h>

#include "ChildProcess.h"

int main(int argc, char** argv) {
    if (const std::optional<int> roleExit = testsupport::RunChildRoleIfAsked(argc, argv)) {
        return *roleExit;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
