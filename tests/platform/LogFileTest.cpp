// The logger stand-in's default sink in VLOG_FILE: whole lines, also with eight threads at once,
// the line's timestamp, numbers and cut, the VLOG_LEVEL filter, which must not even format a
// dropped record, and logging from static destructors. Settings from the environment are read
// once per process, so every case runs in a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LogFileFixture.h"
#include "VLogger.h"

namespace {

using namespace std::chrono_literals;

// ---- Child roles: the default sink, configured by the environment --------------------------

const char* const kLineFormat = "thread %d line %d %s";
const std::string kPadding(200, 'x');  // long lines make interleaving likelier to show

// args: thread count, lines per thread. Line j of a thread is logged from source line j.
int BurstRole(const std::vector<std::string>& args) {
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
int LevelsRole(const std::vector<std::string>& args) {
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
    ~LogsWhenDestroyed() {
        VLogger::GetInstance().Log("exit.cpp", 7, "~LogsWhenDestroyed", " [T] ", "", LOG_LEVEL_INFO,
                                   "from a static destructor");
    }
};
int AtExitRole(const std::vector<std::string>&) {
    static LogsWhenDestroyed logsAtExit;
    VLogger::GetInstance().Log("exit.cpp", 1, "AtExit", " [T] ", "", LOG_LEVEL_INFO, "started");
    return 0;
}

int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Records spread over about two seconds, so their timestamps cross second boundaries; each
// text is the clock read just before its call, in milliseconds since the epoch.
int ClockRole(const std::vector<std::string>&) {
    for (int i = 0; i < 12; ++i) {
        VLogger::GetInstance().Log("clock.cpp", i, "Clock", " [T] ", "", LOG_LEVEL_INFO, "%lld",
                                   static_cast<long long>(MillisecondsNow()));
        std::this_thread::sleep_for(170ms);
    }
    return 0;
}

// Source line numbers and levels at the ends of their range.
const int32_t kEdgeNumbers[] = {0, 9, 10, INT32_MAX, INT32_MIN, -1};
int NumbersRole(const std::vector<std::string>&) {
    for (const int32_t number : kEdgeNumbers) {
        VLogger::GetInstance().Log("n.cpp", number, "Numbers", " [T] ", "",
                                   static_cast<LogLevel>(number), "number");
    }
    return 0;
}

// One line too long for the line buffer, cut inside its file name, then a short one.
const std::string kLongText(4000, 't');
const std::string kLongFile(3000, 'f');
int LongLineRole(const std::vector<std::string>&) {
    VLogger::GetInstance().Log(kLongFile.c_str(), 1, "Long", " [T] ", "", LOG_LEVEL_INFO, "%s",
                               kLongText.c_str());
    VLogger::GetInstance().Log("short.cpp", 2, "Short", " [T] ", "", LOG_LEVEL_INFO, "after");
    return 0;
}

const bool kRolesRegistered = testsupport::RegisterChildRole("log-burst", &BurstRole) &&
                              testsupport::RegisterChildRole("log-levels", &LevelsRole) &&
                              testsupport::RegisterChildRole("log-at-exit", &AtExitRole) &&
                              testsupport::RegisterChildRole("log-clock", &ClockRole) &&
                              testsupport::RegisterChildRole("log-numbers", &NumbersRole) &&
                              testsupport::RegisterChildRole("log-long", &LongLineRole);

TEST_F(LogFileTest, EightThreadsWriteWholeLines) {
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

TEST_P(LevelFilterTest, RecordsAboveTheLevelAreDroppedUnformatted) {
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

TEST_F(LogFileTest, StaticDestructorsCanStillLog) {
    RunRole("log-at-exit", {}, {});
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("from a static destructor"), std::string::npos) << lines[1];
}

// The line's local time, read back as milliseconds since the epoch.
int64_t StampMilliseconds(const std::smatch& match) {
    std::tm local{};
    local.tm_year = std::stoi(match[1]) - 1900;
    local.tm_mon = std::stoi(match[2]) - 1;
    local.tm_mday = std::stoi(match[3]);
    local.tm_hour = std::stoi(match[4]);
    local.tm_min = std::stoi(match[5]);
    local.tm_sec = std::stoi(match[6]);
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000 + std::stoi(match[7]);
}

// A timestamp kept from an earlier second, or milliseconds written wrong, would fall outside
// the clock readings taken just before and just after its call.
TEST_F(LogFileTest, TimestampsAreTheLocalTimeOfTheCall) {
    RunRole("log-clock", {}, {});
    const std::regex line(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) )"
                          R"(3 \d+ Clock \[T\] (\d+) \(clock\.cpp:\d+\)\r?$)");
    std::vector<int64_t> stamps;
    std::vector<int64_t> before;
    for (const std::string& text : Lines()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        stamps.push_back(StampMilliseconds(match));
        before.push_back(std::stoll(match[8]));
    }
    ASSERT_EQ(stamps.size(), 12u);
    // Slack for a system clock that ticks coarser than the one the role reads.
    constexpr int64_t kSlackMs = 20;
    for (size_t i = 0; i < stamps.size(); ++i) {
        EXPECT_GE(stamps[i], before[i] - kSlackMs) << "line " << i;
        if (i + 1 < stamps.size()) {
            EXPECT_LE(stamps[i], before[i + 1] + kSlackMs) << "line " << i;
        }
    }
}

TEST_F(LogFileTest, LevelsAndSourceLinesAreWrittenInDecimal) {
    RunRole("log-numbers", {}, {});
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), std::size(kEdgeNumbers));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string number = std::to_string(kEdgeNumbers[i]);
        const std::regex line(std::string(R"(^\S+ \S+ )") + number + R"( \d+ Numbers \[T\] )" +
                              R"(number \(n\.cpp:)" + number + R"(\)\r?$)");
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    }
}

TEST_F(LogFileTest, OverlongLineIsCutButStaysOneLine) {
    RunRole("log-long", {}, {});
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Plain searches: a regex over thousands of characters recurses too deep in some libraries.
    const std::string head = "Long [T] " + kLongText + " (";
    const size_t at = lines[0].find(head);
    ASSERT_NE(at, std::string::npos) << lines[0].substr(0, 200);
    EXPECT_TRUE(std::regex_search(lines[0].substr(0, at), std::regex(kLinePrefix)));
    const std::string fileLeft = lines[0].substr(at + head.size());
    EXPECT_FALSE(fileLeft.empty());
    EXPECT_LT(fileLeft.size(), kLongFile.size());
    EXPECT_EQ(fileLeft.find_first_not_of('f'), std::string::npos) << "cut in the wrong place";
    const std::regex whole(std::string(kLinePrefix) + R"(Short \[T\] after \(short\.cpp:2\)\r?$)");
    EXPECT_TRUE(std::regex_match(lines[1], whole)) << lines[1];
}

}  // namespace
