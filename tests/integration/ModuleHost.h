// The integration tests' host: loads the built module by path, as the platform's loader does,
// hands it a context record and a UI bridge record laid out as the platform lays them out,
// delivers platform messages through the callback the module registered, and records all
// that comes back out of it: posts through VWriteMsg, UI callback calls and log lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HostRecords.h"
#include "LoadedModule.h"
#include "ModuleContext.h"
#include "Sinks.h"
#include "TestMessages.h"

namespace integration {

struct Post {
    const ModuleContext* ctx = nullptr;  // as the module passed it to VWriteMsg
    int32_t flags = -1;
    Bytes bytes;  // the posted message: msgLen bytes, at least the header, at most the buffer
};

class ModuleHost {
public:
    // Installs the VWriteMsg and log sinks of the platform stand-ins.
    ModuleHost();
    // Stops a running bridge, unloads the module and removes the sinks.
    ~ModuleHost();

    // Loads the module beside this executable, checks both entry points and calls the load
    // entry. Empty on success, else what failed.
    std::string Load();
    // Closes the library, which runs the module's teardown. The bridge is not stopped first.
    void Unload();

    // Delivers message through the module's callback and returns its result; V_FAIL when no
    // module is loaded.
    int32_t Deliver(Bytes& message);
    int32_t Deliver(MsgHeader* message);
    int32_t Connect();     // VMSG_PLATFORM_CONNECT
    int32_t Disconnect();  // VMSG_PLATFORM_DISCONNECT

    // Waits until count posts have arrived in all; false at the time limit.
    bool WaitForPosts(size_t count, std::chrono::milliseconds timeout);
    std::vector<Post> Posts() const;
    std::vector<Bytes> UiMessages() const;  // the first 24 bytes of each, as they arrived
    std::vector<std::string> LogLines() const;

    const ModuleContext* Context() const { return &m_records.Context(); }
    void SetUiResult(int32_t result) { m_uiResult = result; }

    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

private:
    friend class orvane_hostlib::ScopedPostSink;
    void Record(ModuleContext* ctx, MsgHeader* msg, int32_t flags);
    static int32_t OnUiCallback(ModuleContext* ctx, MsgHeader* msg);
    static void OnLog(void* user, const char* file, int32_t line, const char* func, const char* tag,
                      int32_t level, const char* text);

    // The context record, with the way back to this host behind it for the UI callback.
    orvane_hostlib::HostRecords m_records;
    orvane_hostlib::LoadedModule m_module;
    int32_t m_uiResult = 0;
    bool m_connected = false;

    mutable std::mutex m_mutex;  // guards what the sinks record, from any thread
    std::condition_variable m_posted;
    std::vector<Post> m_posts;
    std::vector<Bytes> m_uiMessages;
    std::vector<std::string> m_logLines;
    orvane_hostlib::ScopedPostSink m_postSink;
    orvane_hostlib::ScopedLogSink m_logSink;
};

}  // namespace integration
