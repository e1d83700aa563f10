// A host thread of its own that runs queued deliveries one after another. A host answers a post
// through it: a reply must reach the module from a host thread, never from inside VWriteMsg on
// the module's worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane_hostlib {

class DeliveryThread {
public:
    DeliveryThread();
    ~DeliveryThread();  // runs what is queued, then joins

    // Queues task; it runs on the delivery thread after every task queued before it.
    void Queue(std::function<void()> task);
    // Runs what is queued and ends the thread; later Queue calls are dropped.
    void Stop();

    DeliveryThread(const DeliveryThread&) = delete;
    DeliveryThread& operator=(const DeliveryThread&) = delete;

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once the members above exist
};

}  // namespace orvane_hostlib
