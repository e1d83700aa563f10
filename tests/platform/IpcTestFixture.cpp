// The IPC fixture: a prefix made of the process id and the test's name, and the clean-up.
#include "IpcTestFixture.h"

#include <cctype>

#include "ChildProcess.h"

void IpcTest::SetUp() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string testName = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : testName) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    // Short enough to leave room for the object's own name within the system's limit.
    m_prefix = "vpt" + std::to_string(testsupport::CurrentProcessId()) + "_" +
               testName.substr(0, 60) + "_";
    UsePrefix("");
}

void IpcTest::TearDown() {
    for (const std::string& prefix : m_prefixes) {
        for (const std::string& name : m_names) {
            RemoveIpcObjects(prefix + name);
        }
    }
    testsupport::SetEnvironmentValue("VIPC_PREFIX", nullptr);
}

const char* IpcTest::Name(const char* base) {
    m_names.emplace_back(base);
    return base;
}

void IpcTest::UsePrefix(const std::string& suffix) {
    m_prefixes.push_back(m_prefix + suffix);
    testsupport::SetEnvironmentValue("VIPC_PREFIX", m_prefixes.back().c_str());
}
