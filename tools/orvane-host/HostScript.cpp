// Parser of the host simulator's script lines. Every check that can be made on the text alone
// (numbers, lengths, fields inside the buffer) is made here, so that running a command only
// fails for reasons the module or the timing give.
#include "HostScript.h"

#include <algorithm>

#include "MsgNames.h"
#include "OrvaneProtocol.h"
#include "ScriptText.h"

namespace orvane_host {
namespace {

using orvane_tools::ParseInt32;
using orvane_tools::ParseTypeOrNumber;
using Words = std::vector<std::string>;

// Turns one line of text into a ScriptCommand. The first word is looked up in a table that gives
// its verb, message type and the shape of the words after it, and the shape picks the routine that
// reads them. The routines fill the command as they go and stop at the first fault, leaving its
// text in error, so after an Error the command may be half filled. Field writes are checked
// against the buffer last, because a len= option may follow the field it has to hold. Nothing is
// kept from one line to the next.
constexpr int32_t kMaxWaitMs = 3600 * 1000;
constexpr int32_t kMaxExpectCount = 1 << 30;

// How the words after a command word are read.
enum class Shape {
    Bare,           // nothing
    Message,        // message options; the command word fixes the type
    MessageOfType,  // a type, then message options
    Value,          // one number
    OnOff,
    Milliseconds,
    ExpectPost,  // a type, an optional count, an optional timeout=
    Text,        // the rest of the line
};

struct VerbEntry {
    const char* word;
    ScriptVerb verb;
    Shape shape;
    int32_t msgType;  // Message: the type delivered
};

// connect, disconnect, config and stop share the Deliver verb with send and differ from each other
// in the type column alone. The 0 of send and expect-post is replaced by the type named in their
// words.
constexpr VerbEntry kVerbs[] = {
    {"load", ScriptVerb::Load, Shape::Bare, 0},
    {"unload", ScriptVerb::Unload, Shape::Bare, 0},
    {"connect", ScriptVerb::Deliver, Shape::Message, VMSG_PLATFORM_CONNECT},
    {"disconnect", ScriptVerb::Deliver, Shape::Message, VMSG_PLATFORM_DISCONNECT},
    {"config", ScriptVerb::Deliver, Shape::Message, VMSG_KVT_CONFIG},
    {"stop", ScriptVerb::Deliver, Shape::Message, VMSG_KVT_STOP},
    {"send", ScriptVerb::Deliver, Shape::MessageOfType, 0},
    {"ds-result", ScriptVerb::DsResult, Shape::Value, 0},
    {"ui-result", ScriptVerb::UiResult, Shape::Value, 0},
    {"post-result", ScriptVerb::PostResult, Shape::Value, 0},
    {"expect-result", ScriptVerb::ExpectResult, Shape::Value, 0},
    {"ui-callback", ScriptVerb::UiCallback, Shape::OnOff, 0},
    {"wait", ScriptVerb::Wait, Shape::Milliseconds, 0},
    {"expect-post", ScriptVerb::ExpectPost, Shape::ExpectPost, 0},
    {"echo", ScriptVerb::Echo, Shape::Text, 0},
};

// The comparison is exact, case included, so "Load" is not found. The pointer returned leads into
// kVerbs and stays valid for the whole run; an unknown word gives nullptr.
const VerbEntry* FindVerb(const std::string& word) {
    for (const VerbEntry& entry : kVerbs) {
        if (word == entry.word) {
            return &entry;
        }
    }
    return nullptr;
}

// Shifting makes the result independent of the machine's own byte order: 0x0a0b with width 2 gives
// 0b 0a. The width must not exceed 4, since shifting a 32-bit value by 32 or more is undefined.
std::vector<uint8_t> LittleEndian(uint32_t value, size_t width) {
    std::vector<uint8_t> bytes(width);
    for (size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// Both bounds are themselves allowed. The number is stored before its range is tested, so after a
// false return value may hold the rejected number and must not be used. For example, yuv=256 fails
// with "bad yuv '256' (0..255)".
bool ParseRange(const std::string& text, int32_t low, int32_t high, const char* what,
                int32_t& value, std::string& error) {
    if (!ParseTypeOrNumber(text, value) || value < low || value > high) {
        error = std::string("bad ") + what + " '" + text + "' (" + std::to_string(low) + ".." +
                std::to_string(high) + ")";
        return false;
    }
    return true;
}

// Sets no limits, for numbers that may be anything an int32_t holds, such as a msglen that
// disagrees with the buffer.
bool ParseAnyValue(const std::string& text, const char* what, int32_t& value, std::string& error) {
    if (!ParseTypeOrNumber(text, value)) {
        error = std::string("bad ") + what + " '" + text + "'";
        return false;
    }
    return true;
}

// "u8@31=1", "u16@24=0xffff", "u32@24=4", "hex@32=0a0b0c".
bool ParseFieldWrite(const std::string& word, FieldWrite& field, std::string& error) {
    std::string target;
    std::string text;
    // The caller has already found an '@' in the word, so at is a real position. "u16@24=0xffff"
    // splits into width u16, target 24 and text 0xffff.
    const size_t at = word.find('@');
    if (!orvane_tools::SplitKeyValue(word.substr(at + 1), target, text)) {
        error = "field '" + word + "' needs a value: WIDTH@OFFSET=VALUE";
        return false;
    }
    const std::string width = word.substr(0, at);
    // This bounds the offset by the largest message a script may ask for. Whether the bytes fit
    // this particular message is decided at the end of ParseMessageOptions, once its length is
    // known.
    if (!ParseRange(target, 0, kMaxScriptMessageLen, "field offset", field.offset, error)) {
        return false;
    }
    if (width == "hex") {
        // Hex bytes are stored in the order written, unlike the numeric widths: hex@32=0a0b puts
        // 0a at offset 32 and 0b at 33. An empty list is refused, as it would write nothing.
        if (!orvane_tools::ParseHexBytes(text, field.bytes) || field.bytes.empty()) {
            error = "bad hex bytes '" + text + "'";
            return false;
        }
        return true;
    }
    int32_t value = 0;
    if (width == "u8" || width == "u16") {
        const int32_t high = width == "u8" ? 0xff : 0xffff;
        if (!ParseRange(text, 0, high, "field value", value, error)) {
            return false;
        }
        field.bytes = LittleEndian(static_cast<uint32_t>(value), width == "u8" ? 1 : 2);
        return true;
    }
    if (width == "u32") {
        // A u32 needs no range because every int32_t fits in four bytes; the cast keeps the bit
        // pattern, so -1 becomes ff ff ff ff.
        if (!ParseAnyValue(text, "field value", value, error)) {
            return false;
        }
        field.bytes = LittleEndian(static_cast<uint32_t>(value), 4);
        return true;
    }
    error = "unknown field width '" + width + "' (u8, u16, u32 or hex)";
    return false;
}

// The words after a delivering verb: len=, msglen=, src=, dst=, result=, yuv= and field writes.
bool ParseMessageOptions(const Words& words, size_t first, ScriptCommand& command,
                         std::string& error) {
    // The default depends on the type, so command.msgType must be set before this method is
    // called. A len= option replaces it.
    int32_t length = DefaultMessageLength(command.msgType);
    // A flag is needed because msglen= accepts any number, 0 included, so no value is free to mean
    // "not given".
    bool msgLenGiven = false;
    command.dstModuleId = MODULE_ORVANE_SERVER;
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string key;
        std::string text;
        int32_t value = 0;
        // This test comes before the key=value split, because a field write contains an '=' as
        // well and would otherwise be taken for an unknown option.
        if (word.find('@') != std::string::npos) {
            FieldWrite field;
            if (!ParseFieldWrite(word, field, error)) {
                return false;
            }
            command.fields.push_back(field);
        } else if (!orvane_tools::SplitKeyValue(word, key, text)) {
            error = "unexpected word '" + word + "'";
            return false;
        } else if (key == "len") {
            if (!ParseRange(text, 0, kMaxScriptMessageLen, "len", length, error)) {
                return false;
            }
        } else if (key == "msglen") {
            if (!ParseAnyValue(text, "msglen", command.msgLen, error)) {
                return false;
            }
            msgLenGiven = true;
        } else if (key == "src" || key == "dst") {
            if (!ParseAnyValue(text, key.c_str(), value, error)) {
                return false;
            }
            (key == "src" ? command.srcModuleId : command.dstModuleId) = value;
        } else if (key == "result") {
            if (!ParseAnyValue(text, "result", value, error)) {
                return false;
            }
            // Shorthand for u32@24=: result=1 adds the bytes 01 00 00 00 at offset 24. Like yuv=
            // below, which stands for u8@31=, it goes through the same bounds check as a
            // written-out field.
            command.fields.push_back({24, LittleEndian(static_cast<uint32_t>(value), 4)});
        } else if (key == "yuv") {
            if (!ParseRange(text, 0, 0xff, "yuv", value, error)) {
                return false;
            }
            command.fields.push_back({31, {static_cast<uint8_t>(value)}});
        } else {
            error = "unknown option '" + key + "'";
            return false;
        }
    }
    // The buffer must hold a full header even when the script asks for less, while msgLen keeps
    // the smaller number. len=0 therefore delivers a header-sized buffer whose header says 0.
    command.bufferLen = std::max<int32_t>(length, static_cast<int32_t>(sizeof(MsgHeader)));
    if (!msgLenGiven) {
        command.msgLen = length;
    }
    // RunDeliver copies the fields without checking again, so this loop is what keeps those copies
    // inside the buffer. In a 100-byte buffer a u32 at offset 96 ends exactly at the end and
    // passes; at 97 it fails. The limit is the buffer's length, so msglen= has no effect on it.
    for (const FieldWrite& field : command.fields) {
        if (field.offset + static_cast<int32_t>(field.bytes.size()) > command.bufferLen) {
            error = "field at offset " + std::to_string(field.offset) + " lies past the " +
                    std::to_string(command.bufferLen) + "-byte message";
            return false;
        }
    }
    return true;
}

// The command word itself is not counted. words must not be empty, or the subtraction would wrap
// around; ParseScriptLine returns Blank before that can happen.
bool ExpectArgs(const Words& words, size_t low, size_t high, std::string& error) {
    const size_t given = words.size() - 1;
    if (given < low || given > high) {
        error = "'" + words[0] + "' takes " +
                (low == high ? std::to_string(low)
                             : std::to_string(low) + " to " + std::to_string(high)) +
                " argument(s)";
        return false;
    }
    return true;
}

// "send TYPE ..." names its type; connect, disconnect, config and stop have theirs.
bool ParseDeliver(const Words& words, bool typeInWords, ScriptCommand& command,
                  std::string& error) {
    if (!typeInWords) {
        return ParseMessageOptions(words, 1, command, error);
    }
    if (words.size() < 2) {
        error = "'" + words[0] + "' needs a message type";
        return false;
    }
    // The order matters: the type has to be parsed first, because the options start from that
    // type's default length.
    return ParseAnyValue(words[1], "message type", command.msgType, error) &&
           ParseMessageOptions(words, 2, command, error);
}

bool ParseExpectPost(const Words& words, ScriptCommand& command, std::string& error) {
    // Defaults go in first and the optional words overwrite them, so a bare "expect-post TYPE"
    // means one post within 2000 ms.
    command.value = 1;
    command.timeoutMs = kDefaultExpectTimeoutMs;
    if (!ExpectArgs(words, 1, 3, error) ||
        !ParseAnyValue(words[1], "message type", command.msgType, error)) {
        return false;
    }
    for (size_t i = 2; i < words.size(); ++i) {
        std::string key;
        std::string text;
        if (!orvane_tools::SplitKeyValue(words[i], key, text)) {
            // A word without key and value is taken as the count, so count and timeout= may come
            // in either order. If one is given twice, the later one wins.
            if (!ParseRange(words[i], 0, kMaxExpectCount, "count", command.value, error)) {
                return false;
            }
        } else if (key != "timeout") {
            error = "unknown option '" + key + "'";
            return false;
        } else if (!ParseRange(text, 0, kMaxWaitMs, "timeout", command.timeoutMs, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A type that has no row in the message table, or whose row says no bytes are copied, gets a bare
// header.
int32_t DefaultMessageLength(int32_t type) {
    const OrvaneMessageType* row = OrvaneMessageTypeOf(type);
    return row != nullptr && row->bytesCopied > 0 ? row->bytesCopied
                                                  : static_cast<int32_t>(sizeof(MsgHeader));
}

ParseStatus ParseScriptLine(const std::string& line, ScriptCommand& command, std::string& error) {
    const Words words = orvane_tools::SplitWords(line);
    if (words.empty()) {
        return ParseStatus::Blank;
    }
    // Clears what an earlier line left when the caller reuses the object. A blank line returns
    // before this, leaving command and error as they were.
    command = ScriptCommand();
    error.clear();
    const VerbEntry* entry = FindVerb(words[0]);
    if (entry == nullptr) {
        error = "unknown command '" + words[0] + "'";
        return ParseStatus::Error;
    }
    command.verb = entry->verb;
    command.msgType = entry->msgType;
    bool ok = false;
    switch (entry->shape) {
    case Shape::Bare: ok = ExpectArgs(words, 0, 0, error); break;
    case Shape::Message:
    case Shape::MessageOfType:
        ok = ParseDeliver(words, entry->shape == Shape::MessageOfType, command, error);
        break;
    case Shape::Value:
        ok = ExpectArgs(words, 1, 1, error) &&
             ParseAnyValue(words[1], "value", command.value, error);
        break;
    case Shape::OnOff:
        ok = ExpectArgs(words, 1, 1, error);
        if (ok && words[1] != "on" && words[1] != "off") {
            error = "'" + words[0] + "' takes on or off";
            ok = false;
        }
        command.on = ok && words[1] == "on";
        break;
    case Shape::Milliseconds:
        ok = ExpectArgs(words, 1, 1, error) &&
             ParseRange(words[1], 0, kMaxWaitMs, "milliseconds", command.value, error);
        break;
    case Shape::ExpectPost: ok = ParseExpectPost(words, command, error); break;
    case Shape::Text:
        // The text is rebuilt from the split words with one space between them, so the line's
        // original spacing is not kept.
        for (size_t i = 1; i < words.size(); ++i) {
            command.text += (i > 1 ? " " : "") + words[i];
        }
        ok = true;
        break;
    }
    return ok ? ParseStatus::Command : ParseStatus::Error;
}

}  // namespace orvane_host
