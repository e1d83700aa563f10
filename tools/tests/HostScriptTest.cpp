// The host simulator's script parser: which lines give which command (message length, buffer
// length, header fields, field writes), and which lines are refused before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostScript.h"
#include "OrvaneProtocol.h"

namespace {

using orvane_host::FieldWrite;
using orvane_host::ParseScriptLine;
using orvane_host::ParseStatus;
using orvane_host::ScriptCommand;
using orvane_host::ScriptVerb;

// Runs single script lines through ParseScriptLine and compares the outcome with tables; no
// command is carried out. The builders, from Deliver to UiCallback, make the expected
// ScriptCommand from a default-constructed one, so whatever a builder leaves alone is checked
// against the struct's defaults. Accepted lines are compared field by field in ExpectSame, refused
// lines by their status and a piece of the error text, and blank lines by status alone. Deliver's
// default source 0 and destination MODULE_ORVANE_SERVER are what a line must give when it has no
// src= or dst=.
ScriptCommand Deliver(int32_t type, int32_t bufferLen, int32_t msgLen,
                      std::vector<FieldWrite> fields = {}, int32_t src = 0,
                      int32_t dst = MODULE_ORVANE_SERVER) {
    ScriptCommand command;
    command.verb = ScriptVerb::Deliver;
    command.msgType = type;
    command.bufferLen = bufferLen;
    command.msgLen = msgLen;
    command.srcModuleId = src;
    command.dstModuleId = dst;
    command.fields = std::move(fields);
    return command;
}

// Sets timeoutMs even when the caller gives none, so a verb without a timeout must parse to 0
// there, not to the 2000 that expect-post uses by default.
ScriptCommand Valued(ScriptVerb verb, int32_t value, int32_t timeoutMs = 0) {
    ScriptCommand command;
    command.verb = verb;
    command.value = value;
    command.timeoutMs = timeoutMs;
    return command;
}

ScriptCommand Verb(ScriptVerb verb) { return Valued(verb, 0); }

// The expected number of posts travels in value, the field that other verbs use for their single
// number. The timeout has no default here, so each row spells out the one it expects.
ScriptCommand Expect(int32_t type, int32_t count, int32_t timeoutMs) {
    ScriptCommand command = Valued(ScriptVerb::ExpectPost, count, timeoutMs);
    command.msgType = type;
    return command;
}

// The text is the line's words joined by single spaces: "echo hello   world" must give "hello
// world".
ScriptCommand Echo(const std::string& text) {
    ScriptCommand command = Verb(ScriptVerb::Echo);
    command.text = text;
    return command;
}

ScriptCommand UiCallback(bool on) {
    ScriptCommand command = Verb(ScriptVerb::UiCallback);
    command.on = on;
    return command;
}

// Compares with EXPECT rather than ASSERT, so one failing row reports all the fields that differ.
// A field added to ScriptCommand needs a line here, or no row will check it.
void ExpectSame(const ScriptCommand& actual, const ScriptCommand& expected) {
    // Cast to int so that a mismatch is printed as two readable numbers.
    EXPECT_EQ(static_cast<int>(actual.verb), static_cast<int>(expected.verb));
    EXPECT_EQ(actual.msgType, expected.msgType);
    EXPECT_EQ(actual.bufferLen, expected.bufferLen);
    EXPECT_EQ(actual.msgLen, expected.msgLen);
    EXPECT_EQ(actual.srcModuleId, expected.srcModuleId);
    EXPECT_EQ(actual.dstModuleId, expected.dstModuleId);
    // Vector equality, so the order of the field writes counts as well as their offsets and bytes.
    EXPECT_EQ(actual.fields, expected.fields);
    EXPECT_EQ(actual.value, expected.value);
    EXPECT_EQ(actual.timeoutMs, expected.timeoutMs);
    EXPECT_EQ(actual.on, expected.on);
    EXPECT_EQ(actual.text, expected.text);
}

struct LineCase {
    std::string line;
    ScriptCommand expected;
};

class ScriptLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScriptLines, ParseIntoCommand) {
    ScriptCommand command;
    std::string error;
    // ASSERT ends the test on a refused line, because comparing a command that was not parsed
    // would only add noise; the parser's error is printed instead.
    ASSERT_EQ(ParseScriptLine(GetParam().line, command, error), ParseStatus::Command) << error;
    ExpectSame(command, GetParam().expected);
}

// The value of "result=4" as it lies in the message: a 32-bit 4 with the lowest byte first.
const std::vector<uint8_t> kFour = {4, 0, 0, 0};

