// The unit tests' factory for the server's semaphore objects and worker thread: each is a
// platform call that a fault plan can fail, and otherwise makes the real thing, counted so a
// test sees what is still alive or running.
#include <new>
#include <system_error>

#include "FakeState.h"
#include "KvtApiServer.h"
#include "ObjectFactory.h"

namespace {

void NoteWorkerEnded(uint64_t epoch) {
    fake::detail::WriteLock state;
    if (state.epoch() == epoch) {
        --state.contents().runningWorkers;
    }
}

}  // namespace

std::unique_ptr<VSystemSemaphore> MakeSemaphoreObject() noexcept {
    fake::detail::WriteLock state;
    if (fake::detail::CountCall(state, fake::Op::SemaphoreCreate, "", nullptr)) {
        return nullptr;
    }
    std::unique_ptr<VSystemSemaphore> semaphore(new (std::nothrow) VSystemSemaphore());
    if (semaphore) {
        state.contents().liveSemaphoreObjects.insert(semaphore.get());
    }
    return semaphore;
}

std::unique_ptr<std::thread> StartWorkerThread(KvtApiServer& server) noexcept {
    uint64_t epoch = 0;
    {
        fake::detail::WriteLock state;
        if (fake::detail::CountCall(state, fake::Op::ThreadCreate, "", &server)) {
            return nullptr;
        }
        // Counted before the thread exists, so a worker that ends at once cannot go below zero.
        ++state.contents().runningWorkers;
        epoch = state.epoch();
    }
    // Named here, where friendship grants access, rather than inside the lambda.
    void (KvtApiServer::*const echoLoop)() = &KvtApiServer::EchoLoop;
    try {
        return std::make_unique<std::thread>([&server, echoLoop, epoch] {
            (server.*echoLoop)();
            NoteWorkerEnded(epoch);
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    NoteWorkerEnded(epoch);
    return nullptr;
}
