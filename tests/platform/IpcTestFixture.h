// Fixture of the IPC tests: each test gets its own VIPC_PREFIX, so runs and tests never meet
// each other's objects, and every object it names is removed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IpcCleanup.h"

class IpcTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Records base as one of the test's object names (under every prefix it uses) and returns it.
    const char* Name(const char* base);
    // Switches VIPC_PREFIX to this test's prefix with suffix appended.
    void UsePrefix(const std::string& suffix);

    std::string m_prefix;  // the test's own prefix, also in VIPC_PREFIX

private:
    std::vector<std::string> m_prefixes;
    std::vector<std::string> m_names;
};
