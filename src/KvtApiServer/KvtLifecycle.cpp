// The server object's life: the one instance, starting and stopping the bridge, and the worker
// thread that waits for the RPC side and handles each command.
#include <chrono>

#include "KvtApiServer.h"
#include "KvtLog.h"
#include "ObjectFactory.h"
#include "ProcessExit.h"

namespace {

// The stop wakes the worker again this often, at most this many times, until its loop is over:
// another process waiting on the same semaphore may take a wake-up, or a release may fail.
constexpr std::chrono::milliseconds kWakeUpInterval{2};
constexpr int kMaxWakeUps = 1000;
// Pause after a failed Wait, so a broken semaphore does not spin a core.
constexpr std::chrono::milliseconds kWaitBackOff{10};

}  // namespace

KvtApiServer& KvtApiServer::Instance() {
    static KvtApiServer server;
    return server;
}

KvtApiServer::~KvtApiServer() {
    KVT_LOG("KvtApiServer::~KvtApiServer", LOG_LEVEL_INFO, "# KvtApiServer destruct");
    if (OtherThreadsEnded()) {
        StopAlone();
    } else {
        UnInit();
    }
    // Torn down on the worker itself (its last module reference dropped there): it cannot be
    // joined, and it runs no more of the server's code.
    if (m_echoThread && m_echoThread->joinable()) {
        m_echoThread->detach();
    }
}

// Running means a worker that has not been told to stop.
bool KvtApiServer::WorkerRunning() const {
    return m_running && m_echoThread && m_echoThread->joinable();
}

bool KvtApiServer::OnWorkerThread() const {
    return m_workerThread.load() == std::this_thread::get_id();
}

// A start or stop delivered on the worker (from inside VWriteMsg) must not wait for a host
// thread that holds the lock while it waits for this very worker to end: then the lock is not
// taken, and the caller leaves the work to that thread. Any other holder lets go soon.
std::unique_lock<std::mutex> KvtApiServer::LockLifecycle() {
    std::unique_lock<std::mutex> lock(m_lifecycleMutex, std::defer_lock);
    if (!OnWorkerThread()) {
        lock.lock();
        return lock;
    }
    while (!lock.try_lock()) {
        if (m_joiningWorker) {
            break;
        }
        std::this_thread::yield();
    }
    return lock;
}

int32_t KvtApiServer::Init(ModuleContext* ctx) {
    if (ctx == nullptr) {
        KVT_LOG("KvtApiServer::Init", LOG_LEVEL_ERROR, "ctx is nullptr");
        return V_FAIL;
    }
    const std::unique_lock<std::mutex> lifecycle = LockLifecycle();
    if (!lifecycle.owns_lock()) {
        return V_FAIL;  // on the worker, while a host thread stops it
    }
    if (WorkerRunning()) {
        KVT_LOG("KvtApiServer::Init", LOG_LEVEL_INFO, "KvtApiServer already running");
        return V_OK;
    }
    // A worker stopped from its own thread may still be finishing its pass; it must end before
    // its semaphore objects are replaced. It cannot wait for itself.
    if (m_echoThread && m_echoThread->joinable()) {
        if (m_echoThread->get_id() == std::this_thread::get_id()) {
            return V_FAIL;
        }
        EndWorker();
    }
    {
        // No host copy meets a buffer or a semaphore object that is being replaced.
        const std::lock_guard<std::mutex> channel(m_mutex);
        if (!OpenShareMemory()) {
            KVT_LOG("KvtApiServer::Init", LOG_LEVEL_ERROR, "OpenShareMemory failed");
            return V_FAIL;
        }
        if (CreateSemaphore() != V_OK) {
            KVT_LOG("KvtApiServer::Init", LOG_LEVEL_ERROR, "CreateSemaphore fail");
            return V_FAIL;
        }
        if (OpenSemaphore() != V_OK) {
            KVT_LOG("KvtApiServer::Init", LOG_LEVEL_ERROR, "OpenSemaphore fail");
            CloseSemaphore();
            return V_FAIL;
        }
    }
    // Recorded before the worker exists, so the worker never runs without a context.
    m_ctx = ctx;
    if (CreateEchoThread() != V_OK) {
        m_ctx = nullptr;
        KVT_LOG("KvtApiServer::Init", LOG_LEVEL_ERROR, "CreateEchoThread failed");
        return V_FAIL;
    }
    return V_OK;
}

