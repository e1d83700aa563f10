// Fuzzes the ini parser on arbitrary text, with the section and key taken from the input too.
// Besides running clean under the sanitizers, the answer must not depend on what cannot matter:
// the default (beyond being returned when nothing is found), the case of the names, LF against
// CRLF line ends, and a UTF-8 byte-order mark in front.
//
// Input: [section length] [key length] [section] [key] [text ...]
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "IniParser.h"

namespace {

constexpr size_t kMaxNameLength = 24;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string TakeName(fuzz::FuzzInput& in, size_t length) {
    std::string name(length, '\0');
    in.Fill(name.data(), length);
    return name;
}

std::string SwapCase(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalpha(byte)) {
            c = static_cast<char>(std::islower(byte) ? std::toupper(byte) : std::tolower(byte));
        }
    }
    return text;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const size_t sectionLength = in.Byte() % (kMaxNameLength + 1);
    const size_t keyLength = in.Byte() % (kMaxNameLength + 1);
    const std::string section = TakeName(in, sectionLength);
    const std::string key = TakeName(in, keyLength);
    // The text is read where it lies, with nothing after it: a read past its end is caught.
    const std::string_view text(reinterpret_cast<const char*>(in.Rest()), in.Remaining());

    using vplatform::FindIniInt;
    const int32_t withZero = FindIniInt(text, section, key, 0);
    const int32_t withOne = FindIniInt(text, section, key, 1);
    // A value found is the same whatever the default; nothing found gives each its default.
    const bool found = withZero != 0 || withOne != 1;
    if (found) {
        FUZZ_CHECK_EQ(withZero, withOne);
    }
    FUZZ_CHECK_EQ(FindIniInt(text, SwapCase(section), SwapCase(key), 0), withZero);
    FUZZ_CHECK_EQ(FindIniInt(WithCrLf(text), section, key, 0), withZero);
    if (text.substr(0, kByteOrderMark.size()) != kByteOrderMark) {
        const std::string marked = std::string(kByteOrderMark) + std::string(text);
        FUZZ_CHECK_EQ(FindIniInt(marked, section, key, 0), withZero);
    }
    return 0;
}
