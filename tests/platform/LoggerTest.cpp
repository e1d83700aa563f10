// The logger stand-in's host-facing sink beyond the logger's contract (tests/contract): an
// overlong message is cut, never overrun.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "VLoggerStandIn.h"

namespace {

TEST(LoggerSinkTest, OverlongMessageIsCutNotOverrun) {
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
