// Loading the module by path and driving it as the host platform does.
#include "ModuleHost.h"

#include <cstdio>

namespace orvane_bench {

namespace {

// The host's UI layer: the benchmarks send nothing that the module passes on to it.
int32_t IgnoreUiMessage(ModuleContext*, MsgHeader*) { return V_OK; }

}  // namespace

ModuleHost::ModuleHost() : m_records(nullptr, &IgnoreUiMessage) {}

ModuleHost::~ModuleHost() {
    if (!m_module.IsOpen()) {
        return;
    }
    Disconnect();
    m_module.Unload(m_records.Context());
    m_module.Close();
    m_postSink.Clear();
}

int32_t ModuleHost::CountingSink(void* user, ModuleContext*, MsgHeader*, int32_t) {
    static_cast<std::atomic<uint64_t>*>(user)->fetch_add(1, std::memory_order_relaxed);
    return V_OK;
}

bool ModuleHost::Load(const std::string& path) {
    const std::string error = m_module.OpenAndLoad(path, m_records.Context());
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    m_postSink.Set(&CountingSink, &m_posts);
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
