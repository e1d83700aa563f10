// Runs script commands against the loaded module and answers for the host: the UI callback,
// the VWriteMsg sink with the two modules behind it, and the display service's replies, which
// go back into the module from a host thread of their own.
#include "HostSimulator.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "MsgNames.h"
#include "OrvaneProtocol.h"
#include "PlatformMessage.h"

namespace orvane_host {
namespace {

using orvane_hostlib::BuildMessage;
using orvane_hostlib::HeaderIn;
using orvane_hostlib::MessageHeader;
using orvane_tools::DescribeModule;
using orvane_tools::DescribeType;

// Plays the host around a loaded module. The script's thread enters through Run, which either
// changes an answer the host will give or calls into the module, and the module calls back through
// OnUiCallback and OnPost. An accepted quality-mode request is queued from the post sink to the
// display-service thread, which delivers the answer through the same module callback that script
// messages use. m_startStop orders these two delivering threads, and atomics carry the callback
// and the chosen answers between threads. A script has to load successfully before it can deliver.
constexpr const char* kHost = "host";
constexpr const char* kUi = "ui";
constexpr const char* kClientModule = "client-module";
constexpr const char* kDsModule = "ds-module";
constexpr const char* kPlatform = "platform";

std::string Number(int32_t value) { return std::to_string(value); }

// Names the types that RunDeliver sends with no other delivery running. VMSG_KVT_CONFIG is not
// among them, so a config may overlap an answer from the display-service thread.
bool StartsOrStops(int32_t type) {
    return type == VMSG_PLATFORM_CONNECT || type == VMSG_PLATFORM_DISCONNECT ||
           type == VMSG_KVT_STOP;
}

}  // namespace

// The sink is installed in the body, when the members a post would use are already built. Both the
// records and the sink keep this object's address, so it must not move while they are in use.
HostSimulator::HostSimulator(const orvane_hostlib::LoadedModule& module, Transcript& transcript)
    : m_module(module), m_transcript(transcript), m_records(this, &HostSimulator::OnUiCallback) {
    m_postSink.Set(&HostSimulator::OnPost, this);
}

// The delivery thread stops first, while the sink is still in place, because an answer it is
// delivering can make the module post again.
HostSimulator::~HostSimulator() {
    StopDeliveries();
    m_postSink.Clear();
}

// Can run twice, once from the owner before the library is closed and again from the destructor,
// so stopping a stopped thread has to be harmless.
void HostSimulator::StopDeliveries() { m_dsThread.Stop(); }

int HostSimulator::Run(const ScriptCommand& command) {
    switch (command.verb) {
    case ScriptVerb::Load: return RunLoad();
    case ScriptVerb::Unload: return RunUnload();
    case ScriptVerb::Deliver: return RunDeliver(command);
    case ScriptVerb::ExpectPost: return RunExpectPost(command);
    case ScriptVerb::ExpectResult: return RunExpectResult(command);
    case ScriptVerb::DsResult:
        // Applies to requests received from now on; an answer already queued keeps the result it
        // was queued with.
        m_dsResult = command.value;
        m_transcript.Event(kDsModule, "will answer with result " + Number(command.value));
        return kExitOk;
    case ScriptVerb::UiResult:
        m_uiResult = command.value;
        m_transcript.Event(kUi, "will return " + Number(command.value));
        return kExitOk;
    case ScriptVerb::PostResult:
        m_postResult = command.value;
        m_transcript.Event(kPlatform, "VWriteMsg will return " + Number(command.value));
        return kExitOk;
    case ScriptVerb::UiCallback:
        m_records.SetUiCallback(command.on ? &HostSimulator::OnUiCallback : nullptr);
        m_transcript.Event(kHost, command.on ? "UI callback set" : "UI callback cleared");
        return kExitOk;
    case ScriptVerb::Wait:
        // Blocks the script's thread alone; posts and display-service answers carry on meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(command.value));
        return kExitOk;
    case ScriptVerb::Echo: m_transcript.Always(kHost, command.text); return kExitOk;
    }
    // Reached only by a verb value that has no case above.
    return kExitScript;
}

int HostSimulator::RunLoad() {
    // Stored before it is judged, so that the last result is up to date on the failure path too.
    m_lastResult = m_module.Load(m_records.Context());
    m_transcript.Event(kHost,
                       std::string(VORVANE_LOAD_SYMBOL) + " -> result " + Number(m_lastResult));
    if (m_lastResult != V_OK) {
        m_transcript.Always(kHost, "load failed: " VORVANE_LOAD_SYMBOL " returned " +
                                       Number(m_lastResult));
        return kExitLoadFailed;
    }
    // Loading is what fills in msgCallback, so it is read afterwards. When loading fails or
    // registers nothing, m_callback is left as it was.
    const MsgCallback callback = m_records.Context().msgCallback;
    if (callback == nullptr) {
        m_transcript.Always(kHost, "load failed: no msgCallback registered in the context record");
        return kExitNoMsgCallback;
    }
    m_callback = callback;
    return kExitOk;
}

int HostSimulator::RunUnload() {
    // The result does not end the run whatever it is; a script that cares follows with
    // expect-result.
    m_lastResult = m_module.Unload(m_records.Context());
    m_transcript.Event(kHost,
                       std::string(VORVANE_UNLOAD_SYMBOL) + " -> result " + Number(m_lastResult));
    return kExitOk;
}

int HostSimulator::MissingCallback() {
    m_transcript.Always(kHost, "no msgCallback registered: the script must 'load' first");
    return kExitNoMsgCallback;
}

int HostSimulator::RunDeliver(const ScriptCommand& command) {
    // The atomic is read once, so the pointer tested is the one called.
    const MsgCallback callback = m_callback;
    if (callback == nullptr) {
        return MissingCallback();
    }
    std::vector<uint8_t> buffer =
        BuildMessage(MessageHeader(command.msgType, command.msgLen, command.srcModuleId,
                                   command.dstModuleId),
                     static_cast<size_t>(command.bufferLen));
    // Fields go in after the header and in script order, so they can overwrite header bytes, and
    // the later of two overlapping writes wins. The parser has already checked that each one fits
    // bufferLen.
    for (const FieldWrite& field : command.fields) {
        std::memcpy(buffer.data() + field.offset, field.bytes.data(), field.bytes.size());
    }
    std::string line = "deliver " + DescribeType(command.msgType) + ", msgLen " +
                       Number(command.msgLen);
    // With len=200 msglen=300 the line reads "msgLen 300 (in a 200-byte buffer)", which shows that
    // the mismatch comes from the script.
    if (command.bufferLen != command.msgLen) {
        line += " (in a " + Number(command.bufferLen) + "-byte buffer)";
    }
    m_transcript.Event(kHost, line);
    // Both locks start out unlocked so that exactly one is taken below and then held until the
    // method returns, past the callback. A disconnect thus waits for a display-service answer in
    // progress and holds back the next one. OnPost and OnUiCallback do not take m_startStop, so a
    // post made during a stop does not wait for it.
    std::unique_lock<std::shared_mutex> alone(m_startStop, std::defer_lock);
    std::shared_lock<std::shared_mutex> alongside(m_startStop, std::defer_lock);
    if (StartsOrStops(command.msgType)) {
        alone.lock();
    } else {
        alongside.lock();
    }
    m_lastResult = callback(&m_records.Context(), HeaderIn(buffer));
    m_transcript.Event(kHost, "-> result " + Number(m_lastResult));
    return kExitOk;
}

int HostSimulator::RunExpectPost(const ScriptCommand& command) {
    int32_t seen = 0;
    const std::string what = DescribeType(command.msgType);
    // On failure seen is the number found and those posts stay available to a later expect-post.
    // Asking for 2 within 500 ms when one has arrived prints "1 of 2 post(s)".
    if (m_posts.Expect(command.msgType, command.value, command.timeoutMs, seen)) {
        m_transcript.Event(kHost, command.value == 0 ? "expect-post: no " + what + " within " +
                                                           Number(command.timeoutMs) + " ms, ok"
                                                     : "expect-post: " + Number(command.value) +
                                                           " x " + what + ", ok");
        return kExitOk;
    }
    m_transcript.Always(kHost, command.value == 0
                                   ? "expect-post failed: " + Number(seen) + " post(s) of " + what +
                                         " arrived, none expected"
                                   : "expect-post failed: " + Number(seen) + " of " +
                                         Number(command.value) + " post(s) of " + what +
                                         " within " + Number(command.timeoutMs) + " ms");
    return kExitExpectation;
}

int HostSimulator::RunExpectResult(const ScriptCommand& command) {
    // Compares with the latest load, unload or deliver of the script, or with the initial 0 if
    // there was none. Results of display-service answers do not count.
    if (m_lastResult == command.value) {
        m_transcript.Event(kHost, "expect-result " + Number(command.value) + ": ok");
        return kExitOk;
    }
    m_transcript.Always(kHost, "expect-result failed: the last result was " + Number(m_lastResult) +
                                   ", expected " + Number(command.value));
    return kExitExpectation;
}

int32_t HostSimulator::OnUiCallback(ModuleContext* ctx, MsgHeader* msg) {
    if (ctx == nullptr || msg == nullptr) {
        return V_FAIL;  // the module checks both before it calls; nothing to print from
    }
    // The module calls a plain function pointer that carries no object, so the simulator is found
    // again through the context record.
    HostSimulator& self = *static_cast<HostSimulator*>(orvane_hostlib::HostRecords::OwnerOf(ctx));
    const int32_t result = self.m_uiResult;
    self.m_transcript.Event(kUi, "received " + DescribeType(msg->msgType) + ", msgLen " +
                                     Number(msg->msgLen) + " -> returns " + Number(result));
    return result;
}

int32_t HostSimulator::OnPost(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
    HostSimulator& self = *static_cast<HostSimulator*>(user);
    // The context must be the very record this host handed out, compared by address; another
    // record with equal contents is refused. A refused call is neither logged as a post nor
    // counted.
    if (ctx != &self.m_records.Context() || msg == nullptr) {
        self.m_transcript.Always(kPlatform,
                                 "VWriteMsg called without this host's context or "
                                 "without a message: refused");
        return V_FAIL;
    }
    return self.ReceivePost(*msg, flags);
}

// Runs on the poster's thread: the module's worker for commands, a host thread for the
// display service's reply that the module passes on.
int32_t HostSimulator::ReceivePost(const MsgHeader& msg, int32_t flags) {
    // Read once, so the printed result, the decision to answer and the returned value agree even
    // if the script runs post-result meanwhile.
    const int32_t result = m_postResult;
    std::string line = "received " + DescribeType(msg.msgType) + " from " +
                       DescribeModule(msg.srcModuleId) + " to " + DescribeModule(msg.dstModuleId) +
                       ", msgLen " + Number(msg.msgLen);
    // The result field is read only when msgLen says the message is long enough to contain it.
    if (msg.msgType == DS_QUALITY_MODE_RESPONSE &&
        msg.msgLen >= static_cast<int32_t>(sizeof(DsQualityModeResponse))) {
        int32_t status = 0;
        std::memcpy(&status,
                    reinterpret_cast<const uint8_t*>(&msg) +
                        offsetof(DsQualityModeResponse, result),
                    sizeof status);
        line += ", result " + Number(status);
    }
    if (flags != 0) {
        line += ", flags " + Number(flags);
    }
    if (result != V_OK) {
        line += " (VWriteMsg returns " + Number(result) + ")";
    }
    const char* speaker = msg.dstModuleId == MODULE_ORVANE_CLIENT ? kClientModule
                          : msg.dstModuleId == MODULE_DS          ? kDsModule
                                                                  : kPlatform;
    // The line is written before the post is counted, so that "received" appears ahead of the "ok"
    // of an expect-post waiting for it. Posts that VWriteMsg reports as failed are counted too.
    m_transcript.Event(speaker, line);
    m_posts.Record(msg.msgType);
    // A request that was refused gets no answer. The answer is queued because this runs on the
    // poster's thread, inside the module's own VWriteMsg call, and delivering here would re-enter
    // the module. The result is copied now, so a later ds-result does not change it.
    if (result == V_OK && msg.dstModuleId == MODULE_DS && msg.msgType == DS_QUALITY_MODE_REQUEST) {
        const int32_t answer = m_dsResult;
        m_dsThread.Queue([this, answer] { AnswerQualityRequest(answer); });
    }
    return result;
}

void HostSimulator::AnswerQualityRequest(int32_t result) {
    const MsgCallback callback = m_callback;
    if (callback == nullptr) {
        return;  // a request reaches the sink only from a loaded module
    }
    const int32_t length = static_cast<int32_t>(sizeof(DsQualityModeResponse));
    std::vector<uint8_t> buffer = BuildMessage(
        MessageHeader(DS_QUALITY_MODE_RESPONSE, length, MODULE_DS), static_cast<size_t>(length));
    std::memcpy(buffer.data() + offsetof(DsQualityModeResponse, result), &result, sizeof result);
    m_transcript.Event(kDsModule, "answer " + DescribeType(DS_QUALITY_MODE_RESPONSE) + ", result " +
                                      Number(result));
    // Waits while the script delivers a start or stop, but can run beside its other messages.
    std::shared_lock<std::shared_mutex> alongside(m_startStop);
    // Kept in a local because m_lastResult belongs to the script's thread and its expect-result.
    const int32_t moduleResult = callback(&m_records.Context(), HeaderIn(buffer));
    m_transcript.Event(kDsModule, "-> result " + Number(moduleResult));
}

}  // namespace orvane_host
