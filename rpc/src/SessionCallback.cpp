// The callback thread: it waits like any receiver and passes each queued message on, outside the
// lock, so that the callback may send.
#include "Session.h"

#include <chrono>
#include <system_error>

namespace orvane::rpc {
namespace {

// A stop or a sender wakes the waiting thread at once; this bound only serves should that
// wake-up fail.
constexpr int32_t kLongestWaitMs = 5000;
// After a failed wait on the semaphore, so that a broken one does not spin a core.
constexpr std::chrono::milliseconds kBackOff(100);

}  // namespace

int Session::StartCallback(orvane_rpc_callback callback, void* user) {
    Lock lock(m_mutex);
    if (m_callbackThread.joinable()) {
        return ORVANE_RPC_BUSY;
    }
    m_callback = callback;
    m_user = user;
    m_stopping = false;
    try {
        m_callbackThread = std::thread([this] { CallbackLoop(); });
    } catch (const std::system_error& failure) {
        return Failed(std::string("cannot start the callback thread: ") + failure.what());
    }
    return ORVANE_RPC_OK;
}

int Session::StopCallback() {
    Lock lock(m_mutex);
    if (!m_callbackThread.joinable()) {
        return ORVANE_RPC_OK;
    }
    if (m_callbackThread.get_id() == std::this_thread::get_id()) {
        return ORVANE_RPC_BUSY;
    }
    m_stopping = true;
    WakeWaiter();
    m_changed.notify_all();
    std::thread thread = std::move(m_callbackThread);
    lock.unlock();
    thread.join();
    lock.lock();
    // The thread may have ended on a message before it took our wake-up. Nobody waits now, so
    // taking what is pending destroys nothing; left there, it would count as a repeat later.
    if (m_wakeups > 0 && !m_waiting) {
        TakePending();
    }
    return ORVANE_RPC_OK;
}

void Session::CallbackLoop() {
    Lock lock(m_mutex);
    while (!m_stopping) {
        const int result = WaitFor(lock, Deadline(kLongestWaitMs),
                                   [this] { return m_stopping || !m_queue.empty(); });
        if (result == ORVANE_RPC_OS_ERROR) {
            m_changed.wait_for(lock, kBackOff, [this] { return m_stopping; });
        }
        if (m_stopping || m_queue.empty()) {
            continue;
        }
        Bytes message = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        m_callback(m_user, message.data(), message.size());
        lock.lock();
    }
}

}  // namespace orvane::rpc
