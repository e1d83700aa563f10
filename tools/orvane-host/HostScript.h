// The host simulator's script language: one command per line, parsed into ScriptCommand
// before anything runs, so a typing error never reaches the module half-done.
// The grammar is listed in the simulator's --help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_host {

enum class ScriptVerb {
    Load,          // call VOrvaneServerModuleLoad
    Unload,        // call VOrvaneServerModuleUnload
    Deliver,       // deliver a platform message to the module's callback
    DsResult,      // the result the display-service module answers with
    UiResult,      // what the UI callback returns
    UiCallback,    // set or clear the UI callback in the bridge record
    PostResult,    // what VWriteMsg returns to the module
    Wait,          // sleep
    ExpectPost,    // wait for posts of one type
    ExpectResult,  // compare the last result the module returned
    Echo,          // print a line
};

// Bytes written into a message after its header was filled in, little-endian.
struct FieldWrite {
    int32_t offset = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const FieldWrite& other) const {
        return offset == other.offset && bytes == other.bytes;
    }
};

struct ScriptCommand {
    ScriptVerb verb = ScriptVerb::Echo;
    // Deliver: the message is a heap buffer of bufferLen bytes (never fewer than the header)
    // whose header says msgType and msgLen.
    int32_t msgType = 0;
    int32_t bufferLen = 0;
    int32_t msgLen = 0;
    int32_t srcModuleId = 0;
    int32_t dstModuleId = 0;
    std::vector<FieldWrite> fields;
    // DsResult, UiResult, PostResult, ExpectResult: the value; Wait: milliseconds;
    // ExpectPost: the count of posts (0: none may arrive within the timeout).
    int32_t value = 0;
    int32_t timeoutMs = 0;  // ExpectPost
    bool on = false;        // UiCallback
    std::string text;       // Echo
};

enum class ParseStatus {
    Blank,    // empty line or comment: nothing to run
    Command,  // command holds the parsed line
    Error,    // error says what is wrong
};

ParseStatus ParseScriptLine(const std::string& line, ScriptCommand& command, std::string& error);

// The length a message of this type gets when the script names none: the bytes the module
// reads from it, so that a plain "send 0x308b" is valid.
int32_t DefaultMessageLength(int32_t type);

constexpr int32_t kMaxScriptMessageLen = 1 << 20;  // bounds the heap buffer a script can ask for
constexpr int32_t kDefaultExpectTimeoutMs = 2000;

}  // namespace orvane_host
