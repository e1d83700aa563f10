// The channel's prefix, its step-keeping semaphores and its folder, and their removal.
#include "TestChannel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace integration {
namespace {

// Short enough to leave room for the objects' own names within the system's name limit.
constexpr size_t kMaxTestNameInPrefix = 48;

std::string CurrentTestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) {
        return "child";
    }
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name.substr(0, kMaxTestNameInPrefix);
}

// Opens a semaphore under prefix, whatever VIPC_PREFIX this process has at the moment, and
// leaves the variable as it found it.
bool OpenUnderPrefix(VSystemSemaphore& semaphore, const char* name, const std::string& prefix) {
    const char* current = std::getenv("VIPC_PREFIX");
    const std::optional<std::string> previous = current ? std::optional<std::string>(current)
                                                        : std::nullopt;
    testsupport::SetEnvironmentValue("VIPC_PREFIX", prefix.c_str());
    const bool opened = semaphore.Open(name, VSIDE_RPC, nullptr) == 0;
    testsupport::SetEnvironmentValue("VIPC_PREFIX", previous ? previous->c_str() : nullptr);
    return opened;
}

}  // namespace

TestChannel::TestChannel(const std::string& tag)
    : m_prefix("oit" + std::to_string(testsupport::CurrentProcessId()) + tag + "_" +
               CurrentTestName() + "_") {
    RemoveNamedObjects(m_prefix);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / m_prefix;
    std::filesystem::create_directories(folder);
    m_folder = folder.string();
    EXPECT_TRUE(OpenUnderPrefix(m_ack, kAckSemaphore, m_prefix));
    EXPECT_TRUE(OpenUnderPrefix(m_go, kGoSemaphore, m_prefix));
}

TestChannel::~TestChannel() {
    m_ack.Close();
    m_go.Close();
    RemoveNamedObjects(m_prefix);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void TestChannel::MakeCurrent() const {
    testsupport::SetEnvironmentValue("VIPC_PREFIX", m_prefix.c_str());
}

testsupport::Environment TestChannel::ChildEnvironment() const {
    return {{"VIPC_PREFIX", m_prefix}};
}

bool TestChannel::AwaitAck() { return m_ack.Acquire(kWaitMs) == 0; }

bool TestChannel::ReleaseGo() { return m_go.Release() == 0; }

std::string TestChannel::FilePath(const std::string& name) const {
    return (std::filesystem::path(m_folder) / name).string();
}

std::string TestChannel::ServerIniPath() const { return PrepareServerIniPath(m_folder); }

}  // namespace integration
