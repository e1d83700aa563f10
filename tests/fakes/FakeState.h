// The fake platform's one registry, shared by its files: named regions and semaphores, fault
// plans, the call journal and every record, behind one mutex. It is never destroyed, so calls
// from static destructors (the module's teardown) still find it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "VLoggerStandIn.h"
#include "VModuleStandIn.h"

namespace fake::detail {

// Exactly size bytes on the heap, so AddressSanitizer catches an access one byte past the end.
struct Region {
    explicit Region(int32_t n) : bytes(new uint8_t[static_cast<size_t>(n)]()), size(n) {}
    std::unique_ptr<uint8_t[]> bytes;
    int32_t size;
};

struct SemaphoreCore {
    std::condition_variable released;
    int64_t count = 0;
    int waiters = 0;
};

struct OpFault {
    Op op;
    std::string name;
    int nth;
    Repeat repeat;
    int32_t result;
    int seen = 0;
};

struct NumberedFault {
    int n;
    std::optional<std::thread::id> thread;  // empty: calls on any thread are numbered
    int32_t result;
    int seen = 0;
};

// What ClearRecords forgets: the plans, and what the calls left behind apart from objects.
struct Records {
    std::vector<OpFault> opFaults;
    std::optional<NumberedFault> numberedFault;
    int callCount = 0;
    int faultsInjected = 0;
    std::vector<Call> calls;
    std::optional<Call> injectedCall;
    std::vector<LogRecord> logs;
    std::vector<PostedMessage> posted;
    std::vector<IniCall> iniCalls;
    std::map<std::string, int> releaseCounts;
};

// Everything Reset forgets.
struct Contents {
    std::map<std::string, std::shared_ptr<Region>> regions;
    std::map<std::string, std::shared_ptr<SemaphoreCore>> semaphores;
    std::set<const void*> liveSemaphoreObjects;
    int openMappings = 0;
    int openSemaphores = 0;
    int runningWorkers = 0;

    Records records;

    VLogSink logSink = nullptr;
    void* logSinkUser = nullptr;

    int32_t writeMsgResult = 0;
    std::shared_ptr<const WriteMsgHook> writeMsgHook;  // shared, so it runs outside the lock
    VWriteMsgSink writeMsgSink = nullptr;
    void* writeMsgSinkUser = nullptr;

    std::optional<int32_t> iniValue;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;  // wakes WaitUntil
    uint64_t changes = 0;
    // Bumped by Reset. An object opened in an earlier epoch no longer changes the counts.
    uint64_t epoch = 1;
    Contents contents;
};

State& TheState();

// The state locked for reading; does not wake WaitUntil (its conditions read through this).
class ReadLock {
public:
    ReadLock() : m_state(TheState()), m_lock(m_state.mutex) {}
    const Contents& contents() const { return m_state.contents; }

private:
    State& m_state;
    std::lock_guard<std::mutex> m_lock;
};

// The state locked for one change; unlocking wakes WaitUntil.
class WriteLock {
public:
    WriteLock() : m_state(TheState()), m_lock(m_state.mutex) {}
    ~WriteLock() { Notify(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    Contents& contents() { return m_state.contents; }
    State& state() { return m_state; }
    uint64_t epoch() const { return m_state.epoch; }
    std::unique_lock<std::mutex>& lock() { return m_lock; }  // for condition-variable waits
    // For a change made before blocking, so a waiter sees it while this thread waits.
    void Notify() {
        ++m_state.changes;
        m_state.changed.notify_all();
    }

private:
    State& m_state;
    std::unique_lock<std::mutex> m_lock;
};

// Journals one platform call and runs it past the fault plans: the result to fail it with, or
// nothing when it goes ahead.
std::optional<int32_t> CountCall(WriteLock& state, Op op, const std::string& name,
                                 const void* object);

// Null-safe copy of a C string argument.
inline std::string Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace fake::detail
