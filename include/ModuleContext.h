// The host's records that the module sees: the context record passed to every entry point and
// the UI bridge record that holds the host's user-interface callback. Only the fields the
// module uses are named; the rest of each record is the host's.
#pragma once

#include <cstddef>
#include <cstdint>

struct MsgHeader;
struct ModuleContext;

// The signature shared by the module's message callback and the host's UI callback.
typedef int32_t (*MsgCallback)(ModuleContext* ctx, MsgHeader* msg);

// The host's UI bridge record. callbackVOrvane2Qt lies at 19316, a multiple of 4 but not of 8,
// so the record is packed to 4 to put the pointer exactly there on every compiler.
#pragma pack(push, 4)
struct UiBridge {
    uint8_t reserved[19316];
    MsgCallback callbackVOrvane2Qt;  // null when the host has no UI callback
};
#pragma pack(pop)

struct ModuleContext {
    uint8_t reserved0[336];
    UiBridge* uiBridge;
    uint8_t reserved1[16];
    MsgCallback msgCallback;  // written by VOrvaneServerModuleLoad
};

static_assert(offsetof(UiBridge, callbackVOrvane2Qt) == 19316, "callbackVOrvane2Qt at 19316");
static_assert(offsetof(ModuleContext, uiBridge) == 336, "uiBridge at 336");
static_assert(offsetof(ModuleContext, msgCallback) == 360, "msgCallback at 360");
