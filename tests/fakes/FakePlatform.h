// Control panel of the in-memory fake platform that the unit tests link instead of the real
// stand-ins: it inspects what the module did (objects, posts, log records, ini reads), plays the
// RPC side, and plans faults for any platform call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"

namespace fake {

// Forgets everything: named objects, faults, the call journal, records, sinks, the hook, the ini
// value and the counters. Objects still alive keep working on what they had opened, apart from
// the new state: their later closes no longer change any count.
void Reset();

// Forgets the records and the plans only: the call journal and its numbering, fault plans and
// what they failed, posts, log records, ini reads and release counts. Named objects and their
// counts, the sinks, the hook and the settings stay, so a harness that keeps the module running
// from one run to the next can start each run afresh without losing track of what is open.
void ClearRecords();

// Waits until condition() holds, re-checking whenever a platform call or test helper changes the
// fake, and every 20 ms. False when timeoutMs passed first. condition may call the helpers below.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// ---- Faults ----------------------------------------------------------------------------------

// Every platform call the fake can fail. Destructors and Opened() cannot fail and are not calls.
enum class Op {
    ShmOpen,
    ShmData,          // a fault makes Data() return null
    ShmClose,         // a failed close leaves the mapping as it was
    SemaphoreCreate,  // MakeSemaphoreObject(); a fault makes it return empty
    SemOpen,
    SemAcquire,    // both overloads; a fault returns at once, taking nothing
    SemRelease,    // a fault adds no count
    SemClose,      // a failed close leaves the semaphore open
    WriteMsg,      // a fault returns its result without calling the sink
    IniGetInt,     // a fault returns the caller's default, as for a missing file
    ThreadCreate,  // StartWorkerThread(); a fault makes it return empty
};
const char* OpName(Op op);

enum class Repeat {
    Once,        // only the nth matching call fails
    FromThenOn,  // the nth and every later matching call fail
};

// Fails the nth call of op (counted from now) on the object named name; "" matches any name.
// Names: the name the shared-memory or semaphore object has open ("" while it has none), the
// key for IniGetInt, "" for the rest. result is what the call returns where it returns a code.
// Several plans may be armed at once; each counts its own matching calls.
void FailOp(Op op, const std::string& name, int nth = 1, Repeat repeat = Repeat::Once,
            int32_t result = -1);

// Which calls FailCallNumber numbers.
enum class CallScope {
    AnyThread,
    // Only calls on the thread that armed the plan: keeps the numbering exact while a worker
    // thread makes calls of its own at its own pace.
    ThisThread,
};
// Fails the nth platform call (counted from now, once), whatever its operation: the SQLite-style
// loop runs a scenario for n = 1, 2, ... until InjectedCall() stays empty.
void FailCallNumber(int n, CallScope scope = CallScope::AnyThread, int32_t result = -1);
void ClearFaults();

// One platform call as the journal keeps it.
struct Call {
    int number = 0;  // 1 for the first call since Reset
    Op op = Op::ShmOpen;
    std::string name;
    const void* object = nullptr;  // the VShareMemory / VSystemSemaphore / message / server
    std::thread::id thread;
    bool failed = false;  // a planned fault made it fail
};
// "#3 SemOpen \"FROM_PLUGIN_TO_RPC\" (failed)", for failure messages.
std::string Describe(const Call& call);

int CallCount();
// The first 10000 calls since Reset, in order (the count goes on beyond).
std::vector<Call> Calls();
// The call that FailCallNumber failed, once it has come.
std::optional<Call> InjectedCall();
// How many calls planned faults of either kind have failed.
int FaultsInjected();

// ---- Shared memory and semaphores --------------------------------------------------------------

// The bytes of the named region, or null when no Open created it yet. Stays valid until Reset
// and as long as some object maps it.
uint8_t* SharedMemory(const std::string& name);
int32_t SharedMemorySize(const std::string& name);  // 0 when missing
// Makes a zeroed region of size bytes if missing (to fill it before the module opens it); null
// for a size below 1.
uint8_t* CreateSharedMemory(const std::string& name, int32_t size);

// The test's own hand on a named semaphore (created if missing), playing the RPC side: neither
// is a platform call, so neither is counted, journaled, failed, or added to ReleaseCount.
void Release(const std::string& name);
// True when a release was taken within timeoutMs.
bool Acquire(const std::string& name, int timeoutMs);

int64_t SemaphoreCount(const std::string& name);  // -1 when no such semaphore
int SemaphoreWaiters(const std::string& name);    // threads blocked in Acquire on it
// Successful VSystemSemaphore::Release calls on the name since Reset or ClearRecords.
int ReleaseCount(const std::string& name);

// Leak counts since Reset.
int OpenMappings();    // VShareMemory objects open
int OpenSemaphores();  // VSystemSemaphore objects open
// VSystemSemaphore objects alive that the fake has seen (made by MakeSemaphoreObject or opened).
int LiveSemaphoreObjects();
int RunningWorkerThreads();  // started by StartWorkerThread, EchoLoop not yet returned

// ---- VWriteMsg ---------------------------------------------------------------------------------

struct PostedMessage {
    ModuleContext* ctx = nullptr;
    MsgHeader* msg = nullptr;
    MsgHeader header{};  // as it was when VWriteMsg was called; zero for a null msg
    int32_t flags = 0;
    int32_t result = 0;
    std::thread::id thread;
};
// Every VWriteMsg call, in the order they returned.
std::vector<PostedMessage> PostedMessages();
// What VWriteMsg returns when no sink is installed and no fault is planned; 0 after Reset.
void SetWriteMsgResult(int32_t result);
// Runs inside every VWriteMsg, on the caller's thread, before the result is decided; it may call
// back into the module (a stop delivered from inside VWriteMsg). Empty removes it.
using WriteMsgHook = std::function<void(ModuleContext* ctx, MsgHeader* msg, int32_t flags)>;
void SetWriteMsgHook(WriteMsgHook hook);

// ---- Logger ------------------------------------------------------------------------------------

// Every record is kept; with FAKE_LOG_STDERR=1 in the environment each is also printed to stderr.
struct LogRecord {
    std::string file;
    int32_t line = 0;
    std::string func;
    std::string tag;
    std::string extra;
    int32_t level = 0;
    std::string text;  // the format applied to its arguments
    std::thread::id thread;
};
std::vector<LogRecord> LogRecords();
std::vector<std::string> LogTexts();
// The first record whose text contains part.
std::optional<LogRecord> FindLog(const std::string& part);
int CountLog(const std::string& part);
bool WaitForLog(const std::string& part, int timeoutMs = 5000);
void ClearLog();

// ---- Ini reader --------------------------------------------------------------------------------

struct IniCall {
    std::string section;
    std::string key;
    int32_t defaultValue = 0;
    std::string path;
};
// The value IniGetInt returns for any key; nullopt (the state after Reset) gives the default.
void SetIniValue(std::optional<int32_t> value);
std::vector<IniCall> IniCalls();

}  // namespace fake
