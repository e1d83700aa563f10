// One test's channel: a VIPC_PREFIX of its own, for the module in this process and for the
// processes the test starts, the two semaphores by which the test and its other processes keep
// step, and a folder for the files they exchange. When it ends it removes every named object
// of its prefix and the folder, so runs and tests never meet each other's leftovers.
#pragma once

#include <cstdint>
#include <string>

#include "ChildProcess.h"
#include "VIpc.h"

namespace integration {

constexpr int32_t kWaitMs = 10000;  // the longest wait for any one step: against hangs only

// Named like the channel's own objects, under the same prefix. The test's other processes
// release "ack" to say they got somewhere; the test releases "go" to let them on.
constexpr const char* kAckSemaphore = "TEST_ACK";
constexpr const char* kGoSemaphore = "TEST_GO";

class TestChannel {
public:
    // The prefix is made of the running test's name, this process's id and tag, so that two
    // channels of one test differ by their tag.
    explicit TestChannel(const std::string& tag = "");
    ~TestChannel();

    const std::string& Prefix() const { return m_prefix; }
    // Sets VIPC_PREFIX of this process to the prefix: the module opens its objects under it.
    void MakeCurrent() const;
    // What a process started for this channel needs in its environment.
    testsupport::Environment ChildEnvironment() const;

    bool AwaitAck();  // false when nothing was released within kWaitMs
    bool ReleaseGo();

    // A path in the channel's folder.
    std::string FilePath(const std::string& name) const;
    // The server's ini file "C:\Program Files\Velmor\KVTServer\kvtx.ini" as the module reads it;
    // on Linux it is placed under the channel's folder.
    std::string ServerIniPath() const;

    TestChannel(const TestChannel&) = delete;
    TestChannel& operator=(const TestChannel&) = delete;

private:
    std::string m_prefix;
    std::string m_folder;
    VSystemSemaphore m_ack;
    VSystemSemaphore m_go;
};

// ---- What differs by system (TestEnvironment_posix.cpp / _win.cpp) ------------------------

// Removes the named objects whose names start with prefix, where the system keeps them after
// their last user.
void RemoveNamedObjects(const std::string& prefix);

// Points the ini reader at folder where it maps Windows paths, and returns where the server's
// ini file is read from.
std::string PrepareServerIniPath(const std::string& folder);

}  // namespace integration
