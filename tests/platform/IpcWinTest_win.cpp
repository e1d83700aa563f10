// The IPC stand-in's Windows-only promise: a section cannot grow, so an existing region smaller
// than asked is refused instead of being mapped short.
#include <gtest/gtest.h>

#include "IpcTestFixture.h"
#include "LogCapture.h"
#include "VIpc.h"

namespace {

TEST_F(IpcTest, UndersizedExistingRegionIsRefused)
{
    VShareMemory small;
    ASSERT_EQ(small.Open(Name("small"), 4096, VSIDE_RPC, nullptr), 0);

    LogCapture log;
    VShareMemory large;
    EXPECT_NE(large.Open("small", 3 * 4096, VSIDE_MODULE, nullptr), 0);
    EXPECT_EQ(large.Data(), nullptr);
    EXPECT_TRUE(log.AnyTextContains({m_prefix + "small"})) << "no log line names the region";
}

}  // namespace
