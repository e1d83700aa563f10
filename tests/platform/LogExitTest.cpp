// The logger stand-in while the process ends: threads that log without pause, and a library
// whose teardown logs, as the module's does. On Windows the system ends the other threads first,
// possibly inside a line's write: the teardown's line must still come out, whole, and the
// process end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LogFileFixture.h"
#include "TeardownLine.h"
#include "VLogger.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWriters = 4;
// Past this many lines the writers stop, so that an end of the process that takes long (under a
// sanitizer, say) does not flood the file; the process ends long before they get there.
constexpr long kMaxLines = 5000;
std::atomic<long> g_linesLogged{0};

// Threads log in a tight loop; once they have written a few hundred lines, the main thread exits
// while they go on.
int ExitWhileLoggingRole(const std::vector<std::string>&) {
    ArmTeardownLine();
    for (int t = 0; t < kWriters; ++t) {
        std::thread([t] {
            while (g_linesLogged.fetch_add(1) < kMaxLines) {
                VLogger::GetInstance().Log("loop.cpp", t, "Loop", " [T] ", "", LOG_LEVEL_INFO,
                                           "writer %d", t);
            }
            for (;;) {
                std::this_thread::sleep_for(1h);
            }
        }).detach();
    }
    while (g_linesLogged.load() < kWriters * 50) {
        std::this_thread::yield();
    }
    std::exit(0);
}
const bool kRoleRegistered =
    testsupport::RegisterChildRole("log-exit-while-logging", &ExitWhileLoggingRole);

TEST_F(LogFileTest, ProcessEndsWhileThreadsLog) {
    constexpr int kRuns = 20;
    const std::regex writerLine(std::string(kLinePrefix) +
                                R"(Loop \[T\] writer (\d) \(loop\.cpp:\d\)\r?$)");
    const std::regex teardownLine(std::string(kLinePrefix) + R"(~LogsAtTeardown \[T\] )" +
                                  kTeardownText + R"( \(teardown\.cpp:1\)\r?$)");
    int hung = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::filesystem::remove(m_file);
        const testsupport::ChildExit exit = testsupport::RunChildRole(
            "log-exit-while-logging", {}, {{"VLOG_FILE", m_file.string()}}, 10s);
        if (exit.timedOut) {
            ++hung;
            continue;
        }
        EXPECT_TRUE(exit.Succeeded())
            << "run " << run << ": exit " << exit.exitCode << " " << exit.error;
        // A thread that the end of the process stops inside a write may leave that one line
        // damaged: Linux stops the write short, and Wine lets the write of a thread it has
        // already ended land late, over the next line. More would be lines mixed up.
        int teardownLines = 0;
        int damaged = 0;
        for (const std::string& line : Lines()) {
            if (std::regex_match(line, teardownLine)) {
                ++teardownLines;
            } else if (!std::regex_match(line, writerLine)) {
                ++damaged;
            }
        }
        EXPECT_EQ(teardownLines, 1) << "run " << run;
        EXPECT_LE(damaged, kWriters) << "run " << run;
    }
    EXPECT_EQ(hung, 0) << hung << " of " << kRuns << " runs still ran after 10 s";
}

}  // namespace
