// Platform messages as a host builds and delivers them: a header of a type and length, a heap
// buffer that starts with it, and the call into the callback the module registered at load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"

namespace orvane_hostlib {

// A header of type and msgLen, from module src to module dst; the reserved bytes are zero.
MsgHeader MessageHeader(int32_t type, int32_t msgLen, int32_t src = 0,
                        int32_t dst = MODULE_ORVANE_SERVER);

// A message as the platform hands it over: a heap buffer of bufferLen bytes (at least the
// header's), header first, every other byte fill.
std::vector<uint8_t> BuildMessage(const MsgHeader& header, size_t bufferLen, uint8_t fill = 0);

inline MsgHeader* HeaderIn(std::vector<uint8_t>& message) {
    return reinterpret_cast<MsgHeader*>(message.data());
}

// A message that is its header alone: VMSG_PLATFORM_CONNECT, VMSG_PLATFORM_DISCONNECT...
inline MsgHeader ControlMessage(int32_t type) {
    return MessageHeader(type, static_cast<int32_t>(sizeof(MsgHeader)));
}

// Delivers msg through the module's callback in ctx, as the platform calls it, and returns its
// result. The module must be loaded: ctx holds the callback that its load registered.
inline int32_t Deliver(ModuleContext& ctx, MsgHeader* msg) { return ctx.msgCallback(&ctx, msg); }

}  // namespace orvane_hostlib
