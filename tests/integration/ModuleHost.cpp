// The test host's records, its delivery of platform messages and the sinks that record what
// the module posts, hands to the UI callback and logs.
#include "ModuleHost.h"

#include <algorithm>

#include "ModuleLibrary.h"
#include "PlatformMessage.h"

namespace integration {

ModuleHost::ModuleHost() : m_records(this, &ModuleHost::OnUiCallback) {
    m_postSink.SetRecorder(this);
    m_logSink.Set(&ModuleHost::OnLog, this);
}

ModuleHost::~ModuleHost() {
    if (m_connected) {
        Disconnect();
    }
    Unload();
    m_postSink.Clear();
    m_logSink.Clear();
}

std::string ModuleHost::Load() {
    return m_module.OpenAndLoad(orvane_hostlib::ModuleLibrary::DefaultPath(), m_records.Context());
}

void ModuleHost::Unload() {
    if (m_module.IsOpen()) {
        m_module.Unload(m_records.Context());
    }
    m_module.Close();
    m_connected = false;
    m_records.Context().msgCallback = nullptr;  // it pointed into the library
}

int32_t ModuleHost::Deliver(MsgHeader* message) {
    if (m_records.Context().msgCallback == nullptr) {
        return V_FAIL;
    }
    return orvane_hostlib::Deliver(m_records.Context(), message);
}

int32_t ModuleHost::Deliver(Bytes& message) {
    return Deliver(reinterpret_cast<MsgHeader*>(message.data()));
}

int32_t ModuleHost::Connect() {
    MsgHeader message = orvane_hostlib::ControlMessage(VMSG_PLATFORM_CONNECT);
    const int32_t result = Deliver(&message);
    m_connected = m_connected || result == V_OK;
    return result;
}

int32_t ModuleHost::Disconnect() {
    MsgHeader message = orvane_hostlib::ControlMessage(VMSG_PLATFORM_DISCONNECT);
    m_connected = false;
    return Deliver(&message);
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
void ModuleHost::Record(ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
    Post post;
    post.ctx = ctx;
    post.flags = flags;
    if (msg != nullptr) {
        const int32_t length = std::clamp<int32_t>(msg->msgLen, sizeof(MsgHeader), kBufferSize);
        const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
        post.bytes.assign(bytes, bytes + length);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.push_back(std::move(post));
    }
    m_posted.notify_all();
}

int32_t ModuleHost::OnUiCallback(ModuleContext* ctx, MsgHeader* msg) {
    ModuleHost& host = *static_cast<ModuleHost*>(orvane_hostlib::HostRecords::OwnerOf(ctx));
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
