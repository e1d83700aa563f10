// The module's factory for semaphore objects and the worker thread: failures become empty
// pointers, so nothing throws out of the module.
#include "ObjectFactory.h"

#include <new>
#include <system_error>

#include "KvtApiServer.h"
#include "ModulePin.h"

std::unique_ptr<VSystemSemaphore> MakeSemaphoreObject() noexcept {
    return std::unique_ptr<VSystemSemaphore>(new (std::nothrow) VSystemSemaphore());
}

std::unique_ptr<std::thread> StartWorkerThread(KvtApiServer& server) noexcept {
    try {
        // Taken before the thread exists, so the module cannot go while the thread starts.
        return std::make_unique<std::thread>([&server, pin = ModulePin::Acquire()]() mutable {
            server.EchoLoop();
            pin.ReleaseAndEndThread();
        });
    } catch (const std::system_error&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
