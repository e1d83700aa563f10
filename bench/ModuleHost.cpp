// Loading the module by path and driving it as the host platform does.
#include "ModuleHost.h"

#include <dlfcn.h>

#include <cstdio>

#include "ChildProcess.h"
#include "VModuleStandIn.h"
#include "VOrvaneServerPlugin.h"

namespace orvane_bench {

namespace {

// The host's UI layer: the benchmarks send nothing that the module passes on to it.
int32_t IgnoreUiMessage(ModuleContext*, MsgHeader*) { return V_OK; }

}  // namespace

std::string DefaultModulePath() {
    const std::string exe = testsupport::CurrentExecutable();
    const size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) +
           "/libVOrvaneServerPlugin.so";
}

MsgHeader ControlMessage(int32_t type) {
    MsgHeader msg{};
    msg.msgType = type;
    msg.msgLen = static_cast<int32_t>(sizeof(MsgHeader));
    return msg;
}

ModuleHost::ModuleHost() : m_bridge(new UiBridge()), m_ctx(new ModuleContext()) {
    m_bridge->callbackVOrvane2Qt = &IgnoreUiMessage;
    m_ctx->uiBridge = m_bridge.get();
}

ModuleHost::~ModuleHost() {
    if (m_library == nullptr) {
        return;
    }
    Disconnect();
    auto unload = reinterpret_cast<VOrvaneModuleEntry>(dlsym(m_library, VORVANE_UNLOAD_SYMBOL));
    if (unload != nullptr) {
        unload(m_ctx.get());
    }
    dlclose(m_library);
    VModuleSetSink(nullptr, nullptr);
}

int32_t ModuleHost::CountingSink(void* user, ModuleContext*, MsgHeader*, int32_t) {
    static_cast<std::atomic<uint64_t>*>(user)->fetch_add(1, std::memory_order_relaxed);
    return V_OK;
}

bool ModuleHost::Load(const std::string& path) {
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    auto load = reinterpret_cast<VOrvaneModuleEntry>(dlsym(m_library, VORVANE_LOAD_SYMBOL));
    if (load == nullptr || load(m_ctx.get()) != V_OK || m_ctx->msgCallback == nullptr) {
        std::fprintf(stderr, "%s: %s failed\n", path.c_str(), VORVANE_LOAD_SYMBOL);
        return false;
    }
    VModuleSetSink(&CountingSink, &m_posts);
    return true;
}

bool ModuleHost::Connect() {
    MsgHeader connect = ControlMessage(VMSG_PLATFORM_CONNECT);
    m_connected = Deliver(&connect) == V_OK;
    if (!m_connected) {
        std::fprintf(stderr, "VMSG_PLATFORM_CONNECT failed\n");
    }
    return m_connected;
}

void ModuleHost::Disconnect() {
    if (m_connected) {
        MsgHeader disconnect = ControlMessage(VMSG_PLATFORM_DISCONNECT);
        Deliver(&disconnect);
        m_connected = false;
    }
}

}  // namespace orvane_bench
