// The test host's records, its delivery of platform messages and the sinks that record what
// the module posts, hands to the UI callback and logs.
#include "ModuleHost.h"

#include <algorithm>
#include <cstring>

#include "VLoggerStandIn.h"
#include "VModuleStandIn.h"
#include "VOrvaneServerPlugin.h"

namespace integration {
namespace {

Bytes ControlMessage(int32_t type) {
    return PlatformMessage(type, sizeof(MsgHeader), sizeof(MsgHeader), 0);
}

}  // namespace

ModuleHost::ModuleHost() : m_record(new HostRecord()), m_uiBridge(new UiBridge()) {
    m_record->owner = this;
    m_record->context.uiBridge = m_uiBridge.get();
    m_uiBridge->callbackVOrvane2Qt = &ModuleHost::OnUiCallback;
    VModuleSetSink(&ModuleHost::OnPost, this);
    VLoggerSetSink(&ModuleHost::OnLog, this);
}

ModuleHost::~ModuleHost() {
    if (m_connected) {
        Disconnect();
    }
    Unload();
    VModuleSetSink(nullptr, nullptr);
    VLoggerSetSink(nullptr, nullptr);
}

std::string ModuleHost::Load() {
    const std::string path = orvane_host::ModuleLibrary::DefaultPath();
    std::string error;
    if (!m_library.Open(path, error)) {
        return "cannot load " + path + ": " + error;
    }
    const VOrvaneModuleEntry load = m_library.Entry(VORVANE_LOAD_SYMBOL);
    const VOrvaneModuleEntry unload = m_library.Entry(VORVANE_UNLOAD_SYMBOL);
    if (load == nullptr || unload == nullptr) {
        m_library.Close();
        return path + " lacks an entry point";
    }
    const int32_t result = load(&m_record->context);
    if (result != V_OK || m_record->context.msgCallback == nullptr) {
        m_library.Close();
        return "load entry returned " + std::to_string(result) + " or registered no callback";
    }
    m_unload = unload;
    return std::string();
}

void ModuleHost::Unload() {
    if (m_unload != nullptr) {
        m_unload(&m_record->context);
        m_unload = nullptr;
    }
    m_library.Close();
    m_connected = false;
    m_record->context.msgCallback = nullptr;  // it pointed into the library
}

int32_t ModuleHost::Deliver(Bytes& message) {
    const MsgCallback callback = m_record->context.msgCallback;
    if (callback == nullptr) {
        return V_FAIL;
    }
    return callback(&m_record->context, reinterpret_cast<MsgHeader*>(message.data()));
}

int32_t ModuleHost::Connect() {
    Bytes message = ControlMessage(VMSG_PLATFORM_CONNECT);
    const int32_t result = Deliver(message);
    m_connected = m_connected || result == V_OK;
    return result;
}

int32_t ModuleHost::Disconnect() {
    Bytes message = ControlMessage(VMSG_PLATFORM_DISCONNECT);
    m_connected = false;
    return Deliver(message);
}

bool ModuleHost::WaitForPosts(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_posted.wait_for(lock, timeout, [&] { return m_posts.size() >= count; });
}

std::vector<Post> ModuleHost::Posts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts;
}

std::vector<Bytes> ModuleHost::UiMessages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uiMessages;
}

std::vector<std::string> ModuleHost::LogLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logLines;
}

// Runs on the poster's thread: the module's worker, or the thread that delivered a message.
// The message's length is its own msgLen, bounded by what the module can post: a command
// lies in the shared buffer, so no more than the buffer's size can be read.
int32_t ModuleHost::OnPost(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
    ModuleHost& host = *static_cast<ModuleHost*>(user);
    Post post;
    post.ctx = ctx;
    post.flags = flags;
    if (msg != nullptr) {
        const int32_t length = std::clamp<int32_t>(msg->msgLen, sizeof(MsgHeader), kBufferSize);
        const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
        post.bytes.assign(bytes, bytes + length);
    }
    {
        std::lock_guard<std::mutex> lock(host.m_mutex);
        host.m_posts.push_back(std::move(post));
    }
    host.m_posted.notify_all();
    return V_OK;
}

int32_t ModuleHost::OnUiCallback(ModuleContext* ctx, MsgHeader* msg) {
    ModuleHost& host = *reinterpret_cast<HostRecord*>(ctx)->owner;
    const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
    std::lock_guard<std::mutex> lock(host.m_mutex);
    host.m_uiMessages.emplace_back(bytes, bytes + sizeof(MsgHeader));
    return host.m_uiResult;
}

void ModuleHost::OnLog(void* user, const char*, int32_t, const char* func, const char*,
                       int32_t level, const char* text) {
    ModuleHost& host = *static_cast<ModuleHost*>(user);
    std::lock_guard<std::mutex> lock(host.m_mutex);
    host.m_logLines.push_back(std::to_string(level) + " " + func + ": " + text);
}

}  // namespace integration
