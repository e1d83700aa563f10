// Checks each post's context, flags, type and stamp, then reads it as far as its msgLen says.
#include "PostSink.h"

#include <algorithm>
#include <cstdint>

#include "BridgeState.h"
#include "FakePlatform.h"
#include "FuzzCheck.h"
#include "MessageChoices.h"
#include "VModuleStandIn.h"

namespace fuzz {
namespace {

int32_t ExpectedDestination(int32_t type) {
    return type == DS_QUALITY_MODE_REQUEST ? MODULE_DS : MODULE_ORVANE_CLIENT;
}

bool InSharedBuffer(const MsgHeader* msg) {
    const auto at = reinterpret_cast<uintptr_t>(msg);
    const auto buffer = reinterpret_cast<uintptr_t>(fake::SharedMemory(kSharedMemoryName));
    return buffer != 0 && at >= buffer && at < buffer + static_cast<uintptr_t>(kBufferSize);
}

// How many bytes the receiver reads. A command is read whole: the module checked its length. A
// platform message passed on lies in a block the fuzzer made, at most the buffer's size however
// long it claims to be, so the read stops there: past it is the host's memory, not the module's.
size_t ReadLength(const MsgHeader* msg) {
    const auto claimed = static_cast<size_t>(static_cast<uint32_t>(msg->msgLen));
    const auto block = static_cast<size_t>(kBufferSize);
    return IsRoutedCommand(msg->msgType) ? claimed : std::min(claimed, block);
}

}  // namespace

void PostSink::Install(ModuleContext* ctx) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ctx = ctx;
    m_count = 0;
    m_last.clear();
    VModuleSetSink(&PostSink::Receive, this);
}

void PostSink::SetResult(int32_t result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
}

int PostSink::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

std::vector<uint8_t> PostSink::Last() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

int32_t PostSink::Receive(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
    auto& sink = *static_cast<PostSink*>(user);
    std::lock_guard<std::mutex> lock(sink.m_mutex);
    FUZZ_CHECK(ctx != nullptr && ctx == sink.m_ctx);
    FUZZ_CHECK_EQ(flags, 0);
    FUZZ_CHECK(msg != nullptr);
    const int32_t type = msg->msgType;
    FUZZ_CHECK(IsRoutedCommand(type) || type == DS_QUALITY_MODE_RESPONSE);
    FUZZ_CHECK_EQ(msg->srcModuleId, MODULE_ORVANE_SERVER);
    FUZZ_CHECK_EQ(msg->dstModuleId, ExpectedDestination(type));
    FUZZ_CHECK(msg->msgLen >= static_cast<int32_t>(sizeof(MsgHeader)));
    if (IsRoutedCommand(type)) {
        // The module's own copy of the command, whole: the RPC side may rewrite the buffer
        // while the platform reads what was posted.
        FUZZ_CHECK(!InSharedBuffer(msg));
        FUZZ_CHECK(msg->msgLen <= kBufferSize);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
    sink.m_last.assign(bytes, bytes + ReadLength(msg));
    ++sink.m_count;
    return sink.m_result;
}

}  // namespace fuzz
