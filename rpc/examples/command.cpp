// An RPC side in C++: the channel's callback thread prints the module's messages while the main
// thread sends one command and waits for its hand-back, then for the bridge's stop.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "orvane_rpc.hpp"

int main() {
    constexpr int32_t kWaitMs = 10000;
    constexpr int kTries = 5;
    // Declared before the channel, which stops the callback thread as it closes.
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;

    orvane::RpcChannel channel;
    int result = channel.Open();
    if (result != ORVANE_RPC_OK) {
        std::fprintf(stderr, "Open: %s %s\n", orvane::RpcChannel::ResultName(result),
                     channel.OpenError().c_str());
        return 1;
    }

    result = channel.StartCallback([&](const orvane::RpcChannel::Bytes& message) {
        MsgHeader header;
        std::memcpy(&header, message.data(), sizeof header);
        const char* name = orvane_rpc_type_name(header.msgType);
        std::printf("message %s: %u bytes\n", name != nullptr ? name : "(unnamed)",
                    static_cast<unsigned>(message.size()));
        std::fflush(stdout);
        std::lock_guard<std::mutex> lock(mutex);
        stopped = stopped || orvane::RpcChannel::IsStopMessage(message);
        changed.notify_one();
    });
    if (result != ORVANE_RPC_OK) {
        std::fprintf(stderr, "StartCallback: %s\n", orvane::RpcChannel::ResultName(result));
        return 1;
    }

    // Timed out: the module is not running yet, or one of its messages overwrote the command
    // (the callback gets that message). Torn: a copy overlapped the command. Send it again.
    const orvane::RpcChannel::Bytes payload{'h', 'e', 'l', 'l', 'o'};
    for (int tries = 1;; ++tries) {
        result = channel.SendCommand(0x2D82, payload, kWaitMs);
        if (result == ORVANE_RPC_OK || tries == kTries ||
            (result != ORVANE_RPC_TIMEOUT && result != ORVANE_RPC_TORN)) {
            break;
        }
        std::printf("command 0x2d82: %s, sending again\n", orvane::RpcChannel::ResultName(result));
    }
    if (result != ORVANE_RPC_OK) {
        std::fprintf(stderr, "SendCommand: %s %s\n", orvane::RpcChannel::ResultName(result),
                     channel.LastError().c_str());
        return 1;
    }
    std::printf("command 0x2d82 handed back\n");
    std::fflush(stdout);

    // Until the stop message, or nothing for kWaitMs.
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopped) {
        if (changed.wait_for(lock, std::chrono::milliseconds(kWaitMs)) == std::cv_status::timeout) {
            std::fprintf(stderr, "nothing came for %d ms\n", static_cast<int>(kWaitMs));
            return 1;
        }
    }
    lock.unlock();
    std::printf("the bridge stopped\n");
    channel.StopCallback();
    return 0;  // the channel closes itself
}
