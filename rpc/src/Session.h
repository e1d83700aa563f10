// The RPC side's end of the hand-off over the named objects. Every release of the semaphore the
// module releases is taken by one thread, which reads the buffer once and files what it holds:
// the hand-back of the command being waited for, a module message for the queue, or nothing new
// (counted). A command is written only when no release is left unread, so it destroys nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Deadline.h"
#include "NamedObjects.h"
#include "Wire.h"
#include "orvane_rpc.h"

namespace orvane::rpc {

// What a sender waits for after its signal: nothing (the display-service request), the hand-back,
// or (an unchecked command) the hand-back or the release that returns the command unposted.
enum class Await { Nothing, HandBack, HandBackOrReturn };

class Session {
public:
    Session();
    ~Session();  // stops the callback thread; the objects close with the session

    int Open(const ObjectNames& names, std::string& error);

    // Writes a command (its arguments checked by the caller) and waits for what await says.
    // The whole call, waiting for another sender included, keeps to timeoutMs.
    int Send(int32_t type, int32_t msgLen, const void* payload, size_t payloadSize, Await await,
             int32_t timeoutMs);
    int Receive(void* message, size_t capacity, size_t* size, int32_t timeoutMs);
    int StartCallback(orvane_rpc_callback callback, void* user);
    int StopCallback();

    orvane_rpc_counters Counters() const;
    std::string LastError() const;

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    using Lock = std::unique_lock<std::mutex>;

    int SendInTurn(Lock& lock, const Deadline& deadline, int32_t type, int32_t msgLen,
                   const void* payload, size_t payloadSize, Await await);
    int WaitFor(Lock& lock, const Deadline& deadline, const std::function<bool()>& ready);
    int ClearForWrite(Lock& lock, const Deadline& deadline);
    int WriteChecked();
    void WriteImage(uint8_t* buffer);
    int TakePending(bool* taken = nullptr);
    int WakeWaiter();
    void File() noexcept;
    bool ReadsTheSameAfterAPause();
    void CallbackLoop();
    int Failed(const std::string& error);

    NamedObjects m_objects;

    mutable std::mutex m_mutex;         // guards all below, and this process's use of the buffer
    std::condition_variable m_changed;  // something below changed
    bool m_sending = false;             // a sender has its turn: one at a time
    bool m_waiting = false;  // a thread waits on the semaphore, or has not filed what it took
    bool m_writing = false;  // a sender is clearing the way for its write: no wait may start
    int m_wakeups = 0;       // releases of our own not yet accounted for
    Bytes m_lastSeen;        // the buffer as last read or written here; empty before that
    Bytes m_read;            // the buffer as the last release found it
    Bytes m_image;           // the last command as written, msgLen bytes
    // When a copy of the module's was last seen (or the open): while copies come, one may be
    // under way.
    std::chrono::steady_clock::time_point m_lastCopySeen{};
    uint32_t m_sequence;      // of the last command written
    bool m_awaiting = false;  // a hand-back of command m_sequence, of m_awaitedType, is awaited
    int32_t m_awaitedType = 0;
    bool m_handedBack = false;
    bool m_handedBackTorn = false;  // the hand-back showed the command posted torn
    bool m_tornInBuffer = false;    // after the signal, the buffer showed a copy amid the command
    bool m_awaitingReturn = false;  // a release returning the command as written counts too
    bool m_returned = false;        // the command came back unposted
    std::deque<Bytes> m_queue;
    orvane_rpc_counters m_counters{};
    std::string m_lastError;

    std::thread m_callbackThread;
    orvane_rpc_callback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_stopping = false;
};

}  // namespace orvane::rpc