int32_t KvtApiServer::UnInit() {
    const std::unique_lock<std::mutex> lifecycle = LockLifecycle();
    if (!lifecycle.owns_lock()) {
        return V_OK;  // on the worker, while a host thread already stops it
    }
    m_running = false;
    // A stop delivered on the worker thread itself (from inside VWriteMsg) cannot join it: the
    // worker ends when its pass returns, and the next start or the teardown joins it.
    if (m_echoThread && m_echoThread->joinable() &&
        m_echoThread->get_id() != std::this_thread::get_id()) {
        EndWorker();
    } else if (m_toPluginSemaphore) {
        m_toPluginSemaphore->Release();
    }
    const std::lock_guard<std::mutex> channel(m_mutex);
    CloseChannel();
    return V_OK;
}

// Wakes the worker until its loop is over, then joins it. A release that another process
// takes, or that fails, delays the stop by a few milliseconds; a worker busy inside VWriteMsg
// needs no wake-up, since it looks at the run flag when its pass returns.
void KvtApiServer::EndWorker() {
    m_joiningWorker = true;
    {
        std::unique_lock<std::mutex> lock(m_workerEndMutex);
        for (int i = 0; i < kMaxWakeUps && !m_workerLoopOver; ++i) {
            if (m_toPluginSemaphore) {
                m_toPluginSemaphore->Release();
            }
            m_workerEnded.wait_for(lock, kWakeUpInterval, [this] { return m_workerLoopOver; });
        }
    }
    m_echoThread->join();
    m_joiningWorker = false;
}

// The end of every stop: the buffer and the semaphores closed, the context forgotten.
void KvtApiServer::CloseChannel() {
    const bool closed = CloseShareMemory();
    CloseSemaphore();
    m_ctx = nullptr;
    if (closed) {
        KVT_LOG("KvtApiServer::UnInit", LOG_LEVEL_INFO, "CloseShareMemory success!");
    }
}

// The stop at process exit on Windows: every other thread is gone, maybe inside a lock, and the
// worker will never report the end of its loop. Nothing is left to wait for or keep apart.
void KvtApiServer::StopAlone() {
    m_running = false;
    if (m_echoThread && m_echoThread->joinable() &&
        m_echoThread->get_id() != std::this_thread::get_id()) {
        m_echoThread->join();
    }
    CloseChannel();
}

int32_t KvtApiServer::CreateEchoThread() {
    // Set first, so the worker's first look at the flag finds it set.
    m_running = true;
    {
        const std::lock_guard<std::mutex> lock(m_workerEndMutex);
        m_workerLoopOver = false;
    }
    m_echoThread = StartWorkerThread(*this);
    if (!m_echoThread) {
        {
            const std::lock_guard<std::mutex> lock(m_workerEndMutex);
            m_workerLoopOver = true;
        }
        KVT_LOG("KvtApiServer::CreateEchoThread", LOG_LEVEL_ERROR,
                "orvane server create Echo thread failed.");
        return V_FAIL;
    }
    return V_OK;
}

void KvtApiServer::EchoLoop() {
    m_workerThread = std::this_thread::get_id();
    m_waitFailing = false;
    while (m_running) {
        Process();
    }
    m_workerThread = std::thread::id();
    const std::lock_guard<std::mutex> lock(m_workerEndMutex);
    m_workerLoopOver = true;
    m_workerEnded.notify_all();
}

void KvtApiServer::Process() {
    if (Wait() != V_OK) {
        // One line per run of failures, and a pause before the next try.
        if (!m_waitFailing) {
            m_waitFailing = true;
            KVT_LOG("KvtApiServer::Process", LOG_LEVEL_ERROR, "Wait failed, next try every %d ms",
                    static_cast<int32_t>(kWaitBackOff.count()));
        }
        std::this_thread::sleep_for(kWaitBackOff);
        return;
    }
    m_waitFailing = false;
    // The stop's wake-up carries no command: the worker ends without touching the buffer.
    if (!m_running) {
        return;
    }
    if (HandleCmd() != V_OK) {
        KVT_LOG("KvtApiServer::Process", LOG_LEVEL_INFO, "HandleCmd Error");
    }
}
