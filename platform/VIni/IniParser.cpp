// The ini parser behind IniGetInt: a single pass over the text, line by line, without copying it.
#include "IniParser.h"

#include <cstddef>
#include <optional>

namespace vplatform {
namespace {

// '\r' counts as a blank so that CRLF files parse like LF files.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// An optionally signed decimal integer with nothing else around it, within int32_t.
std::optional<int32_t> ParseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulated as a magnitude; stops as soon as it leaves int32_t, so long digit runs cannot
    // overflow.
    constexpr int64_t kLimitPositive = INT32_MAX;
    constexpr int64_t kLimitNegative = -static_cast<int64_t>(INT32_MIN);
    const int64_t limit = negative ? kLimitNegative : kLimitPositive;
    int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// A header's name, or nothing when the line is not a well-formed `[name]`.
std::optional<std::string_view> SectionName(std::string_view line) {
    if (line.front() != '[' || line.back() != ']') {
        return std::nullopt;
    }
    return Trim(line.substr(1, line.size() - 2));
}

}  // namespace

int32_t FindIniInt(std::string_view text, std::string_view section, std::string_view key,
                   int32_t defaultValue) {
    constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";  // left by some editors
    if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
        text.remove_prefix(kUtf8ByteOrderMark.size());
    }
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const std::optional<std::string_view> name = SectionName(line);
            inSection = name.has_value() && EqualsIgnoringCase(*name, section);
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) {
            continue;
        }
        if (EqualsIgnoringCase(Trim(line.substr(0, equals)), key)) {
            return ParseInt32(Trim(line.substr(equals + 1))).value_or(defaultValue);
        }
    }
    return defaultValue;
}

}  // namespace vplatform
