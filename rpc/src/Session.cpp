// Sending, receiving, and the one wait on the semaphore that serves them both. The module may
// overwrite the buffer at any moment, so what it held at a release is read once, right after the
// release, under the lock that keeps this process's own write out.
#include "Session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace orvane::rpc {
namespace {

// A module that keeps releasing must not hold up a write forever.
constexpr int kMaxPendingTaken = 4 * ORVANE_RPC_QUEUE_LIMIT;
// A checked write: the most read-backs before the command is signalled as it is, and the pause
// before the last one.
constexpr int kMaxChecks = 16;
constexpr auto kSettle = std::chrono::microseconds(50);
// How long after the module's last copy seen here a write still counts as amid copies: a copy's
// release can be taken away by a restart of the module, so one seen recently says more may come.
constexpr auto kQuietFor = std::chrono::milliseconds(100);

// Long enough for a copy held up midway (its thread preempted) to show.
void Settle() {
    const auto until = std::chrono::steady_clock::now() + kSettle;
    while (std::chrono::steady_clock::now() < until) {
    }
}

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
    m_image.reserve(ORVANE_BUFFER_SIZE);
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
    // Whether the module copies now is not known yet: the first writes count as amid copies.
    m_lastCopySeen = std::chrono::steady_clock::now();
    if (result != ORVANE_RPC_OK) {
        error = m_lastError;
    }
    return result;
}

int Session::Send(int32_t type, int32_t msgLen, const void* payload, size_t payloadSize,
                  Await await, int32_t timeoutMs) {
    const Deadline deadline(timeoutMs);
    Lock lock(m_mutex);
    while (m_sending) {
        if (!deadline.Wait(m_changed, lock) && m_sending) {
            return ORVANE_RPC_TIMEOUT;
        }
    }
    m_sending = true;
    const int result = SendInTurn(lock, deadline, type, msgLen, payload, payloadSize, await);
    m_sending = false;
    m_changed.notify_all();
    return result;
}

int Session::SendInTurn(Lock& lock, const Deadline& deadline, int32_t type, int32_t msgLen,
                        const void* payload, size_t payloadSize, Await await) {
    int result = ClearForWrite(lock, deadline);
    if (result != ORVANE_RPC_OK) {
        return result;
    }
    ++m_sequence;
    MakeCommandImage(m_image, m_sequence, type, msgLen, payload, payloadSize);
    result = WriteChecked();
    if (result != ORVANE_RPC_OK) {
        return result;
    }
    const bool handBack = await != Await::Nothing;
    m_awaiting = handBack;
    m_awaitingReturn = await == Await::HandBackOrReturn;
    m_awaitedType = type;
    m_handedBack = false;
    m_handedBackTorn = false;
    m_tornInBuffer = false;
    m_returned = false;
    std::string error;
    if (m_objects.ReleaseToModule(error) != ORVANE_RPC_OK) {
        m_awaiting = false;
        return Failed(error);
    }
    if (handBack) {
        result = WaitFor(lock, deadline, [this] { return m_handedBack; });
        m_awaiting = false;
    }
    if (result == ORVANE_RPC_OK && m_returned) {
        return ORVANE_RPC_UNPOSTED;
    }
    if (result == ORVANE_RPC_TIMEOUT && m_tornInBuffer) {
        ++m_counters.torn;  // its hand-back overwritten, but the command met a copy
        return ORVANE_RPC_TORN;
    }
    return result == ORVANE_RPC_OK && m_handedBackTorn ? ORVANE_RPC_TORN : result;
}

