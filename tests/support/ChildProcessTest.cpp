// Tests of the child-process helper that the cross-process tests and the benchmarks stand on:
// exit codes and the time limit come back as they happened, arguments and environment reach the
// child unchanged (the Windows command line is quoted by hand), and a start that fails says why.
// The executable plays its own children.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::RunChildRole;

constexpr std::chrono::seconds kNoHang(30);
constexpr const char* kVariable = "ORVANE_CHILD_TEST_VALUE";

// What a C runtime's command-line splitting gets wrong first: blanks, quotes, backslashes
// before a quote or at the end, and the empty argument.
const std::vector<std::string> kTrickyArgs{
    "plain", "two words", "", "say \"hi\"", "C:\\dir\\", "a\\\\\"b", "\\\\server\\share", "\t"};

int ExitWith(const std::vector<std::string>& args) { return std::atoi(args.at(0).c_str()); }

int Hang(const std::vector<std::string>&) {
    std::this_thread::sleep_for(60s);
    return 0;
}

int ArgsMatch(const std::vector<std::string>& args) { return args == kTrickyArgs ? 0 : 1; }

// 0 when the variable holds args[0]; 1 when it holds something else, 2 when it is not set.
int VariableIs(const std::vector<std::string>& args) {
    const char* value = std::getenv(kVariable);
    return value == nullptr ? 2 : args.at(0) == value ? 0 : 1;
}

const bool kRegistered = testsupport::RegisterChildRole("exit-with", &ExitWith) &&
                         testsupport::RegisterChildRole("hang", &Hang) &&
                         testsupport::RegisterChildRole("args-match", &ArgsMatch) &&
                         testsupport::RegisterChildRole("variable-is", &VariableIs);

class ExitCodes : public ::testing::TestWithParam<int> {};

TEST_P(ExitCodes, ComeBackAsTheChildReturnedThem) {
    const ChildExit exit = RunChildRole("exit-with", {std::to_string(GetParam())}, {}, kNoHang);
    EXPECT_TRUE(exit.started) << exit.error;
    EXPECT_FALSE(exit.timedOut);
    EXPECT_EQ(exit.exitCode, GetParam());
    EXPECT_EQ(exit.Succeeded(), GetParam() == 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ExitCodes, ::testing::Values(0, 1, 3, 42));

TEST(ChildProcess, HungChildIsKilledAtTheTimeLimit) {
    const ChildExit exit = RunChildRole("hang", {}, {}, 300ms);
    EXPECT_TRUE(exit.started) << exit.error;
    EXPECT_TRUE(exit.timedOut);
    EXPECT_FALSE(exit.Succeeded());
    EXPECT_EQ(exit.exitCode, 137);  // SIGKILL's 128 + 9; TerminateProcess is given the same
}

TEST(ChildProcess, UnknownRoleFailsTheChild) {
    EXPECT_EQ(RunChildRole("no-such-role", {}, {}, kNoHang).exitCode, 127);
}

TEST(ChildProcess, MissingProgramIsReportedWithoutWaiting) {
    const std::string missing = testsupport::CurrentExecutable() + ".missing";
    const ChildExit exit = testsupport::RunChild(missing, {missing}, {}, kNoHang);
    EXPECT_FALSE(exit.started);
    EXPECT_FALSE(exit.timedOut);
    EXPECT_NE(exit.error.find(missing), std::string::npos) << exit.error;
}

TEST(ChildProcess, ArgumentsArriveUnchanged) {
    EXPECT_EQ(RunChildRole("args-match", kTrickyArgs, {}, kNoHang).exitCode, 0);
}

struct EnvironmentCase {
    const char* name;
    const char* inherited;  // the parent's own value; null: not set
    testsupport::Environment extra;
    const char* expected;
};

class ChildEnvironment : public ::testing::TestWithParam<EnvironmentCase> {
protected:
    void TearDown() override { testsupport::SetEnvironmentValue(kVariable, nullptr); }
};

TEST_P(ChildEnvironment, IsTheParentsWithTheExtraOnTop) {
    testsupport::SetEnvironmentValue(kVariable, GetParam().inherited);
    const ChildExit exit =
        RunChildRole("variable-is", {GetParam().expected}, GetParam().extra, kNoHang);
    EXPECT_EQ(exit.exitCode, 0) << "1: another value, 2: not set";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChildEnvironment,
    ::testing::Values(EnvironmentCase{"inherited", "parent", {}, "parent"},
                      EnvironmentCase{"overridden", "parent", {{kVariable, "extra"}}, "extra"},
                      EnvironmentCase{"added", nullptr, {{kVariable, "extra"}}, "extra"},
                      EnvironmentCase{"blanks", nullptr, {{kVariable, "a b=c"}}, "a b=c"}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& test) { return test.param.name; });

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> roleExit = testsupport::RunChildRoleIfAsked(argc, argv)) {
        return *roleExit;
    }
    testing::InitGoogleTest(&argc, argv);
    return kRegistered ? RUN_ALL_TESTS() : 1;
}
