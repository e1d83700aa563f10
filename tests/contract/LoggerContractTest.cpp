// The logger's contract as hosts and tests use it, the same for every implementation: one logger,
// and a sink that gets each record formatted, with its source, until it is removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "VLoggerStandIn.h"

namespace {

TEST(LoggerContractTest, OneLoggerServesEveryCaller) {
    EXPECT_EQ(&VLogger::GetInstance(), &VLogger::GetInstance());
}

TEST(LoggerContractTest, SinkGetsTheFormattedRecordWithItsSource) {
    LogCapture log;
    VLogger::GetInstance().Log("src/Caller.cpp", 42, "Caller::Run", " [Tag] ", "", LOG_LEVEL_INFO,
                               "value %d, 0x%x, %s, %p", -3, 0x2d8b, "text",
                               static_cast<void*>(nullptr));
    const std::vector<LogRecord> records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].file, "src/Caller.cpp");
    EXPECT_EQ(records[0].line, 42);
    EXPECT_EQ(records[0].func, "Caller::Run");
    EXPECT_EQ(records[0].tag, " [Tag] ");
    EXPECT_EQ(records[0].level, LOG_LEVEL_INFO);
    EXPECT_EQ(records[0].text.substr(0, 22), "value -3, 0x2d8b, text");
}

TEST(LoggerContractTest, RemovedSinkGetsNothingMore) {
    std::vector<LogRecord> afterRemoval;
    {
        LogCapture log;
        VLoggerSetSink(nullptr, nullptr);
        VLogger::GetInstance().Log("f.cpp", 1, "F", " [T] ", "", LOG_LEVEL_INFO, "to stderr");
        afterRemoval = log.Records();
    }
    EXPECT_TRUE(afterRemoval.empty());
}

}  // namespace
