// The RPC peer's command line (and script lines): defaults that depend on other options,
// option placement, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RpcArgs.h"

namespace {

using orvane_rpc::Expectation;
using orvane_rpc::ParseRpcArgs;
using orvane_rpc::RpcRequest;
using orvane_rpc::RpcVerb;
using Args = std::vector<std::string>;

// Passes argument vectors straight to ParseRpcArgs with a default timeout of 2000 ms, so no
// channel is needed. Parse serves the lines that must be accepted: a refusal is recorded with the
// parser's error, but the request is still returned and the caller's checks go on. Lines that must
// be refused go through the RpcArgsRefused table, which looks for a piece of the error text.
RpcRequest Parse(const Args& args) {
    RpcRequest request;
    std::string error;
    EXPECT_TRUE(ParseRpcArgs(args, 2000, request, error)) << error;
    return request;
}

// waitMs follows the final timeout, not the default passed in: with --timeout-ms 500 and no
// --wait-ms it becomes 500.
TEST(RpcArgs, SendWaitsForTheTimeoutUnlessToldOtherwise) {
    const RpcRequest plain = Parse({"send", "0x2d82"});
    EXPECT_EQ(plain.verb, RpcVerb::Send);
    EXPECT_EQ(plain.msgType, 0x2d82);
    EXPECT_EQ(plain.msgLen, 24);
    EXPECT_EQ(plain.waitMs, 2000);
    EXPECT_EQ(plain.expect, Expectation::HandBack);

    // --timeout-ms before the command word counts as well.
    EXPECT_EQ(Parse({"--timeout-ms", "500", "send", "0x2d82"}).waitMs, 500);
    // An explicit --wait-ms wins over the timeout and leaves timeoutMs itself at 500.
    const RpcRequest both = Parse({"send", "0x2d82", "--timeout-ms", "500", "--wait-ms", "100"});
    EXPECT_EQ(both.waitMs, 100);
    EXPECT_EQ(both.timeoutMs, 500);
}

TEST(RpcArgs, MsgLenCountsThePayloadUnlessGiven) {
    const RpcRequest withPayload = Parse({"send", "0x3084", "--payload", "0102ff"});
    EXPECT_EQ(withPayload.payload, (std::vector<uint8_t>{1, 2, 0xff}));
    // 24 header bytes plus the 3 payload bytes.
    EXPECT_EQ(withPayload.msgLen, 27);
    // Any length may be written, so that the module's refusal of it can be tried.
    EXPECT_EQ(Parse({"send", "0x3084", "--payload", "01", "--len", "10241"}).msgLen, 10241);
    // The word after --len is taken as its value even though it starts with a dash.
    EXPECT_EQ(Parse({"send", "0x3084", "--len", "-1"}).msgLen, -1);
}

TEST(RpcArgs, CommandsAndTheirDefaults) {
    EXPECT_EQ(Parse({"send", "DS_QUALITY_MODE_REQUEST", "--expect", "none"}).expect,
              Expectation::None);
    EXPECT_EQ(Parse({"listen"}).count, 1);
    // Zero is a valid count for listen, where it means until a wait times out; ping refuses it, as
    // the table below shows.
    EXPECT_EQ(Parse({"listen", "--count", "0"}).count, 0);

    const RpcRequest ping = Parse({"ping"});
    EXPECT_EQ(ping.count, orvane_rpc::kDefaultPingCount);
    EXPECT_EQ(ping.msgType, 0x2d82);
    const RpcRequest tuned =
        Parse({"ping", "--count", "5", "--type", "0x3084", "--warmup", "2", "--csv", "a.csv"});
    EXPECT_EQ(tuned.count, 5);
    EXPECT_EQ(tuned.msgType, 0x3084);
    EXPECT_EQ(tuned.warmup, 2);
    EXPECT_EQ(tuned.path, "a.csv");

    // FILE is optional: without it the line is still accepted and path stays empty.
    EXPECT_EQ(Parse({"script"}).path, "");
    EXPECT_EQ(Parse({"script", "lines.txt"}).path, "lines.txt");
    // The help lists wait and echo as script lines only, but they go through this same parser.
    EXPECT_EQ(Parse({"wait", "20"}).waitMs, 20);
    EXPECT_EQ(Parse({"echo", "a", "--b"}).text, "a --b");  // echo's words are text, not options
    // Help wins over the missing TYPE, which would otherwise be refused as a wrong number of
    // operands.
    EXPECT_EQ(Parse({"send", "--help"}).verb, RpcVerb::Help);
}

struct BadArgs {
    Args args;
    std::string errorPart;
};

class RpcArgsRefused : public ::testing::TestWithParam<BadArgs> {};

TEST_P(RpcArgsRefused, WithAReason) {
    RpcRequest request;
    std::string error;
    ASSERT_FALSE(ParseRpcArgs(GetParam().args, 2000, request, error));
    // Only this piece of the message has to match, so the rest can be reworded freely.
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// An option that belongs to another command is refused just like an unknown one: listen takes no
// --len, although send does. In the payload row two hex digits make one byte, so the string stands
// for 10217 bytes; 24 + 10217 = 10241, one more than the buffer holds, which puts the limit at
// 10216.
INSTANTIATE_TEST_SUITE_P(
    Table, RpcArgsRefused,
    ::testing::Values(BadArgs{{}, "no command"}, BadArgs{{"frob"}, "unknown command"},
                      BadArgs{{"send"}, "wrong number of operands"},
                      BadArgs{{"send", "0x2d82", "extra"}, "wrong number of operands"},
                      BadArgs{{"send", "nope"}, "bad message type"},
                      BadArgs{{"listen", "--len", "5"}, "takes no option --len"},
                      BadArgs{{"send", "0x2d82", "--len"}, "needs a value"},
                      BadArgs{{"send", "0x2d82", "--frob", "1"}, "takes no option --frob"},
                      BadArgs{{"ping", "--count", "0"}, "bad value"},
                      BadArgs{{"send", "0x2d82", "--wait-ms", "-5"}, "bad value"},
                      BadArgs{{"send", "0x2d82", "--payload", "xyz"}, "bad --payload"},
                      // 10217 payload bytes do not fit behind the header in the 10240-byte buffer.
                      BadArgs{{"send", "0x2d82", "--payload", std::string(2 * 10217, 'a')},
                              "at most 10216"},
                      BadArgs{{"send", "0x2d82", "--expect", "maybe"}, "hand-back or none"}));

}  // namespace
