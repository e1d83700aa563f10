// Name tables for the tools' transcripts and the number parsing of their command lines and
// scripts. The values come from the shared message header, so a rename there shows up here.
#include "MsgNames.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "OrvaneProtocol.h"

namespace orvane_tools {
namespace {

// Maps message types and module identifiers to names and back, and parses the numbers that users
// write. Modules are searched in the small table here, types in the rows that the protocol
// supplies. The Describe functions build on the name lookups and fall back to hex when these give
// null. In the other direction, ParseTypeOrNumber tries a number, then a type name, then a module
// name.
struct NamedValue {
    int32_t value;
    const char* name;
};

// VMSG_KVT_STOP shares its value with MODULE_ORVANE_CLIENT; types and modules are looked up
// apart. The types' names come from the protocol's table.
constexpr NamedValue kModules[] = {
    {MODULE_ORVANE_SERVER, "MODULE_ORVANE_SERVER"},
    {MODULE_ORVANE_CLIENT, "MODULE_ORVANE_CLIENT"},
    {MODULE_DS, "MODULE_DS"},
};

// Only text is folded to upper case, so a table name matches only if it has no lower-case letters.
// Both strings must end together: "module_d" is a prefix of MODULE_DS and does not match.
bool SameNameIgnoringCase(const char* name, const std::string& text) {
    size_t i = 0;
    for (; name[i] != '\0' && i < text.size(); ++i) {
        // toupper is undefined for negative values other than EOF, which a plain char can hold,
        // hence the cast.
        if (std::toupper(static_cast<unsigned char>(text[i])) != name[i]) {
            return false;
        }
    }
    return name[i] == '\0' && i == text.size();
}

bool ModuleValueOf(const std::string& name, int32_t& value) {
    for (const NamedValue& entry : kModules) {
        if (SameNameIgnoringCase(entry.name, name)) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

bool TypeValueOf(const std::string& name, int32_t& value) {
    size_t count = 0;
    const OrvaneMessageType* rows = OrvaneMessageTypes(&count);
    for (size_t i = 0; i < count; ++i) {
        // Rows may lack a name; the null test must come before the comparison, which dereferences
        // it.
        if (rows[i].name != nullptr && SameNameIgnoringCase(rows[i].name, name)) {
            value = rows[i].first;
            return true;
        }
    }
    return false;
}

std::string Hex(int32_t value) {
    char text[16];
    // The unsigned cast prints the bit pattern: -1 becomes "0xffffffff", the longest result, which
    // fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(value));
    return text;
}

}  // namespace

const char* MessageTypeName(int32_t type) {
    const OrvaneMessageType* row = OrvaneMessageTypeOf(type);
    return row != nullptr ? row->name : nullptr;
}

const char* ModuleName(int32_t id) {
    for (const NamedValue& entry : kModules) {
        if (entry.value == id) {
            return entry.name;
        }
    }
    return nullptr;
}

std::string DescribeType(int32_t type) {
    const char* name = MessageTypeName(type);
    return name ? std::string(name) + " (" + Hex(type) + ")" : Hex(type);
}

std::string DescribeModule(int32_t id) {
    const char* name = ModuleName(id);
    return name ? std::string(name) : Hex(id);
}

bool ParseInt32(const std::string& text, int32_t& value) {
    // strtoll and strtoull skip leading blanks by themselves, so blanks are refused up front.
    if (text.empty() || text.find_first_of(" \t") != std::string::npos) {
        return false;
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // The conversions set errno on overflow but never reset it; a stale value would look like a
    // failure.
    errno = 0;
    char* end = nullptr;
    if (hex) {
        const unsigned long long bits = std::strtoull(text.c_str() + 2, &end, 16);
        // strtoull accepts a sign and wraps "-1" to a huge value, so "0x-1" is refused by looking
        // at the character after the prefix.
        if (errno != 0 || *end != '\0' || text[2] == '-' || text[2] == '+' ||
            bits > 0xffffffffULL) {
            return false;
        }
        value = static_cast<int32_t>(static_cast<uint32_t>(bits));
        return true;
    }
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // errno catches what overflows long long, the range test what overflows 32 bits, such as
    // 2147483648. A bare "0x" also lands here and fails, since parsing stops at the x.
    if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

bool ParseTypeOrNumber(const std::string& text, int32_t& value) {
    return ParseInt32(text, value) || TypeValueOf(text, value) || ModuleValueOf(text, value);
}

}  // namespace orvane_tools
