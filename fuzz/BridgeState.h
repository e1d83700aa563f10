// The bridge's IPC object names and the fuzzers' checks of what the module holds open, as the
// fake platform counts it: everything while the bridge runs, nothing once it has stopped.
#pragma once

#include "FakePlatform.h"
#include "FuzzCheck.h"
#include "OrvaneProtocol.h"

namespace fuzz {

constexpr const char* kSharedMemoryName = ORVANE_SHARED_MEMORY_NAME;
constexpr const char* kFromPluginName = ORVANE_TO_RPC_SEMAPHORE_NAME;
constexpr const char* kToPluginName = ORVANE_TO_MODULE_SEMAPHORE_NAME;

// The module owns two semaphore objects at most: each start replaces the ones it had.
constexpr int kSemaphoreObjects = 2;

inline void CheckBridgeRunning() {
    FUZZ_CHECK_EQ(fake::OpenMappings(), 1);
    FUZZ_CHECK_EQ(fake::OpenSemaphores(), 2);
    FUZZ_CHECK_EQ(fake::LiveSemaphoreObjects(), kSemaphoreObjects);
    FUZZ_CHECK_EQ(fake::RunningWorkerThreads(), 1);
}

inline void CheckBridgeStopped() {
    FUZZ_CHECK_EQ(fake::OpenMappings(), 0);
    FUZZ_CHECK_EQ(fake::OpenSemaphores(), 0);
    FUZZ_CHECK(fake::LiveSemaphoreObjects() <= kSemaphoreObjects);
    FUZZ_CHECK_EQ(fake::RunningWorkerThreads(), 0);
}

}  // namespace fuzz
