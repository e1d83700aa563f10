// The host's side of the fuzzers: platform messages in heap blocks of exactly their size, and a
// UI bridge record whose callback counts its calls and answers what the input chose.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"

namespace fuzz {

// A platform message alone in a heap block, so AddressSanitizer reports a read one byte past
// it. The block holds msgLen bytes, kept within 24 (no message is shorter than its header) and
// the buffer's 10240 (no copy may take more, whatever msgLen claims).
class ExactMessage {
public:
    // The header as given, then the payload repeated to fill the block (zeros when empty).
    ExactMessage(const MsgHeader& header, const uint8_t* payload, size_t payloadSize);
    // A message of type and length with a recognisable header and payload.
    ExactMessage(int32_t type, int32_t length);

    MsgHeader* Header() { return reinterpret_cast<MsgHeader*>(m_bytes.get()); }
    uint8_t* Bytes() { return m_bytes.get(); }
    size_t Size() const { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size;
};

enum class UiMode : uint8_t {
    Callback,    // the bridge record holds a callback
    NoCallback,  // the bridge record's callback is null
    NoBridge,    // the context has no bridge record
};

// The host's UI layer. One at a time: the callback is a plain function that finds its host
// through a static pointer, as the record leaves no room for one.
class UiHost {
public:
    UiHost();
    ~UiHost();
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    // Points ctx's bridge as mode says; the callback will answer result.
    void Attach(ModuleContext& ctx, UiMode mode, int32_t result);
    bool HasCallback() const { return m_mode == UiMode::Callback; }
    int32_t Result() const { return m_result; }

    // Calls since the last ResetCalls, and the arguments of the last one. Calls may come from
    // several host threads at once.
    int Calls() const { return m_calls; }
    ModuleContext* LastContext() const { return m_lastContext; }
    MsgHeader* LastMessage() const { return m_lastMessage; }
    void ResetCalls();

private:
    static int32_t Callback(ModuleContext* ctx, MsgHeader* msg);

    std::unique_ptr<UiBridge> m_bridge;
    UiMode m_mode = UiMode::Callback;
    int32_t m_result = 0;
    std::atomic<int> m_calls{0};
    std::atomic<ModuleContext*> m_lastContext{nullptr};
    std::atomic<MsgHeader*> m_lastMessage{nullptr};
};

// Delivers msg through the callback the module registered in ctx.
int32_t Deliver(ModuleContext& ctx, MsgHeader* msg);
int32_t Deliver(ModuleContext& ctx, int32_t type, int32_t length = sizeof(MsgHeader));

}  // namespace fuzz
