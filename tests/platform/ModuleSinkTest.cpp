// The messaging stand-in beyond the library's contract (tests/contract): without a sink nothing
// is posted, and VWriteMsg says so with -10000.
#include <gtest/gtest.h>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"
#include "VModuleStandIn.h"

namespace {

int32_t AcceptingSink(void*, ModuleContext*, MsgHeader*, int32_t) { return V_OK; }

TEST(ModuleSinkTest, WithoutSinkNothingIsPosted) {
    MsgHeader msg{};
    EXPECT_EQ(VWriteMsg(nullptr, &msg, 0), V_FAIL);
    VModuleSetSink(&AcceptingSink, nullptr);
    EXPECT_EQ(VWriteMsg(nullptr, &msg, 0), V_OK);
    VModuleSetSink(nullptr, nullptr);
    EXPECT_EQ(VWriteMsg(nullptr, &msg, 0), V_FAIL);
}

}  // namespace
