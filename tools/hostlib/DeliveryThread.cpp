// The delivery thread's queue: tasks run outside the lock, so a task that makes the module
// post (and so queue another task) cannot deadlock.
#include "DeliveryThread.h"

#include <utility>

namespace orvane_hostlib {

DeliveryThread::DeliveryThread() : m_thread([this] { Run(); }) {}

DeliveryThread::~DeliveryThread() { Stop(); }

void DeliveryThread::Queue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void DeliveryThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void DeliveryThread::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) {
            return;  // stopping, and nothing left to run
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace orvane_hostlib