// Two writers besides this one can meet the write. A worker still to take an earlier release of
// ours would read the buffer while it changes, so those releases are taken back first. A copy of
// the module's that overlaps the write can leave our header over the copy's bytes, which the
// worker would post: so the header goes first (a copy that starts after it leaves its own header,
// which the worker refuses), and the command is read back and written again until it reads back
// whole with no copy ended since the last read (each copy releases the semaphore we wait on when
// it is done). The worker takes the command's msgLen bytes alone, so only those are written and
// checked; the rest of the buffer stays as last seen. While the module sends nothing, a command
// found where the buffer was as last seen before the write, read back whole, with no release
// since, met no copy: it is signalled at once. Otherwise a copy was under way or may be (copies
// came within the last kQuietFor; one held up midway, its thread preempted, changes nothing we
// can see until it goes on), so the read-back is repeated once more after a pause, by which such
// a copy shows. What escapes that shows at the hand-back.
int Session::WriteChecked() {
    std::string error;
    int takenBack = ORVANE_RPC_OK;
    while ((takenBack = m_objects.TakeBackToModule(error)) == ORVANE_RPC_OK) {
    }
    if (takenBack == ORVANE_RPC_OS_ERROR) {
        return Failed(error);
    }
    uint8_t* buffer = m_objects.Buffer();
    const size_t length = m_image.size();
    bool disturbed = std::memcmp(buffer, m_lastSeen.data(), length) != 0 ||
                     std::chrono::steady_clock::now() - m_lastCopySeen < kQuietFor;
    WriteImage(buffer);
    bool settled = false;  // the last read came after the pause
    for (int check = 0; check < kMaxChecks; ++check) {
        const bool whole = std::memcmp(buffer, m_image.data(), length) == 0;
        bool copied = false;
        const int result = TakePending(&copied);
        if (result != ORVANE_RPC_OK) {
            return result;
        }
        if (!whole || copied) {
            disturbed = true;
            settled = false;
            if (!whole) {
                WriteImage(buffer);
            }
        } else if (settled || !disturbed) {
            break;
        } else {
            Settle();
            settled = true;
        }
    }
    return ORVANE_RPC_OK;
}

// Header first; what we write is then what we last saw, so a release that finds it brought
// nothing new.
void Session::WriteImage(uint8_t* buffer) {
    constexpr size_t kHeaderSize = sizeof(MsgHeader);
    std::memcpy(buffer, m_image.data(), kHeaderSize);
    std::memcpy(buffer + kHeaderSize, m_image.data() + kHeaderSize, m_image.size() - kHeaderSize);
    std::memcpy(m_lastSeen.data(), m_image.data(), m_image.size());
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
// files, so a hand-back or a message reaches whoever waits for it, whoever took it. Releases
// pending at the deadline are taken on, a bounded number, so that releases without end (copies
// without pause, or a process that misbehaves) hold up no wait.
int Session::WaitFor(Lock& lock, const Deadline& deadline, const std::function<bool()>& ready) {
    int takenLate = 0;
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
        if (taken == ORVANE_RPC_TIMEOUT || (deadline.Passed() && ++takenLate > kMaxPendingTaken)) {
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

// Takes and files the releases pending (*taken tells whether there was one). Once none is
// left, no wake-up of ours is left either.
int Session::TakePending(bool* taken) {
    for (int count = 0; count < kMaxPendingTaken; ++count) {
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
        if (taken != nullptr) {
            *taken = true;
        }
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
        } else if (m_awaiting && m_awaitingReturn && !m_handedBack &&
                   std::equal(m_image.begin(), m_image.end(), m_read.begin())) {
            // The module releases a client command of a length it refuses unstamped.
            m_handedBack = true;
            m_returned = true;
            ++m_counters.handBacks;
        } else {
            ++m_counters.repeats;
            m_lastCopySeen = std::chrono::steady_clock::now();
        }
        return;
    }
    m_lastSeen.swap(m_read);
    const std::optional<OwnCommand> own = OwnCommandIn(m_lastSeen);
    if (own && !own->stamped && own->sequence == m_sequence) {
        // Our command as we are writing it, a copy's bytes amid it: that copy is lost. Found so
        // after the signal, the worker may post the command torn.
        ++m_counters.repeats;
        m_lastCopySeen = std::chrono::steady_clock::now();
        if (m_awaiting && !std::equal(m_image.begin(), m_image.end(), m_lastSeen.begin())) {
            m_tornInBuffer = true;
        }
        return;
    }
    if (own && own->stamped) {
        if (m_awaiting && !m_handedBack && own->toClient && own->sequence == m_sequence &&
            own->type == m_awaitedType) {
            m_handedBack = true;
            m_handedBackTorn = !HoldsAsPosted(m_lastSeen, m_image) && ReadsTheSameAfterAPause();
            ++m_counters.handBacks;
            m_counters.torn += m_handedBackTorn ? 1 : 0;
        } else {
            ++m_counters.lateHandBacks;
        }
        return;
    }
    m_lastCopySeen = std::chrono::steady_clock::now();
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

// Between the worker's taking of a command and the next copy nothing writes the buffer, so a
// hand-back shows what the worker posted, unless a copy was landing while we read it: then the
// buffer changes within a pause, and what we read proves nothing.
bool Session::ReadsTheSameAfterAPause() {
    Settle();
    const uint8_t* buffer = m_objects.Buffer();
    m_read.assign(buffer, buffer + ORVANE_BUFFER_SIZE);
    return m_read == m_lastSeen;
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
