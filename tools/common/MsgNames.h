// Names of the message types and module identifiers that the tools print and accept, and the
// number parsing both tools share. Only types that have names get one; the rest print as hex.
#pragma once

#include <cstdint>
#include <string>

namespace orvane_tools {

// The constant's name ("VMSG_KVT_CONFIG"), or null when the type has none.
const char* MessageTypeName(int32_t type);
// The constant's name ("MODULE_DS"), or null for an identifier that names no module.
const char* ModuleName(int32_t id);

// "VMSG_KVT_CONFIG (0x308b)", or "0x2d82" for a type without a name.
std::string DescribeType(int32_t type);
// "MODULE_DS" or "0x1234".
std::string DescribeModule(int32_t id);

// A 32-bit value written as decimal ("-5", "4613") or hex ("0x1205"). Hex up to 0xffffffff is
// taken as the bit pattern, so "0x80000000" gives a negative type. False for anything else.
bool ParseInt32(const std::string& text, int32_t& value);
// As ParseInt32, but also a message type or module identifier by its name, case ignored.
bool ParseTypeOrNumber(const std::string& text, int32_t& value);

}  // namespace orvane_tools
