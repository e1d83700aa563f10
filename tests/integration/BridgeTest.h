// The fixture of the tests that host the module in the test's own process, and the base of the
// RPC library's: a channel of the test's own, made current for the module, and the module
// loaded. Members end in reverse: the host stops the bridge and unloads the module before the
// channel removes its objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ModuleHost.h"
#include "TestChannel.h"

namespace integration {

class BridgeTest : public testing::Test {
protected:
    void SetUp() override {
        m_channel.MakeCurrent();
        const std::string error = m_host.Load();
        ASSERT_TRUE(error.empty()) << error;
    }

    // The module's log lines tell what it did when a test fails.
    void TearDown() override {
        if (HasFailure()) {
            for (const std::string& line : m_host.LogLines()) {
                std::fprintf(stderr, "  module log: %s\n", line.c_str());
            }
        }
    }

    TestChannel m_channel;
    ModuleHost m_host;
};

}  // namespace integration
