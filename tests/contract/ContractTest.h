// Fixture of the contract tests: every object name a test uses is its own (the process id and the
// test's name go into it), so runs and tests never meet each other's objects, and what the
// implementation keeps of them is removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ContractSubject.h"

class ContractTest : public testing::Test {
protected:
    void TearDown() override { contract::ForgetObjects(m_names); }

    // The test's own name for base; the same base gives the same name.
    std::string Name(const std::string& base) {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        name = "vc" + std::to_string(testsupport::CurrentProcessId()) + "_" + name.substr(0, 60) +
               "_" + base;
        m_names.push_back(name);
        return name;
    }

private:
    std::vector<std::string> m_names;
};
