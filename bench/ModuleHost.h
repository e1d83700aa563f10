// The host's side of the benchmarks: the built module loaded by path as the platform loads it,
// a context record with a UI bridge, a VWriteMsg sink that only counts, and delivery of
// platform messages through the callback that the module registered at load.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"

namespace orvane_bench {

// libVOrvaneServerPlugin.so beside this executable, where the build puts both.
std::string DefaultModulePath();

class ModuleHost {
public:
    ModuleHost();
    ~ModuleHost();  // stops a running bridge, unloads the module, removes the sink

    // dlopen, VOrvaneServerModuleLoad, and the counting sink. False with a line on stderr.
    bool Load(const std::string& path);
    // The module's callback, exactly as the host calls it.
    int32_t Deliver(MsgHeader* msg) { return m_ctx->msgCallback(m_ctx.get(), msg); }
    // VMSG_PLATFORM_CONNECT / VMSG_PLATFORM_DISCONNECT through the callback.
    bool Connect();
    void Disconnect();
    // How many messages the module has posted through VWriteMsg.
    uint64_t Posts() const { return m_posts.load(std::memory_order_relaxed); }

    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

private:
    static int32_t CountingSink(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags);

    void* m_library = nullptr;
    std::unique_ptr<UiBridge> m_bridge;
    std::unique_ptr<ModuleContext> m_ctx;
    bool m_connected = false;
    std::atomic<uint64_t> m_posts{0};
};

// A header-only platform message of the given type.
MsgHeader ControlMessage(int32_t type);

}  // namespace orvane_bench
