// Word splitting and hex reading shared by the host simulator's script and the RPC peer's
// command lines.
#include "ScriptText.h"

#include <utility>

namespace orvane_tools {
namespace {

// Turns script and command-line text into words, key and value pairs, and bytes. The functions
// share no state, and the two that can fail write their outputs only on success.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
        }
        // The '#' is tested only where a word starts, so "a#b" stays one word. Reaching the end
        // here means the line had trailing blanks.
        if (pos == line.size() || line[pos] == '#') {
            break;
        }
        const size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos])) {
            ++pos;
        }
        words.push_back(line.substr(start, pos - start));
    }
    return words;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    // Bytes gather in a local vector, so a bad digit halfway leaves the caller's vector as it was.
    // Empty text succeeds and gives no bytes.
    std::vector<uint8_t> parsed;
    parsed.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
        parsed.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    bytes = std::move(parsed);
    return true;
}

bool SplitKeyValue(const std::string& word, std::string& key, std::string& value) {
    // The first '=' splits, so "a=b=c" gives key "a" and value "b=c"; either side may be empty.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    key = word.substr(0, equals);
    value = word.substr(equals + 1);
    return true;
}

}  // namespace orvane_tools
