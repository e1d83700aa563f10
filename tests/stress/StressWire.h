// What the stress host and its RPC-side peer agree on: the layout of the numbered commands the
// peer sends through the bridge, and the small control block (plus two semaphores) with which
// the host tells the peer what to send and the peer reports back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "OrvaneProtocol.h"

namespace stress {

// A numbered command: a client type, so every one is handed back, and a 64-bit sequence number
// right after the header. orvane_rpc writes 0 into both module fields, so the module's stamp
// (0x300A / 0x300B) shows that the worker really handled it.
constexpr int32_t kCommandType = KVT_CMD_CLIENT_FIRST;
constexpr int32_t kCommandLength = 32;
constexpr size_t kSequenceOffset = sizeof(MsgHeader);

// The control objects live under the same prefix as the bridge's, so one cleanup removes all.
constexpr const char* kControlBufferName = "STRESS_CONTROL";
constexpr int32_t kControlBufferSize = 4096;
constexpr const char* kToPeerName = "STRESS_TO_PEER";
constexpr const char* kToHostName = "STRESS_TO_HOST";

// Churn commands that orvane_rpc found torn in the buffer at their hand-back (ORVANE_RPC_TORN), so
// the worker took them torn: a copy of the module's overlapped the peer's own write after all. A
// torn post of such a command is the protocol's.
constexpr int32_t kMaxTornReports = 64;

enum class PeerRequest : int32_t {
    None = 0,
    SendBatch = 1,  // send batchSize numbered commands, then answer
    Quit = 2,       // answer, close everything and exit
    SendChurn = 3,  // send churn commands 0 to batchSize - 1, each resent until handed back
};

// Written by the host before it releases "STRESS_TO_PEER", by the peer before it releases
// "STRESS_TO_HOST"; the semaphores order the two. The progress counters are also read while
// the peer works (the host's watchdog), hence atomics; they are lock-free, so they work across
// processes.
struct ControlBlock {
    // host to peer
    std::atomic<int32_t> request;
    std::atomic<int32_t> tolerant;    // 1: a missing hand-back is counted and resent, not fatal
    std::atomic<int32_t> handBackMs;  // how long one attempt waits for its hand-back
    std::atomic<int32_t> maxResends;  // tolerant batches: attempts after the first, per command
    std::atomic<int64_t> batchSize;
    // peer to host
    std::atomic<int32_t> ready;   // 1 once the peer has opened every object
    std::atomic<int32_t> failed;  // 1 once a strict batch found a fault; failure says which
    std::atomic<int64_t> nextSequence;
    std::atomic<int64_t> attempts;       // commands written, resends included: the peer's progress
    std::atomic<int64_t> confirmed;      // commands whose hand-back the peer saw
    std::atomic<int64_t> resent;         // extra attempts
    std::atomic<int64_t> abandoned;      // commands given up after maxResends
    std::atomic<int64_t> churnFinished;  // churn commands handed back or given up
    std::atomic<int64_t> repeats;        // the library's releases that brought nothing new
    std::atomic<int32_t> tornSeen;       // churn: torn at the hand-back; the first ones listed here
    int64_t tornReports[kMaxTornReports];
    char failure[512];
};

static_assert(sizeof(ControlBlock) <= static_cast<size_t>(kControlBufferSize),
              "the control block fits its region");
static_assert(std::atomic<int64_t>::is_always_lock_free, "counters work across processes");

}  // namespace stress
