// The fixture of the library's tests against the real module: a channel of the test's own
// (VIPC_PREFIX), the built module loaded by path with the real stand-ins, and the library playing
// the RPC side in the test's process. Members end in reverse: the library closes, the host stops
// the bridge and unloads the module, then the channel removes the objects.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "BridgeTest.h"
#include "TestMessages.h"
#include "orvane_rpc.hpp"

namespace rpc_tests {

using integration::Bytes;
using integration::kWaitMs;  // the longest wait for any one step: against hangs only

// How long a step waits for what must not come.
constexpr int32_t kQuietMs = 200;

// The bridge test's channel and host, with the library's channel after them.
class RpcTest : public integration::BridgeTest {
protected:
    void OpenRpc() { ASSERT_EQ(m_rpc.Open(), ORVANE_RPC_OK) << m_rpc.OpenError(); }
    void Connect() { ASSERT_EQ(m_host.Connect(), V_OK); }
    void ConnectAndOpen() {
        Connect();
        OpenRpc();
    }

    // Delivers a platform message of type and returns it as the module left it.
    Bytes Deliver(int32_t type, int32_t length, uint8_t salt) {
        Bytes message = integration::PlatformMessage(type, length, length, salt);
        EXPECT_EQ(m_host.Deliver(message), V_OK);
        return message;
    }

    // The next message, which must come.
    Bytes Received() {
        int result = ORVANE_RPC_OK;
        const std::optional<Bytes> message = m_rpc.Receive(kWaitMs, &result);
        EXPECT_TRUE(message) << orvane::RpcChannel::ResultName(result);
        return message.value_or(Bytes());
    }

    orvane::RpcChannel m_rpc;
};

// What orvane_rpc_open answered for the objects under prefix; the channel is closed at once.
struct OpenOutcome {
    int result;
    std::string error;
};
inline OpenOutcome OpenUnder(const std::string& prefix) {
    const orvane_rpc_options options{prefix.c_str(), nullptr, nullptr, nullptr};
    orvane_rpc_channel* channel = nullptr;
    char error[512] = "";
    const int result = orvane_rpc_open(&options, &channel, error, sizeof error);
    orvane_rpc_close(channel);
    return {result, error};
}

// The first count bytes of message: what the RPC side receives of a copy of count bytes.
inline Bytes Leading(const Bytes& message, size_t count) {
    return Bytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(count));
}

// A test's name made of text: every character that may not stand in one becomes '_'.
inline std::string TestName(const char* text) {
    std::string name = text;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// A payload whose bytes follow from its size and salt.
inline Bytes Payload(size_t size, uint8_t salt) {
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<uint8_t>(salt + i * 31);
    }
    return payload;
}

}  // namespace rpc_tests
