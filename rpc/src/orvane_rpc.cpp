// The C API over the session: the checks of the arguments, the defaults of the options, and the
// names of results and types. Nothing throws across it.
#include "orvane_rpc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "Session.h"

struct orvane_rpc_channel {
    orvane::rpc::Session session;
};

namespace {

constexpr size_t kMaxPayload = ORVANE_BUFFER_SIZE - sizeof(MsgHeader);

std::string OrDefault(const char* value, const char* fallback) {
    return value != nullptr ? value : fallback;
}

orvane::rpc::ObjectNames NamesOf(const orvane_rpc_options* options) {
    const orvane_rpc_options none{};
    const orvane_rpc_options& given = options != nullptr ? *options : none;
    const char* prefix = given.prefix != nullptr ? given.prefix : std::getenv("VIPC_PREFIX");
    return {OrDefault(prefix, ""), OrDefault(given.bufferName, ORVANE_SHARED_MEMORY_NAME),
            OrDefault(given.toRpcName, ORVANE_TO_RPC_SEMAPHORE_NAME),
            OrDefault(given.toModuleName, ORVANE_TO_MODULE_SEMAPHORE_NAME)};
}

size_t CopyText(const std::string& text, char* out, size_t size) {
    if (out != nullptr && size > 0) {
        const size_t length = std::min(size - 1, text.size());
        std::memcpy(out, text.data(), length);
        out[length] = '\0';
    }
    return text.size();
}

bool FitsBuffer(const void* payload, size_t payloadSize) {
    return payloadSize <= kMaxPayload && (payload != nullptr || payloadSize == 0);
}

int32_t CommandLength(size_t payloadSize) {
    return static_cast<int32_t>(sizeof(MsgHeader) + payloadSize);
}

// Runs call; the session's only exceptions are running out of memory and the thread
// primitives' own failures.
template <typename Call>
int Guarded(Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return ORVANE_RPC_NO_MEMORY;
    } catch (const std::exception&) {
        return ORVANE_RPC_OS_ERROR;
    }
}

}  // namespace

