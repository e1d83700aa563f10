// Name tables for the tools' transcripts and the number parsing of their command lines and
// scripts. The values come from the shared message header, so a rename there shows up here.
#include "MsgNames.h"

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "MsgHeader.h"

namespace orvane_tools {
namespace {

struct NamedValue {
    int32_t value;
    const char* name;
};

// VMSG_KVT_STOP shares its value with MODULE_ORVANE_CLIENT; each table is looked up on its own.
constexpr NamedValue kMessageTypes[] = {
    {VMSG_PLATFORM_CONNECT, "VMSG_PLATFORM_CONNECT"},
    {VMSG_PLATFORM_DISCONNECT, "VMSG_PLATFORM_DISCONNECT"},
    {VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT, "VMSG_PLATFORM_MAINSERVICE_JUMPER_ENCRYPT"},
    {DS_QUALITY_MODE_REQUEST, "DS_QUALITY_MODE_REQUEST"},
    {DS_QUALITY_MODE_RESPONSE, "DS_QUALITY_MODE_RESPONSE"},
    {VMSG_UI_OUT_CONFIG_SET, "VMSG_UI_OUT_CONFIG_SET"},
    {VMSG_KVT_STOP, "VMSG_KVT_STOP"},
    {VMSG_KVT_NOTIFY, "VMSG_KVT_NOTIFY"},
    {VMSG_KVT_CONFIG, "VMSG_KVT_CONFIG"},
    {VMSG_KVT_DATA, "VMSG_KVT_DATA"},
};

constexpr NamedValue kModules[] = {
    {MODULE_ORVANE_SERVER, "MODULE_ORVANE_SERVER"},
    {MODULE_ORVANE_CLIENT, "MODULE_ORVANE_CLIENT"},
    {MODULE_DS, "MODULE_DS"},
};

template <size_t N>
const char* NameOf(const NamedValue (&table)[N], int32_t value) {
    for (const NamedValue& entry : table) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return nullptr;
}

bool SameNameIgnoringCase(const char* name, const std::string& text) {
    size_t i = 0;
    for (; name[i] != '\0' && i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != name[i]) {
            return false;
        }
    }
    return name[i] == '\0' && i == text.size();
}

template <size_t N>
bool ValueOf(const NamedValue (&table)[N], const std::string& name, int32_t& value) {
    for (const NamedValue& entry : table) {
        if (SameNameIgnoringCase(entry.name, name)) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(value));
    return text;
}

}  // namespace

const char* MessageTypeName(int32_t type) { return NameOf(kMessageTypes, type); }

const char* ModuleName(int32_t id) { return NameOf(kModules, id); }

std::string DescribeType(int32_t type) {
    const char* name = MessageTypeName(type);
    return name ? std::string(name) + " (" + Hex(type) + ")" : Hex(type);
}

std::string DescribeModule(int32_t id) {
    const char* name = ModuleName(id);
    return name ? std::string(name) : Hex(id);
}

bool ParseInt32(const std::string& text, int32_t& value) {
    if (text.empty() || text.find_first_of(" \t") != std::string::npos) {
        return false;
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    if (hex) {
        const unsigned long long bits = std::strtoull(text.c_str() + 2, &end, 16);
        if (errno != 0 || *end != '\0' || text[2] == '-' || text[2] == '+' || bits > 0xffffffffULL) {
            return false;
        }
        value = static_cast<int32_t>(static_cast<uint32_t>(bits));
        return true;
    }
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

bool ParseTypeOrNumber(const std::string& text, int32_t& value) {
    return ParseInt32(text, value) || ValueOf(kMessageTypes, text, value) ||
           ValueOf(kModules, text, value);
}

}  // namespace orvane_tools
