// The host simulator: gives the loaded module a context record and a UI bridge record, runs
// script commands against it, and plays the two modules the bridge posts to (the Orvane client,
// which only records, and the display service, which answers quality-mode requests).
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "DeliveryThread.h"
#include "HostRecords.h"
#include "HostScript.h"
#include "LoadedModule.h"
#include "PostLog.h"
#include "Sinks.h"
#include "Transcript.h"

struct MsgHeader;

namespace orvane_host {

// orvane-host's exit codes, one per cause, as its --help lists them.
enum HostExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,
    kExitScript = 2,          // the script cannot be read or has a bad line
    kExitLibraryLoad = 3,     // the module library is missing or cannot be loaded
    kExitNoLoadSymbol = 4,    // VOrvaneServerModuleLoad is not exported
    kExitNoUnloadSymbol = 5,  // VOrvaneServerModuleUnload is not exported
    kExitLoadFailed = 6,      // VOrvaneServerModuleLoad returned non-zero
    kExitNoMsgCallback = 7,   // no message callback registered (after load, or before it)
    kExitExpectation = 8,     // an expect-post or expect-result did not hold
};

class HostSimulator {
public:
    // Installs the VWriteMsg sink; module is the opened library, whose entry points the script's
    // load and unload call.
    HostSimulator(const orvane_hostlib::LoadedModule& module, Transcript& transcript);
    // Removes the sink. The module library must be closed before: its teardown may still post.
    ~HostSimulator();

    // Runs one command; kExitOk to go on, else the exit code that ends the run.
    int Run(const ScriptCommand& command);
    // Ends the display-service thread after it has answered what it was asked; call before
    // closing the module library, so no answer is delivered into an unloaded module.
    void StopDeliveries();

    HostSimulator(const HostSimulator&) = delete;
    HostSimulator& operator=(const HostSimulator&) = delete;

private:
    static int32_t OnUiCallback(ModuleContext* ctx, MsgHeader* msg);
    static int32_t OnPost(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags);
    int32_t ReceivePost(const MsgHeader& msg, int32_t flags);
    void AnswerQualityRequest(int32_t result);

    int RunLoad();
    int RunUnload();
    int RunDeliver(const ScriptCommand& command);
    int RunExpectPost(const ScriptCommand& command);
    int RunExpectResult(const ScriptCommand& command);
    int MissingCallback();

    const orvane_hostlib::LoadedModule& m_module;
    Transcript& m_transcript;
    // The context record, with the way back to this object behind it for the UI callback.
    orvane_hostlib::HostRecords m_records;
    // Copied from the record after load: the display-service thread delivers through it.
    std::atomic<MsgCallback> m_callback{nullptr};
    std::atomic<int32_t> m_uiResult{0};
    std::atomic<int32_t> m_dsResult{0};
    std::atomic<int32_t> m_postResult{0};
    int32_t m_lastResult = 0;  // of the last call into the module from the script
    // Held exclusively while a start or stop is delivered, shared by every other delivery: the
    // platform promises the module that a start or stop never overlaps another host thread
    // inside it, and the display-service thread delivers while the script does.
    std::shared_mutex m_startStop;
    PostLog m_posts;
    orvane_hostlib::ScopedPostSink m_postSink;
    orvane_hostlib::DeliveryThread m_dsThread;  // last: its tasks use the members above
};

}  // namespace orvane_host
