// The bridge between the platform's message traffic and the RPC side: one object that owns the
// shared buffer, the two semaphores and the worker thread, and moves messages both ways.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MsgHeader.h"
#include "ModuleContext.h"
#include "VIpc.h"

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

    // Platform to RPC side.
    int32_t OnConfigMessage(MsgHeader* msg);
    int32_t OnDisplayConfigResult(MsgHeader* msg);
    int32_t OnStopMessage(MsgHeader* msg);
    int32_t OnNotifyMessage(MsgHeader* msg);
    int32_t OnDataMessage(MsgHeader* msg);

    uint8_t* m_buf = nullptr;
    uint32_t m_size = 0;
    std::string m_shareMemoryName = "THIRDPARTY_SMM";
    std::string m_fromPluginSemaphoreName = "FROM_PLUGIN_TO_RPC";
    std::string m_toPluginSemaphoreName = "FROM_RPC_TO_PLUGIN";
    VShareMemory m_ShareMemory;
    std::unique_ptr<VSystemSemaphore> m_fromPluginSemaphore;
    std::unique_ptr<VSystemSemaphore> m_toPluginSemaphore;
    std::mutex m_mutex;
    std::unique_ptr<std::thread> m_echoThread;
    ModuleContext* m_ctx = nullptr;
    std::atomic<bool> m_running{false};
};

// Size of the shared buffer, the same on both sides.
constexpr uint32_t KVT_SHARE_MEMORY_SIZE = 10240;