extern "C" {

int orvane_rpc_open(const orvane_rpc_options* options, orvane_rpc_channel** channel, char* error,
                    size_t errorSize) {
    if (channel == nullptr) {
        CopyText("no place for the channel given", error, errorSize);
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    *channel = nullptr;
    std::string text = "out of memory";
    const int result = Guarded([&] {
        auto opened = std::make_unique<orvane_rpc_channel>();
        const int openResult = opened->session.Open(NamesOf(options), text);
        if (openResult == ORVANE_RPC_OK) {
            *channel = opened.release();
        }
        return openResult;
    });
    if (result != ORVANE_RPC_OK) {
        CopyText(text, error, errorSize);
    }
    return result;
}

void orvane_rpc_close(orvane_rpc_channel* channel) { delete channel; }

int orvane_rpc_send_command(orvane_rpc_channel* channel, int32_t type, const void* payload,
                            size_t payloadSize, int32_t timeoutMs) {
    if (channel == nullptr) {
        return ORVANE_RPC_NOT_OPEN;
    }
    if (OrvaneRpcHandlingOf(type) != ORVANE_POST_TO_CLIENT || !FitsBuffer(payload, payloadSize)) {
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    return Guarded([&] {
        return channel->session.Send(type, CommandLength(payloadSize), payload, payloadSize,
                                     orvane::rpc::Await::HandBack, timeoutMs);
    });
}

int orvane_rpc_send_unchecked(orvane_rpc_channel* channel, int32_t type, int32_t msgLen,
                              const void* payload, size_t payloadSize, int32_t timeoutMs) {
    if (channel == nullptr) {
        return ORVANE_RPC_NOT_OPEN;
    }
    if (!FitsBuffer(payload, payloadSize)) {
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    // Only a client command comes back unposted; a release that finds any other as written is
    // nothing new.
    const orvane::rpc::Await await = OrvaneRpcHandlingOf(type) == ORVANE_POST_TO_CLIENT
                                         ? orvane::rpc::Await::HandBackOrReturn
                                         : orvane::rpc::Await::HandBack;
    return Guarded([&] {
        return channel->session.Send(type, msgLen, payload, payloadSize, await, timeoutMs);
    });
}

int orvane_rpc_send_ds_request(orvane_rpc_channel* channel, const void* payload, size_t payloadSize,
                               int32_t timeoutMs) {
    if (channel == nullptr) {
        return ORVANE_RPC_NOT_OPEN;
    }
    if (!FitsBuffer(payload, payloadSize)) {
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    return Guarded([&] {
        return channel->session.Send(DS_QUALITY_MODE_REQUEST, CommandLength(payloadSize), payload,
                                     payloadSize, orvane::rpc::Await::Nothing, timeoutMs);
    });
}

int orvane_rpc_receive(orvane_rpc_channel* channel, void* message, size_t capacity, size_t* size,
                       int32_t timeoutMs) {
    if (channel == nullptr) {
        return ORVANE_RPC_NOT_OPEN;
    }
    if (size == nullptr || (message == nullptr && capacity > 0)) {
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    return Guarded([&] { return channel->session.Receive(message, capacity, size, timeoutMs); });
}

int orvane_rpc_start_callback(orvane_rpc_channel* channel, orvane_rpc_callback callback,
                              void* user) {
    if (channel == nullptr) {
        return ORVANE_RPC_NOT_OPEN;
    }
    if (callback == nullptr) {
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    return Guarded([&] { return channel->session.StartCallback(callback, user); });
}

int orvane_rpc_stop_callback(orvane_rpc_channel* channel) {
    if (channel == nullptr) {
        return ORVANE_RPC_NOT_OPEN;
    }
    return Guarded([&] { return channel->session.StopCallback(); });
}

int orvane_rpc_is_stop_message(const void* message, size_t size) {
    MsgHeader header;
    if (message == nullptr || size < sizeof header) {
        return 0;
    }
    std::memcpy(&header, message, sizeof header);
    return header.msgType == VMSG_KVT_STOP ? 1 : 0;
}

int orvane_rpc_get_counters(const orvane_rpc_channel* channel, orvane_rpc_counters* counters) {
    if (channel == nullptr) {
        return ORVANE_RPC_NOT_OPEN;
    }
    if (counters == nullptr) {
        return ORVANE_RPC_BAD_ARGUMENT;
    }
    return Guarded([&] {
        *counters = channel->session.Counters();
        return ORVANE_RPC_OK;
    });
}

size_t orvane_rpc_last_error(const orvane_rpc_channel* channel, char* text, size_t size) {
    std::string error;
    if (channel != nullptr) {
        Guarded([&] {
            error = channel->session.LastError();
            return ORVANE_RPC_OK;
        });
    }
    return CopyText(error, text, size);
}

const char* orvane_rpc_result_name(int result) {
    switch (result) {
    case ORVANE_RPC_OK: return "ORVANE_RPC_OK";
    case ORVANE_RPC_TIMEOUT: return "ORVANE_RPC_TIMEOUT";
    case ORVANE_RPC_NOT_OPEN: return "ORVANE_RPC_NOT_OPEN";
    case ORVANE_RPC_BAD_ARGUMENT: return "ORVANE_RPC_BAD_ARGUMENT";
    case ORVANE_RPC_OS_ERROR: return "ORVANE_RPC_OS_ERROR";
    case ORVANE_RPC_REFUSED: return "ORVANE_RPC_REFUSED";
    case ORVANE_RPC_BUSY: return "ORVANE_RPC_BUSY";
    case ORVANE_RPC_TOO_SMALL: return "ORVANE_RPC_TOO_SMALL";
    case ORVANE_RPC_NO_MEMORY: return "ORVANE_RPC_NO_MEMORY";
    case ORVANE_RPC_TORN: return "ORVANE_RPC_TORN";
    case ORVANE_RPC_UNPOSTED: return "ORVANE_RPC_UNPOSTED";
    default: return "unknown result";
    }
}

const char* orvane_rpc_type_name(int32_t type) {
    const OrvaneMessageType* row = OrvaneMessageTypeOf(type);
    return row != nullptr ? row->name : nullptr;
}

}  // extern "C"
