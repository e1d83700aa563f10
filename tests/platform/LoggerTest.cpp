// The logger stand-in: what an installed sink receives, the default sink's lines in VLOG_FILE
// (whole, also with eight threads at once), the VLOG_LEVEL filter, which must not even format
// a dropped record, and logging from static destructors. Settings from the environment are
// read once per process, so those cases run in a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "VLogger.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// ---- Child roles: the default sink, configured by the environment --------------------------

const char* const kLineFormat = "thread %d line %d %s";
const std::string kPadding(200, 'x');  // long lines make interleaving likelier to show

// args: thread count, lines per thread. Line j of a thread is logged from source line j.
int BurstRole(const std::vector<std::string>& args)
{
    const int threads = std::stoi(args.at(0));
    const int lines = std::stoi(args.at(1));
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, lines] {
            for (int j = 0; j < lines; ++j) {
                VLogger::GetInstance().Log("burst.cpp", j, "Burst", " [T] ", "", LOG_LEVEL_INFO,
                                           kLineFormat, t, j, kPadding.c_str());
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    return 0;
}

// args: "poison" adds a progress record whose formatting would crash: its "%s" argument
// points at an address that cannot be read. Only a filter that drops records before formatting
// them keeps the child alive.
int LevelsRole(const std::vector<std::string>& args)
{
    VLogger& logger = VLogger::GetInstance();
    logger.Log("levels.cpp", 1, "Levels", " [T] ", "", LOG_LEVEL_ERROR, "failure line");
    logger.Log("levels.cpp", 2, "Levels", " [T] ", "", LOG_LEVEL_INFO, "progress line");
    if (!args.empty() && args[0] == "poison") {
        const char* unreadable = reinterpret_cast<const char*>(uintptr_t{8});
        logger.Log("levels.cpp", 3, "Levels", " [T] ", "", LOG_LEVEL_INFO, "%s", unreadable);
    }
    return 0;
}

// Logs from a static destructor that runs after everything built later is gone: the logger,
// first used after this object was built, must still serve.
struct LogsWhenDestroyed {
    ~LogsWhenDestroyed()
    {
        VLogger::GetInstance().Log("exit.cpp", 7, "~LogsWhenDestroyed", " [T] ", "",
                                   LOG_LEVEL_INFO, "from a static destructor");
    }
};
int AtExitRole(const std::vector<std::string>&)
{
    static LogsWhenDestroyed logsAtExit;
    VLogger::GetInstance().Log("exit.cpp", 1, "AtExit", " [T] ", "", LOG_LEVEL_INFO, "started");
    return 0;
}

const bool kRolesRegistered = testsupport::RegisterChildRole("log-burst", &BurstRole) &&
                              testsupport::RegisterChildRole("log-levels", &LevelsRole) &&
                              testsupport::RegisterChildRole("log-at-exit", &AtExitRole);

class LogFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        m_file = fs::temp_directory_path() /
                 ("vplatform_log_" + std::to_string(testsupport::CurrentProcessId()) + "_" +
                  std::to_string(std::hash<std::string>{}(info->name())) + ".log");
        fs::remove(m_file);
    }
    void TearDown() override { fs::remove(m_file); }

    void RunRole(const std::string& role, const std::vector<std::string>& args,
                 testsupport::Environment environment)
    {
        environment.emplace_back("VLOG_FILE", m_file.string());
        const testsupport::ChildExit exit =
            testsupport::RunChildRole(role, args, environment, 60s);
        ASSERT_TRUE(exit.Succeeded()) << role << ": exit " << exit.exitCode << " " << exit.error;
    }

    std::vector<std::string> Lines() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    fs::path m_file;
};

// "YYYY-MM-DD HH:MM:SS.mmm <level> <thread> <func><tag><text> (<file>:<line>)"
const char* const kLinePrefix = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (\d+) (\d+) )";

TEST_F(LogFileTest, EightThreadsWriteWholeLines)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    RunRole("log-burst", {std::to_string(kThreads), std::to_string(kLines)}, {});

    const std::regex line(std::string(kLinePrefix) + R"(Burst \[T\] thread (\d+) line (\d+) )" +
                          kPadding + R"( \(burst\.cpp:(\d+)\)\r?$)");
    std::map<int, int> linesPerThread;
    std::map<int, std::string> systemThreadOf;
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const std::string& text : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << "broken line: " << text;
        EXPECT_EQ(match[1], "3");
        EXPECT_EQ(match[4], match[5]) << "text and source line of different records";
        const int thread = std::stoi(match[3]);
        linesPerThread[thread]++;
        if (systemThreadOf.count(thread) == 0) {
            systemThreadOf[thread] = match[2];
        }
        EXPECT_EQ(systemThreadOf[thread], match[2]) << "one thread, two thread numbers";
    }
    EXPECT_EQ(linesPerThread.size(), static_cast<size_t>(kThreads));
    for (const auto& [thread, count] : linesPerThread) {
        EXPECT_EQ(count, kLines) << "thread " << thread;
    }
}

struct LevelCase {
    const char* label;
    const char* levelSetting;  // null: VLOG_LEVEL not set
    bool poison;
    std::vector<std::string> kept;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.label; }

class LevelFilterTest : public LogFileTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(LevelFilterTest, RecordsAboveTheLevelAreDroppedUnformatted)
{
    const LevelCase& c = GetParam();
    testsupport::Environment environment;
    if (c.levelSetting != nullptr) {
        environment.emplace_back("VLOG_LEVEL", c.levelSetting);
    }
    RunRole("log-levels", {c.poison ? "poison" : ""}, environment);

    std::vector<std::string> texts;
    const std::regex line(std::string(kLinePrefix) +
                          R"(Levels \[T\] (.*) \(levels\.cpp:\d+\)\r?$)");
    for (const std::string& text : Lines()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        texts.push_back(match[3]);
    }
    EXPECT_EQ(texts, c.kept);
}

const LevelCase kLevelCases[] = {
    {"Unset", nullptr, false, {"failure line", "progress line"}},
    {"Empty", "", false, {"failure line", "progress line"}},
    {"Three", "3", false, {"failure line", "progress line"}},
    {"One", "1", true, {"failure line"}},
    {"Zero", "0", true, {}},
    {"NotANumber", "loud", false, {"failure line", "progress line"}},
};

INSTANTIATE_TEST_SUITE_P(Levels, LevelFilterTest, testing::ValuesIn(kLevelCases),
                         [](const testing::TestParamInfo<LevelCase>& testCase) {
                             return testCase.param.label;
                         });

TEST_F(LogFileTest, StaticDestructorsCanStillLog)
{
    RunRole("log-at-exit", {}, {});
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("from a static destructor"), std::string::npos) << lines[1];
}

}  // namespace