// A field write is an offset and its bytes, lowest byte first: u16@30=0xbeef gives {30, {0xef,
// 0xbe}} and u32@24=-2 gives fe ff ff ff at 24. With len=10 the buffer is still 24 bytes while
// msgLen stays 10. An explicit msglen wins for the header even when len follows it: "msglen=-1
// len=30" gives a buffer of 30 and msgLen -1. The last byte of a message may be written, as u8@99
// in a message of 100 shows.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptLines,
    ::testing::Values(
        LineCase{"load", Verb(ScriptVerb::Load)}, LineCase{"unload\r", Verb(ScriptVerb::Unload)},
        LineCase{"  connect   # start the bridge", Deliver(VMSG_PLATFORM_CONNECT, 24, 24)},
        LineCase{"disconnect", Deliver(VMSG_PLATFORM_DISCONNECT, 24, 24)},
        // The fixed-size types get the bytes the module reads from them by default.
        LineCase{"config yuv=1", Deliver(VMSG_KVT_CONFIG, 4140, 4140, {{31, {1}}})},
        LineCase{"send 0x1206 result=4", Deliver(DS_QUALITY_MODE_RESPONSE, 28, 28, {{24, kFour}})},
        LineCase{"send VMSG_UI_OUT_CONFIG_SET", Deliver(VMSG_UI_OUT_CONFIG_SET, 32, 32)},
        LineCase{"send 0x308a", Deliver(VMSG_KVT_NOTIFY, 40, 40)},
        LineCase{"stop", Deliver(VMSG_KVT_STOP, 24, 24)},
        // A short message: the buffer is exactly len long, never shorter than the header.
        LineCase{"send DS_QUALITY_MODE_RESPONSE len=26", Deliver(DS_QUALITY_MODE_RESPONSE, 26, 26)},
        LineCase{"send 0x308c len=10", Deliver(VMSG_KVT_DATA, 24, 10)},
        LineCase{"send 0x308c len=10240", Deliver(VMSG_KVT_DATA, 10240, 10240)},
        // msglen lies in the header only.
        LineCase{"stop msglen=20000", Deliver(VMSG_KVT_STOP, 24, 20000)},
        LineCase{"send 0x308c msglen=-1 len=30", Deliver(VMSG_KVT_DATA, 30, -1)},
        LineCase{"send 0x80000000", Deliver(INT32_MIN, 24, 24)},
        LineCase{"send vmsg_kvt_data len=100 u16@30=0xbeef hex@40=0a0B u8@99=255",
                 Deliver(VMSG_KVT_DATA, 100, 100,
                         {{30, {0xef, 0xbe}}, {40, {0x0a, 0x0b}}, {99, {0xff}}})},
        LineCase{"send 0x2d82 len=28 u32@24=-2",
                 Deliver(0x2d82, 28, 28, {{24, {0xfe, 0xff, 0xff, 0xff}}})},
        LineCase{"send 0x2d82 src=MODULE_DS dst=0", Deliver(0x2d82, 24, 24, {}, MODULE_DS, 0)},
        LineCase{"ds-result 4", Valued(ScriptVerb::DsResult, 4)},
        LineCase{"ui-result -1", Valued(ScriptVerb::UiResult, -1)},
        LineCase{"post-result 1", Valued(ScriptVerb::PostResult, 1)},
        LineCase{"expect-result -10000", Valued(ScriptVerb::ExpectResult, V_FAIL)},
        LineCase{"ui-callback off", UiCallback(false)},
        LineCase{"ui-callback on", UiCallback(true)},
        LineCase{"wait 50", Valued(ScriptVerb::Wait, 50)},
        LineCase{"expect-post 0x1205", Expect(DS_QUALITY_MODE_REQUEST, 1, 2000)},
        LineCase{"expect-post 0x2d82 3 timeout=500", Expect(0x2d82, 3, 500)},
        LineCase{"expect-post VMSG_UI_OUT_CONFIG_SET 0 timeout=300",
                 Expect(VMSG_UI_OUT_CONFIG_SET, 0, 300)},
        LineCase{"echo hello   world", Echo("hello world")}));

struct ErrorCase {
    std::string line;
    std::string errorPart;  // a piece of the message that names the fault
};

class BadScriptLines : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BadScriptLines, AreRefusedWithAReason) {
    ScriptCommand command;
    std::string error;
    ASSERT_EQ(ParseScriptLine(GetParam().line, command, error), ParseStatus::Error);
    // Looks for a substring, so the wording around the given piece can change without breaking the
    // table. What the command holds after a refusal is not checked.
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// The range check counts a field's whole width: u32@21 covers bytes 21 to 24, but a 24-byte
// message ends at byte 23. Likewise result=4 writes bytes 24 to 27, which a message cut to len=26
// does not have. Values are refused rather than truncated, as with 300 for a u8 or 256 for yuv,
// and a hex string with an odd number of digits is refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScriptLines,
    ::testing::Values(
        ErrorCase{"frobnicate", "unknown command"}, ErrorCase{"send", "needs a message type"},
        ErrorCase{"send 0x1ffffffff", "bad message type"},
        ErrorCase{"send 0x2d82 len=-1", "bad len"}, ErrorCase{"send 0x2d82 len=2000000", "bad len"},
        ErrorCase{"send 0x2d82 u32@21=1", "lies past the 24-byte message"},
        ErrorCase{"send 0x1206 len=26 result=4", "lies past the 26-byte message"},
        ErrorCase{"config yuv=256", "bad yuv"},
        ErrorCase{"send 0x2d82 u8@1=300", "bad field value"},
        ErrorCase{"send 0x2d82 x32@1=3", "unknown field width"},
        ErrorCase{"send 0x2d82 u8@5", "needs a value"},
        ErrorCase{"send 0x2d82 hex@0=abc", "bad hex"},
        ErrorCase{"send 0x2d82 bogus", "unexpected word"},
        ErrorCase{"send 0x2d82 foo=1", "unknown option"}, ErrorCase{"load now", "takes 0"},
        ErrorCase{"ds-result", "takes 1"}, ErrorCase{"ui-callback maybe", "on or off"},
        ErrorCase{"wait -1", "bad milliseconds"}, ErrorCase{"expect-post 0x1205 -2", "bad count"},
        ErrorCase{"expect-post 0x1205 delay=5", "unknown option"}));

// Blank is a status of its own, neither Command nor Error, so a caller can skip such lines without
// treating them as failures. The lone "\r" is what an empty line of a file with CRLF endings
// leaves once the "\n" is gone.
TEST(ScriptBlankLines, RunNothing) {
    for (const char* line : {"", "   ", "# only a comment", "\r", "\t# indented comment"}) {
        ScriptCommand command;
        std::string error;
        // The quotes make a line of nothing but whitespace visible in a failure message.
        EXPECT_EQ(ParseScriptLine(line, command, error), ParseStatus::Blank) << '"' << line << '"';
    }
}

}  // namespace
