// The logger stand-in's host-facing sink: what an installed sink receives, that a removed one
// gets nothing more, and that an overlong message is cut, never overrun.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "VLoggerStandIn.h"

namespace {

TEST(LoggerSinkTest, SinkGetsTheFormattedRecordWithItsSource)
{
    LogCapture log;
    VLogger::GetInstance().Log("src/Caller.cpp", 42, "Caller::Run", " [Tag] ", "",
                               LOG_LEVEL_INFO, "value %d, 0x%x, %s", -3, 0x2d8b, "text");
    const std::vector<LogRecord> records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].file, "src/Caller.cpp");
    EXPECT_EQ(records[0].line, 42);
    EXPECT_EQ(records[0].func, "Caller::Run");
    EXPECT_EQ(records[0].tag, " [Tag] ");
    EXPECT_EQ(records[0].level, LOG_LEVEL_INFO);
    EXPECT_EQ(records[0].text, "value -3, 0x2d8b, text");
}

TEST(LoggerSinkTest, RemovedSinkGetsNothingMore)
{
    std::vector<LogRecord> afterRemoval;
    {
        LogCapture log;
        VLoggerSetSink(nullptr, nullptr);
        VLogger::GetInstance().Log("f.cpp", 1, "F", " [T] ", "", LOG_LEVEL_INFO, "to stderr");
        afterRemoval = log.Records();
    }
    EXPECT_TRUE(afterRemoval.empty());
}

TEST(LoggerSinkTest, OverlongMessageIsCutNotOverrun)
{
    const std::string longText(20000, 'y');
    LogCapture log;
    VLogger::GetInstance().Log("f.cpp", 1, "F", " [T] ", "", LOG_LEVEL_ERROR, "<%s>",
                               longText.c_str());
    const std::vector<LogRecord> records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_GE(records[0].text.size(), 1000u);
    EXPECT_LT(records[0].text.size(), longText.size());
    EXPECT_EQ(records[0].text.substr(0, 5), "<yyyy");
}

}  // namespace
