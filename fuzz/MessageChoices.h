// The message types and lengths the fuzzers pick from: every boundary of the module's dispatch,
// of its routing table and of its copies, so that short inputs reach each of them, and the raw
// value from the input for everything else.
#pragma once

#include <cstdint>

#include "FuzzInput.h"
#include "OrvaneProtocol.h"

namespace fuzz {

constexpr int32_t kBufferSize = ORVANE_BUFFER_SIZE;

// A selector picks a table entry while it is below the table's size (within its low six bits);
// past the table the raw value is used as it came.
int32_t ChooseType(uint8_t selector, int32_t raw);
int32_t ChooseLength(uint8_t selector, int32_t raw);
// A choice byte, then the raw value: [choice] [raw, 4].
int32_t ReadType(FuzzInput& in);
int32_t ReadLength(FuzzInput& in);

// The commands the routing table posts when they come from the RPC side.
bool IsRoutedCommand(int32_t type);
bool IsServerBound(int32_t type);  // the six platform types handed to the server
bool IsControl(int32_t type);      // connect, disconnect and the only-logged message

}  // namespace fuzz
