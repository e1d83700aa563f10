// Exact-size platform messages and the recording UI host.
#include "HostSide.h"

#include <algorithm>
#include <cstring>

#include "FuzzCheck.h"
#include "MessageChoices.h"

namespace fuzz {
namespace {

// The bridge's callback is a plain function pointer, so Callback finds its host here; hence one
// UiHost at a time.
UiHost* g_uiHost = nullptr;

// A length of -5 still gets room for a header and a huge one stops at kBufferSize; the header
// keeps the length as given.
size_t BlockSize(int32_t msgLen) {
    return static_cast<size_t>(
        std::clamp<int32_t>(msgLen, static_cast<int32_t>(sizeof(MsgHeader)), kBufferSize));
}

}  // namespace

ExactMessage::ExactMessage(const MsgHeader& header, const uint8_t* payload, size_t payloadSize)
    : m_bytes(new uint8_t[BlockSize(header.msgLen)]()), m_size(BlockSize(header.msgLen)) {
    std::memcpy(m_bytes.get(), &header, sizeof header);
    if (payloadSize == 0) {
        return;
    }
    // The payload once, then what is filled so far after itself: a few copies, however short
    // the payload and long the block.
    uint8_t* const body = m_bytes.get() + sizeof header;
    const size_t total = m_size - sizeof header;
    size_t filled = std::min(payloadSize, total);
    std::memcpy(body, payload, filled);
    // With 3 payload bytes and 10 to fill, filled goes 3, 6, 10. count never exceeds filled, so
    // source and target do not overlap; an empty payload would loop forever, hence the early
    // return above.
    while (filled < total) {
        const size_t count = std::min(filled, total - filled);
        std::memcpy(body + filled, body, count);
        filled += count;
    }
}

ExactMessage::ExactMessage(int32_t type, int32_t length)
    : m_bytes(new uint8_t[BlockSize(length)]()), m_size(BlockSize(length)) {
    for (size_t at = sizeof(MsgHeader); at < m_size; ++at) {
        // The byte follows from its position, cut to 8 bits: at 40 the sum is 281, stored as 25.
        m_bytes[at] = static_cast<uint8_t>(at * 7 + 1);
    }
    MsgHeader* header = Header();
    header->srcModuleId = 0x1111;
    header->dstModuleId = 0x2222;
    header->msgType = type;
    header->msgLen = length;
}

UiHost::UiHost() : m_bridge(new UiBridge()) {
    FUZZ_CHECK(g_uiHost == nullptr);
    g_uiHost = this;
}

UiHost::~UiHost() { g_uiHost = nullptr; }

// ctx gets a raw pointer to a bridge this host owns, so the module must not use it past the host's
// lifetime.
void UiHost::Attach(ModuleContext& ctx, UiMode mode, int32_t result) {
    m_mode = mode;
    m_result = result;
    m_bridge->callbackVOrvane2Qt = mode == UiMode::Callback ? &UiHost::Callback : nullptr;
    ctx.uiBridge = mode == UiMode::NoBridge ? nullptr : m_bridge.get();
}

void UiHost::ResetCalls() {
    m_calls = 0;
    m_lastContext = nullptr;
    m_lastMessage = nullptr;
}

int32_t UiHost::Callback(ModuleContext* ctx, MsgHeader* msg) {
    UiHost& host = *g_uiHost;
    ++host.m_calls;
    host.m_lastContext = ctx;
    // Good for comparing only: the message may be gone once Deliver returns, as in the overload
    // that builds its own.
    host.m_lastMessage = msg;
    return host.m_result;
}

int32_t Deliver(ModuleContext& ctx, MsgHeader* msg) {
    FUZZ_CHECK(ctx.msgCallback != nullptr);
    return ctx.msgCallback(&ctx, msg);
}

int32_t Deliver(ModuleContext& ctx, int32_t type, int32_t length) {
    ExactMessage message(type, length);
    return Deliver(ctx, message.Header());
}

}  // namespace fuzz
