// The bridge between the platform's message traffic and the RPC side: one object that owns the
// shared buffer, the two semaphores and the worker thread, and moves messages both ways.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"
#include "VIpc.h"

// Size of the shared buffer, the same on both sides.
constexpr uint32_t KVT_SHARE_MEMORY_SIZE = ORVANE_BUFFER_SIZE;

// Host threads may start, stop and copy at the same time, and the RPC side may write into the
// buffer at any moment: m_mutex keeps copies, the worker's taking of a command, and the opening
// and closing of the channel apart; a lifecycle lock of its own keeps starts and stops apart.
class KvtApiServer {
public:
    // The one server object, created on first use and destroyed with the library.
    static KvtApiServer& Instance();

    // Starts the bridge: buffer, semaphores, context, worker. V_OK or V_FAIL. A start while the
    // bridge runs changes nothing.
    int32_t Init(ModuleContext* ctx);
    // Stops the bridge from any state; returns once the worker has ended. Always V_OK.
    int32_t UnInit();
    // Handles one of the six server-bound platform message types; the host keeps msg.
    int32_t MessageArrival(MsgHeader* msg);

    virtual ~KvtApiServer();

    KvtApiServer(const KvtApiServer&) = delete;
    KvtApiServer& operator=(const KvtApiServer&) = delete;

private:
    friend std::unique_ptr<std::thread> StartWorkerThread(KvtApiServer& server) noexcept;
    friend class KvtApiServerTest;

    KvtApiServer() = default;

    // Shared-memory channel.
    bool OpenShareMemory();
    bool CloseShareMemory();
    int32_t CreateSemaphore();
    int32_t OpenSemaphore();
    int32_t CloseSemaphore();
    int32_t SendMsg(const void* node_buf, int32_t buf_len);
    int32_t Wait();

    // Command forwarding, RPC side to platform.
    int32_t HandleCmd();
    int32_t SendMsg2OrvaneClient(MsgHeader* msg, bool skip_post);
    int32_t SendMsg2DsModule(MsgHeader* msg);

    // Lifecycle and worker.
    int32_t CreateEchoThread();
    void EchoLoop();
    void Process();
    bool WorkerRunning() const;
    bool OnWorkerThread() const;
    std::unique_lock<std::mutex> LockLifecycle();
    void EndWorker();
    void CloseChannel();
    void StopAlone();

    // Platform to RPC side.
    int32_t OnConfigMessage(MsgHeader* msg);
    int32_t OnDisplayConfigResult(MsgHeader* msg);
    int32_t OnStopMessage(MsgHeader* msg);
    int32_t OnCopyMessage(MsgHeader* msg, int32_t count);

    uint8_t* m_buf = nullptr;
    uint32_t m_size = 0;
    std::string m_shareMemoryName = ORVANE_SHARED_MEMORY_NAME;
    std::string m_fromPluginSemaphoreName = ORVANE_TO_RPC_SEMAPHORE_NAME;
    std::string m_toPluginSemaphoreName = ORVANE_TO_MODULE_SEMAPHORE_NAME;
    VShareMemory m_ShareMemory;
    std::unique_ptr<VSystemSemaphore> m_fromPluginSemaphore;
    std::unique_ptr<VSystemSemaphore> m_toPluginSemaphore;
    std::mutex m_mutex;
    std::unique_ptr<std::thread> m_echoThread;
    // Read by host threads' posts while a stop on another thread clears it.
    std::atomic<ModuleContext*> m_ctx{nullptr};
    std::atomic<bool> m_running{false};

    std::mutex m_lifecycleMutex;                    // one start or stop at a time
    std::atomic<bool> m_joiningWorker{false};       // a start or stop waits for the worker to end
    std::atomic<std::thread::id> m_workerThread{};  // set while the worker runs its loop
    std::mutex m_workerEndMutex;
    std::condition_variable m_workerEnded;
    bool m_workerLoopOver = true;  // under m_workerEndMutex
    bool m_waitFailing = false;    // the worker's own: the last Wait failed
    // The command being posted: taken out of the buffer, so nothing written there afterwards
    // changes what the platform receives. The worker's own.
    alignas(MsgHeader) uint8_t m_command[KVT_SHARE_MEMORY_SIZE];
};
