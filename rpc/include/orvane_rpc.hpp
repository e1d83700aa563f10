// A thin C++17 wrapper over the C API of orvane_rpc.h: a channel that closes itself, messages as
// byte vectors, the callback as a std::function. Results stay the C API's plain ints, and what
// orvane_rpc.h says of threads and of an absent, stopped or restarted module holds here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvane_rpc.h"

namespace orvane {

class RpcChannel {
public:
    using Bytes = std::vector<uint8_t>;
    // Runs on the channel's callback thread. It must not throw: that ends the program.
    using Callback = std::function<void(const Bytes& message)>;

    // Unset fields take the C API's defaults.
    struct Options {
        std::optional<std::string> prefix;
        std::optional<std::string> bufferName;
        std::optional<std::string> toRpcName;
        std::optional<std::string> toModuleName;
    };

    RpcChannel() = default;  // not open
    ~RpcChannel() { Close(); }

    // Opens the objects (closing what was open first). On failure the channel is not open and
    // OpenError() names the object and why.
    int Open(const Options& options = {}) {
        Close();
        const orvane_rpc_options given{Text(options.prefix), Text(options.bufferName),
                                       Text(options.toRpcName), Text(options.toModuleName)};
        char error[512] = "";
        orvane_rpc_channel* channel = nullptr;
        const int result = orvane_rpc_open(&given, &channel, error, sizeof error);
        m_channel.reset(channel);
        m_openError = error;
        return result;
    }
    // Stops the callback thread and closes the objects.
    void Close() {
        m_channel.reset();
        m_callback.reset();
    }
    bool IsOpen() const { return m_channel != nullptr; }
    // The C API's channel, for calls of its own; null while not open.
    orvane_rpc_channel* Get() const { return m_channel.get(); }
    const std::string& OpenError() const { return m_openError; }

    int SendCommand(int32_t type, const Bytes& payload, int32_t timeoutMs) {
        return orvane_rpc_send_command(m_channel.get(), type, payload.data(), payload.size(),
                                       timeoutMs);
    }
    int SendUnchecked(int32_t type, int32_t msgLen, const Bytes& payload, int32_t timeoutMs) {
        return orvane_rpc_send_unchecked(m_channel.get(), type, msgLen, payload.data(),
                                         payload.size(), timeoutMs);
    }
    int SendDsRequest(const Bytes& payload, int32_t timeoutMs) {
        return orvane_rpc_send_ds_request(m_channel.get(), payload.data(), payload.size(),
                                          timeoutMs);
    }

    // The module's next message; nothing after timeoutMs or on a failure, told in *result.
    std::optional<Bytes> Receive(int32_t timeoutMs, int* result = nullptr) {
        Bytes message(ORVANE_BUFFER_SIZE);
        size_t size = 0;
        const int received =
            orvane_rpc_receive(m_channel.get(), message.data(), message.size(), &size, timeoutMs);
        if (result != nullptr) {
            *result = received;
        }
        if (received != ORVANE_RPC_OK) {
            return std::nullopt;
        }
        message.resize(size);
        return message;
    }

    int StartCallback(Callback callback) {
        if (m_channel == nullptr) {
            return ORVANE_RPC_NOT_OPEN;
        }
        auto held = std::make_unique<Callback>(std::move(callback));
        const int result = orvane_rpc_start_callback(m_channel.get(), &Trampoline, held.get());
        if (result == ORVANE_RPC_OK) {
            m_callback = std::move(held);
        }
        return result;
    }
    int StopCallback() { return orvane_rpc_stop_callback(m_channel.get()); }

    orvane_rpc_counters Counters() const {
        orvane_rpc_counters counters{};
        orvane_rpc_get_counters(m_channel.get(), &counters);
        return counters;
    }
    std::string LastError() const {
        std::string text(orvane_rpc_last_error(m_channel.get(), nullptr, 0), '\0');
        orvane_rpc_last_error(m_channel.get(), text.data(), text.size() + 1);
        return text;
    }

    static bool IsStopMessage(const Bytes& message) {
        return orvane_rpc_is_stop_message(message.data(), message.size()) != 0;
    }
    static const char* ResultName(int result) { return orvane_rpc_result_name(result); }

    RpcChannel(RpcChannel&&) = default;
    RpcChannel& operator=(RpcChannel&& other) {
        Close();
        m_callback = std::move(other.m_callback);
        m_channel = std::move(other.m_channel);
        m_openError = std::move(other.m_openError);
        return *this;
    }

private:
    struct Closer {
        void operator()(orvane_rpc_channel* channel) const { orvane_rpc_close(channel); }
    };

    static const char* Text(const std::optional<std::string>& value) {
        return value ? value->c_str() : nullptr;
    }
    static void Trampoline(void* user, const void* message, size_t size) noexcept {
        const auto* bytes = static_cast<const uint8_t*>(message);
        (*static_cast<Callback*>(user))(Bytes(bytes, bytes + size));
    }

    // The channel's thread calls the callback until the channel closes: declared first, so it
    // is destroyed last.
    std::unique_ptr<Callback> m_callback;
    std::unique_ptr<orvane_rpc_channel, Closer> m_channel;
    std::string m_openError;
};

}  // namespace orvane
