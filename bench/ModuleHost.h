// The host's side of the benchmarks: the built module loaded by path as the platform loads it,
// the host library's context record with a UI bridge, a VWriteMsg sink that only counts, and
// delivery of platform messages through the callback that the module registered at load.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "HostRecords.h"
#include "LoadedModule.h"
#include "ModuleLibrary.h"
#include "PlatformMessage.h"
#include "Sinks.h"

namespace orvane_bench {

using orvane_hostlib::ControlMessage;  // a header-only platform message of the given type

// libVOrvaneServerPlugin.so beside this executable, where the build puts both.
inline std::string DefaultModulePath() { return orvane_hostlib::ModuleLibrary::DefaultPath(); }

class ModuleHost {
public:
    ModuleHost();
    ~ModuleHost();  // stops a running bridge, unloads the module, removes the sink

    // dlopen, VOrvaneServerModuleLoad, and the counting sink. False with a line on stderr.
    bool Load(const std::string& path);
    // The module's callback, exactly as the host calls it.
    int32_t Deliver(MsgHeader* msg) { return orvane_hostlib::Deliver(m_records.Context(), msg); }
    // VMSG_PLATFORM_CONNECT / VMSG_PLATFORM_DISCONNECT through the callback.
    bool Connect();
    void Disconnect();
    // How many messages the module has posted through VWriteMsg.
    uint64_t Posts() const { return m_posts.load(std::memory_order_relaxed); }

    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

private:
    // The cheapest sink there is: one relaxed increment, nothing else on the measured path.
    static int32_t CountingSink(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags);

    orvane_hostlib::HostRecords m_records;
    orvane_hostlib::LoadedModule m_module;
    bool m_connected = false;
    std::atomic<uint64_t> m_posts{0};
    orvane_hostlib::ScopedPostSink m_postSink;
};

}  // namespace orvane_bench
