// Where the server makes its semaphore objects and its worker thread. Chosen at link time: the
// module links the real factory, the unit tests one that can be told to fail.
#pragma once

#include <memory>
#include <thread>

#include "VIpc.h"

class KvtApiServer;

// A new semaphore object, or empty when it cannot be made.
std::unique_ptr<VSystemSemaphore> MakeSemaphoreObject() noexcept;
// A started thread running server.EchoLoop(), or empty when it cannot be started.
std::unique_ptr<std::thread> StartWorkerThread(KvtApiServer& server) noexcept;
