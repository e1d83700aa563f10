// Fixture of the default sink's file tests: settings from the environment are read once per
// process, so each case runs a child process (this executable in a role) that logs to a file of
// the test's own through VLOG_FILE; the test reads the file back by lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"

class LogFileTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        m_file = std::filesystem::temp_directory_path() /
                 ("vplatform_log_" + std::to_string(testsupport::CurrentProcessId()) + "_" +
                  std::to_string(std::hash<std::string>{}(info->name())) + ".log");
        std::filesystem::remove(m_file);
    }
    void TearDown() override { std::filesystem::remove(m_file); }

    // Runs role with VLOG_FILE set to the test's file; the child must succeed within a minute.
    void RunRole(const std::string& role, const std::vector<std::string>& args,
                 testsupport::Environment environment) {
        environment.emplace_back("VLOG_FILE", m_file.string());
        const testsupport::ChildExit exit =
            testsupport::RunChildRole(role, args, environment, std::chrono::seconds(60));
        ASSERT_TRUE(exit.Succeeded()) << role << ": exit " << exit.exitCode << " " << exit.error;
    }

    std::vector<std::string> Lines() const {
        std::ifstream in(m_file, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::filesystem::path m_file;
};

// "YYYY-MM-DD HH:MM:SS.mmm <level> <thread> <func><tag><text> (<file>:<line>)"
inline constexpr char kLinePrefix[] = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (\d+) (\d+) )";
