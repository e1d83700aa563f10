// The wire protocol for C++ code; OrvaneProtocol.h is its one definition.
#pragma once

#include "OrvaneProtocol.h"

// Ends of the routed command ranges and the fixed counts of the copies, as the table gives them.
constexpr int32_t KVT_CMD_CLIENT_LAST = 0x2D8A;
constexpr int32_t KVT_CMD_SESSION_LAST = 0x3009;
constexpr int32_t DS_QUALITY_MODE_RESPONSE_COPY_LEN = 28;
constexpr int32_t VMSG_UI_OUT_CONFIG_SET_COPY_LEN = 32;
constexpr int32_t VMSG_KVT_NOTIFY_COPY_LEN = 40;
constexpr int32_t VMSG_KVT_CONFIG_COPY_LEN = 4140;
