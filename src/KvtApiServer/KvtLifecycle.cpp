// The server object's life: the one instance, starting and stopping the bridge, and the worker
// thread that waits for the RPC side and handles each command.
#include "KvtApiServer.h"
#include "KvtLog.h"
#include "ObjectFactory.h"

namespace {
constexpr int kWakeUpAttempts = 3;
}  // namespace

KvtApiServer& KvtApiServer::Instance() {
    static KvtApiServer server;
    return server;
}

KvtApiServer::~KvtApiServer() {
    KVT_LOG("KvtApiServer::~KvtApiServer", LOG_LEVEL_INFO, "# KvtApiServer destruct");
    UnInit();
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

int32_t KvtApiServer::Init(ModuleContext* ctx) {
    if (ctx == nullptr) {
        KVT_LOG("KvtApiServer::Init", LOG_LEVEL_ERROR, "ctx is nullptr");
        return V_FAIL;
    }
    if (WorkerRunning()) {
        KVT_LOG("KvtApiServer::Init", LOG_LEVEL_INFO, "KvtApiServer already running");
        return V_OK;
    }
    // A worker stopped from its own thread is still finishing its pass; it must end before its
    // semaphore objects are replaced. It cannot wait for itself.
    if (m_echoThread && m_echoThread->joinable()) {
        if (m_echoThread->get_id() == std::this_thread::get_id()) {
            return V_FAIL;
        }
        m_echoThread->join();
    }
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
    m_running = false;
    // A stop delivered on the worker thread itself (from inside VWriteMsg) cannot join it: the
    // worker ends when its pass returns, and the next start or the teardown joins it.
    const bool joinWorker = m_echoThread && m_echoThread->joinable() &&
                            m_echoThread->get_id() != std::this_thread::get_id();
    if (m_toPluginSemaphore) {
        // Without its wake-up the worker would never end and the join would wait forever.
        int attempts = joinWorker ? kWakeUpAttempts : 1;
        while (m_toPluginSemaphore->Release() != 0 && --attempts > 0) {
        }
    }
    if (joinWorker) {
        m_echoThread->join();
    }
    const bool closed = CloseShareMemory();
    CloseSemaphore();
    m_ctx = nullptr;
    if (closed) {
        KVT_LOG("KvtApiServer::UnInit", LOG_LEVEL_INFO, "CloseShareMemory success!");
    }
    return V_OK;
}

int32_t KvtApiServer::CreateEchoThread() {
    // Set first, so the worker's first look at the flag finds it set.
    m_running = true;
    m_echoThread = StartWorkerThread(*this);
    if (!m_echoThread) {
        KVT_LOG("KvtApiServer::CreateEchoThread", LOG_LEVEL_ERROR,
                "orvane server create Echo thread failed.");
        return V_FAIL;
    }
    return V_OK;
}

void KvtApiServer::EchoLoop() {
    while (m_running) {
        Process();
    }
}

void KvtApiServer::Process() {
    if (Wait() != V_OK) {
        return;
    }
    // The stop's wake-up carries no command: the worker ends without touching the buffer.
    if (!m_running) {
        return;
    }
    if (HandleCmd() != V_OK) {
        KVT_LOG("KvtApiServer::Process", LOG_LEVEL_INFO, "HandleCmd Error");
    }
}
