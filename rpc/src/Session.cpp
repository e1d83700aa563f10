// Sending, receiving, and the one wait on the semaphore that serves them both. The module may
// overwrite the buffer at any moment, so what it held at a release is read once, right after the
// release, under the lock that keeps this process's own write out.
#include "Session.h"

#include <chrono>
#include <cstring>
#include <new>

namespace orvane::rpc {
namespace {

// A module that keeps releasing must not hold up a write forever.
constexpr int kMaxPendingTaken = 4 * ORVANE_RPC_QUEUE_LIMIT;

uint32_t FirstSequence() {
    // Differs from one session to the next, so that a late hand-back of an earlier session in
    // the same objects is not taken for this one's.
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

Session::Session() : m_sequence(FirstSequence()) {
    // Filing a release then copies the buffer without allocating.
    m_lastSeen.reserve(ORVANE_BUFFER_SIZE);
    m_read.reserve(ORVANE_BUFFER_SIZE);
}

Session::~Session() {
    StopCallback();
    Lock lock(m_mutex);
    // A wake-up of ours left in the semaphore would outlive us on Linux.
    if (m_wakeups > 0) {
        TakePending();
    }
}

// Releases pending at the open are the module's, announcing what the buffer held: they are
// taken now. With none, what the buffer holds counts as seen, so that a wake-up of ours that
// finds it there brings nothing new.
int Session::Open(const ObjectNames& names, std::string& error) {
    int result = m_objects.Open(names, error);
    if (result != ORVANE_RPC_OK) {
        return result;
    }
    Lock lock(m_mutex);
    const uint8_t* buffer = m_objects.Buffer();
    const Bytes before(buffer, buffer + ORVANE_BUFFER_SIZE);
    result = TakePending();
    if (m_lastSeen.empty()) {
        m_lastSeen.assign(before.begin(), before.end());
    }
    if (result != ORVANE_RPC_OK) {
        error = m_lastError;
    }
    return result;
}

int Session::Send(int32_t type, const void* payload, size_t payloadSize, bool handBack,
                  int32_t timeoutMs) {
    const Deadline deadline(timeoutMs);
    Lock lock(m_mutex);
    while (m_sending) {
        if (!deadline.Wait(m_changed, lock) && m_sending) {
            return ORVANE_RPC_TIMEOUT;
        }
    }
    m_sending = true;
    const int result = SendInTurn(lock, deadline, type, payload, payloadSize, handBack);
    m_sending = false;
    m_changed.notify_all();
    return result;
}

int Session::SendInTurn(Lock& lock, const Deadline& deadline, int32_t type, const void* payload,
                        size_t payloadSize, bool handBack) {
    int result = ClearForWrite(lock, deadline);
    if (result != ORVANE_RPC_OK) {
        return result;
    }
    ++m_sequence;
    // What we write is what we last saw: a release that finds it brought nothing new.
    MakeCommandImage(m_lastSeen, m_sequence, type, payload, payloadSize);
    std::memcpy(m_objects.Buffer(), m_lastSeen.data(), m_lastSeen.size());
    m_awaiting = handBack;
    m_awaitedType = type;
    m_handedBack = false;
    std::string error;
    if (m_objects.ReleaseToModule(error) != ORVANE_RPC_OK) {
        m_awaiting = false;
        return Failed(error);
    }
    if (handBack) {
        result = WaitFor(lock, deadline, [this] { return m_handedBack; });
        m_awaiting = false;
    }
    return result;
}

int Session::Receive(void* message, size_t capacity, size_t* size, int32_t timeoutMs) {
    const Deadline deadline(timeoutMs);
    Lock lock(m_mutex);
    if (m_callbackThread.joinable()) {
        return ORVANE_RPC_BUSY;
    }
    const int result = WaitFor(lock, deadline, [this] { return !m_queue.empty(); });
    if (result != ORVANE_RPC_OK) {
        return result;
    }
    const Bytes& first = m_queue.front();
    *size = first.size();
    if (first.size() > capacity) {
        return ORVANE_RPC_TOO_SMALL;
    }
    std::memcpy(message, first.data(), first.size());
    m_queue.pop_front();
    return ORVANE_RPC_OK;
}

// Waits until ready() holds, the deadline passes or the semaphore fails. One thread at a time
// waits on the semaphore and files each release it takes; the others wait here for what it
// files, so a hand-back or a message reaches whoever waits for it, whoever took it.
int Session::WaitFor(Lock& lock, const Deadline& deadline, const std::function<bool()>& ready) {
    while (!ready()) {
        if (m_waiting || m_writing) {
            if (!deadline.Wait(m_changed, lock)) {
                return ready() ? ORVANE_RPC_OK : ORVANE_RPC_TIMEOUT;
            }
            continue;
        }
        m_waiting = true;
        lock.unlock();
        std::string error;
        const int taken = m_objects.WaitToRpc(deadline.RemainingMs(), error);
        lock.lock();
        if (taken == ORVANE_RPC_OK) {
            File();
        }
        m_waiting = false;
        m_changed.notify_all();
        if (taken == ORVANE_RPC_OS_ERROR) {
            return Failed(error);
        }
        if (taken == ORVANE_RPC_TIMEOUT) {
            return ready() ? ORVANE_RPC_OK : ORVANE_RPC_TIMEOUT;
        }
    }
    return ORVANE_RPC_OK;
}

// Waits until no thread holds a release it has not filed, waking a waiter with a release of our
// own (no other wake-up reaches a thread blocked on a named semaphore), then takes every release
// pending. Only then may the buffer be written without destroying a message not yet read.
int Session::ClearForWrite(Lock& lock, const Deadline& deadline) {
    m_writing = true;
    int result = ORVANE_RPC_OK;
    while (m_waiting && result == ORVANE_RPC_OK) {
        result = WakeWaiter();
        if (result == ORVANE_RPC_OK && !deadline.Wait(m_changed, lock) && m_waiting) {
            result = ORVANE_RPC_TIMEOUT;
        }
    }
    if (result == ORVANE_RPC_OK) {
        result = TakePending();
    }
    m_writing = false;
    m_changed.notify_all();
    return result;
}

// Takes and files the releases pending. Once none is left, no wake-up of ours is left either.
int Session::TakePending() {
    for (int taken = 0; taken < kMaxPendingTaken; ++taken) {
        std::string error;
        const int result = m_objects.WaitToRpc(0, error);
        if (result == ORVANE_RPC_TIMEOUT) {
            m_wakeups = 0;
            return ORVANE_RPC_OK;
        }
        if (result != ORVANE_RPC_OK) {
            return Failed(error);
        }
        File();
    }
    return ORVANE_RPC_OK;
}

// One wake-up outstanding is enough: it ends the wait of whoever waits next.
int Session::WakeWaiter() {
    if (!m_waiting || m_wakeups > 0) {
        return ORVANE_RPC_OK;
    }
    std::string error;
    if (m_objects.ReleaseToRpc(error) != ORVANE_RPC_OK) {
        return Failed(error);
    }
    ++m_wakeups;
    return ORVANE_RPC_OK;
}

// Reads the buffer once, as the release just taken found it, and files what it holds. A release
// that brings nothing new is one of our wake-ups while any is outstanding, else a repeat. Throws
// nothing, so the flags of a wait in progress are always put back.
void Session::File() noexcept {
    const uint8_t* buffer = m_objects.Buffer();
    m_read.assign(buffer, buffer + ORVANE_BUFFER_SIZE);
    if (m_read == m_lastSeen) {
        if (m_wakeups > 0) {
            --m_wakeups;
        } else {
            ++m_counters.repeats;
        }
        return;
    }
    m_lastSeen.swap(m_read);
    if (const std::optional<OwnCommand> own = StampedOwnCommand(m_lastSeen)) {
        if (m_awaiting && !m_handedBack && own->toClient && own->sequence == m_sequence &&
            own->type == m_awaitedType) {
            m_handedBack = true;
            ++m_counters.handBacks;
        } else {
            ++m_counters.lateHandBacks;
        }
        return;
    }
    const auto end = m_lastSeen.begin() + static_cast<ptrdiff_t>(ModuleMessageLength(m_lastSeen));
    try {
        m_queue.emplace_back(m_lastSeen.begin(), end);
    } catch (const std::bad_alloc&) {
        ++m_counters.dropped;
        return;
    }
    ++m_counters.messages;
    if (m_queue.size() > ORVANE_RPC_QUEUE_LIMIT) {
        m_queue.pop_front();
        ++m_counters.dropped;
    }
}

orvane_rpc_counters Session::Counters() const {
    Lock lock(m_mutex);
    return m_counters;
}

std::string Session::LastError() const {
    Lock lock(m_mutex);
    return m_lastError;
}

int Session::Failed(const std::string& error) {
    m_lastError = error;
    return ORVANE_RPC_OS_ERROR;
}

}  // namespace orvane::rpc
