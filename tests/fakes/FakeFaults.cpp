// Fault plans and the call journal: every platform call of the fake passes through CountCall,
// which numbers it, writes it down and says whether a plan makes it fail.
#include <sstream>

#include "FakeState.h"

namespace fake {
namespace {

// Enough for any start or stop sequence; a long-running worker must not grow it without bound.
constexpr size_t kJournalLimit = 10000;

bool Matches(const detail::OpFault& fault, Op op, const std::string& name) {
    return fault.op == op && (fault.name.empty() || fault.name == name);
}

bool Fires(const detail::OpFault& fault) {
    return fault.seen == fault.nth ||
           (fault.repeat == Repeat::FromThenOn && fault.seen > fault.nth);
}

}  // namespace

namespace detail {

std::optional<int32_t> CountCall(WriteLock& state, Op op, const std::string& name,
                                 const void* object) {
    Records& records = state.contents().records;
    Call call;
    call.number = ++records.callCount;
    call.op = op;
    call.name = name;
    call.object = object;
    call.thread = std::this_thread::get_id();

    std::optional<int32_t> result;
    bool numberedHit = false;
    std::optional<NumberedFault>& numbered = records.numberedFault;
    if (numbered && (!numbered->thread || *numbered->thread == call.thread) &&
        ++numbered->seen == numbered->n) {
        result = numbered->result;
        numberedHit = true;
    }
    // Every plan counts each call it matches, also one that another plan fails already, so a
    // plan's numbering never depends on the other plans.
    for (OpFault& fault : records.opFaults) {
        if (!Matches(fault, op, name)) {
            continue;
        }
        ++fault.seen;
        if (Fires(fault) && !result) {
            result = fault.result;
        }
    }

    call.failed = result.has_value();
    if (call.failed) {
        ++records.faultsInjected;
    }
    if (numberedHit) {
        records.injectedCall = call;
    }
    if (records.calls.size() < kJournalLimit) {
        records.calls.push_back(std::move(call));
    }
    return result;
}

}  // namespace detail

using detail::ReadLock;
using detail::WriteLock;

const char* OpName(Op op) {
    switch (op) {
    case Op::ShmOpen: return "ShmOpen";
    case Op::ShmData: return "ShmData";
    case Op::ShmClose: return "ShmClose";
    case Op::SemaphoreCreate: return "SemaphoreCreate";
    case Op::SemOpen: return "SemOpen";
    case Op::SemAcquire: return "SemAcquire";
    case Op::SemRelease: return "SemRelease";
    case Op::SemClose: return "SemClose";
    case Op::WriteMsg: return "WriteMsg";
    case Op::IniGetInt: return "IniGetInt";
    case Op::ThreadCreate: return "ThreadCreate";
    }
    return "?";
}

void FailOp(Op op, const std::string& name, int nth, Repeat repeat, int32_t result) {
    WriteLock state;
    state.contents().records.opFaults.push_back(detail::OpFault{op, name, nth, repeat, result});
}

void FailCallNumber(int n, CallScope scope, int32_t result) {
    WriteLock state;
    std::optional<std::thread::id> thread;
    if (scope == CallScope::ThisThread) {
        thread = std::this_thread::get_id();
    }
    state.contents().records.numberedFault = detail::NumberedFault{n, thread, result};
    state.contents().records.injectedCall.reset();
}

void ClearFaults() {
    WriteLock state;
    state.contents().records.opFaults.clear();
    state.contents().records.numberedFault.reset();
}

std::string Describe(const Call& call) {
    std::ostringstream text;
    text << '#' << call.number << ' ' << OpName(call.op);
    if (!call.name.empty()) {
        text << " \"" << call.name << '"';
    }
    if (call.failed) {
        text << " (failed)";
    }
    return text.str();
}

int CallCount() { return ReadLock().contents().records.callCount; }

std::vector<Call> Calls() { return ReadLock().contents().records.calls; }

std::optional<Call> InjectedCall() { return ReadLock().contents().records.injectedCall; }

int FaultsInjected() { return ReadLock().contents().records.faultsInjected; }

}  // namespace fake
