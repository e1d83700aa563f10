// The IPC library in memory: a named shared-memory region is a heap buffer and a named semaphore
// a counter on the registry's mutex with a condition variable, both shared by name within the
// test process, so a test plays the RPC side on the very objects the module opened.
#include <chrono>
#include <limits>

#include "FakeState.h"
#include "VIpc.h"

namespace fake {
namespace {

using detail::ReadLock;
using detail::Region;
using detail::SemaphoreCore;
using detail::WriteLock;

// What an open VShareMemory keeps behind m_handle.
struct Mapping {
    std::string name;
    std::shared_ptr<Region> region;
    uint64_t epoch;
};

// What an open VSystemSemaphore keeps behind m_handle.
struct OpenSemaphore {
    std::string name;
    std::shared_ptr<SemaphoreCore> core;
    uint64_t epoch;
};

Mapping* MappingOf(void* handle) { return static_cast<Mapping*>(handle); }
OpenSemaphore* SemaphoreOf(void* handle) { return static_cast<OpenSemaphore*>(handle); }

template <typename Handle>
std::string NameOf(const Handle* open) {
    return open != nullptr ? open->name : std::string();
}

void Unmap(WriteLock& state, void*& handle, void*& data, int32_t& size) {
    Mapping* mapping = MappingOf(handle);
    if (mapping == nullptr) {
        return;
    }
    if (mapping->epoch == state.epoch()) {
        --state.contents().openMappings;
    }
    delete mapping;
    handle = nullptr;
    data = nullptr;
    size = 0;
}

void CloseSemaphore(WriteLock& state, void*& handle) {
    OpenSemaphore* open = SemaphoreOf(handle);
    if (open == nullptr) {
        return;
    }
    if (open->epoch == state.epoch()) {
        --state.contents().openSemaphores;
    }
    delete open;
    handle = nullptr;
}

std::shared_ptr<SemaphoreCore>& CoreNamed(WriteLock& state, const std::string& name) {
    std::shared_ptr<SemaphoreCore>& core = state.contents().semaphores[name];
    if (!core) {
        core = std::make_shared<SemaphoreCore>();
    }
    return core;
}

// Takes one release, waiting for it up to timeout (for ever when empty).
bool TakeOne(WriteLock& state, SemaphoreCore& core,
             std::optional<std::chrono::milliseconds> timeout) {
    ++core.waiters;
    state.Notify();
    const auto released = [&core] { return core.count > 0; };
    bool taken = true;
    if (timeout) {
        taken = core.released.wait_for(state.lock(), *timeout, released);
    } else {
        core.released.wait(state.lock(), released);
    }
    --core.waiters;
    if (taken) {
        --core.count;
    }
    return taken;
}

// A count at the system's largest takes no further release.
bool GiveOne(SemaphoreCore& core) {
    if (core.count >= std::numeric_limits<int32_t>::max()) {
        return false;
    }
    ++core.count;
    core.released.notify_one();
    return true;
}

int32_t AcquireOn(const VSystemSemaphore* object, void* handle,
                  std::optional<std::chrono::milliseconds> timeout) {
    WriteLock state;
    OpenSemaphore* open = SemaphoreOf(handle);
    if (std::optional<int32_t> fault =
            detail::CountCall(state, Op::SemAcquire, NameOf(open), object)) {
        return *fault;
    }
    if (open == nullptr) {
        return -1;
    }
    // Held here, so the semaphore outlives the wait even if Reset drops the registry's share.
    const std::shared_ptr<SemaphoreCore> core = open->core;
    return TakeOne(state, *core, timeout) ? 0 : -1;
}

}  // namespace
}  // namespace fake

using fake::Op;
using fake::detail::CountCall;
using fake::detail::Text;
using fake::detail::WriteLock;

VShareMemory::~VShareMemory() {
    WriteLock state;
    fake::Unmap(state, m_handle, m_data, m_size);
}

int32_t VShareMemory::Open(const char* name, int32_t size, VSide, const VSecurity*) {
    WriteLock state;
    fake::Unmap(state, m_handle, m_data, m_size);
    const std::string key = Text(name);
    if (std::optional<int32_t> fault = CountCall(state, Op::ShmOpen, key, this)) {
        return *fault;
    }
    if (name == nullptr || size <= 0) {
        return -1;
    }
    // Unlike the real side's Open, nothing is cleared here: the module clears the buffer itself,
    // and a test that fills the region first sees whether it did.
    std::shared_ptr<fake::detail::Region>& region = state.contents().regions[key];
    if (!region) {
        region = std::make_shared<fake::detail::Region>(size);
    } else if (region->size < size) {
        // Never mapped smaller than asked; a region shared by pointer cannot grow in place.
        return -1;
    }
    m_handle = new fake::Mapping{key, region, state.epoch()};
    m_data = region->bytes.get();
    m_size = size;
    ++state.contents().openMappings;
    return 0;
}

void* VShareMemory::Data() {
    WriteLock state;
    if (CountCall(state, Op::ShmData, fake::NameOf(fake::MappingOf(m_handle)), this)) {
        return nullptr;
    }
    return m_data;
}

int32_t VShareMemory::Close() {
    WriteLock state;
    if (std::optional<int32_t> fault =
            CountCall(state, Op::ShmClose, fake::NameOf(fake::MappingOf(m_handle)), this)) {
        return *fault;
    }
    fake::Unmap(state, m_handle, m_data, m_size);
    return 0;
}

VSystemSemaphore::~VSystemSemaphore() {
    WriteLock state;
    fake::CloseSemaphore(state, m_handle);
    state.contents().liveSemaphoreObjects.erase(this);
}

int32_t VSystemSemaphore::Open(const char* name, VSide side, const VSecurity*) {
    WriteLock state;
    // An object made on the stack, not by the factory, becomes known here.
    state.contents().liveSemaphoreObjects.insert(this);
    fake::CloseSemaphore(state, m_handle);
    const std::string key = Text(name);
    if (std::optional<int32_t> fault = CountCall(state, Op::SemOpen, key, this)) {
        return *fault;
    }
    if (name == nullptr) {
        return -1;
    }
    std::shared_ptr<fake::detail::SemaphoreCore>& core = fake::CoreNamed(state, key);
    if (side == VSIDE_MODULE) {
        // The module's side starts each session clean.
        core->count = 0;
    }
    m_handle = new fake::OpenSemaphore{key, core, state.epoch()};
    ++state.contents().openSemaphores;
    return 0;
}

bool VSystemSemaphore::Opened() const { return m_handle != nullptr; }

int32_t VSystemSemaphore::Acquire() { return fake::AcquireOn(this, m_handle, std::nullopt); }

int32_t VSystemSemaphore::Acquire(int32_t timeoutMs) {
    return fake::AcquireOn(this, m_handle,
                           std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs));
}

int32_t VSystemSemaphore::Release() {
    WriteLock state;
    fake::OpenSemaphore* open = fake::SemaphoreOf(m_handle);
    if (std::optional<int32_t> fault = CountCall(state, Op::SemRelease, fake::NameOf(open), this)) {
        return *fault;
    }
    if (open == nullptr || !fake::GiveOne(*open->core)) {
        return -1;
    }
    if (open->epoch == state.epoch()) {
        ++state.contents().records.releaseCounts[open->name];
    }
    return 0;
}

int32_t VSystemSemaphore::Close() {
    WriteLock state;
    if (std::optional<int32_t> fault =
            CountCall(state, Op::SemClose, fake::NameOf(fake::SemaphoreOf(m_handle)), this)) {
        return *fault;
    }
    fake::CloseSemaphore(state, m_handle);
    return 0;
}

namespace fake {

uint8_t* SharedMemory(const std::string& name) {
    ReadLock state;
    const auto found = state.contents().regions.find(name);
    return found != state.contents().regions.end() ? found->second->bytes.get() : nullptr;
}

int32_t SharedMemorySize(const std::string& name) {
    ReadLock state;
    const auto found = state.contents().regions.find(name);
    return found != state.contents().regions.end() ? found->second->size : 0;
}

uint8_t* CreateSharedMemory(const std::string& name, int32_t size) {
    if (size <= 0) {
        return nullptr;
    }
    WriteLock state;
    std::shared_ptr<Region>& region = state.contents().regions[name];
    if (!region) {
        region = std::make_shared<Region>(size);
    }
    return region->bytes.get();
}

void Release(const std::string& name) {
    WriteLock state;
    GiveOne(*CoreNamed(state, name));
}

bool Acquire(const std::string& name, int timeoutMs) {
    WriteLock state;
    const std::shared_ptr<SemaphoreCore> core = CoreNamed(state, name);
    return TakeOne(state, *core, std::chrono::milliseconds(timeoutMs));
}

int64_t SemaphoreCount(const std::string& name) {
    ReadLock state;
    const auto found = state.contents().semaphores.find(name);
    return found != state.contents().semaphores.end() ? found->second->count : -1;
}

int SemaphoreWaiters(const std::string& name) {
    ReadLock state;
    const auto found = state.contents().semaphores.find(name);
    return found != state.contents().semaphores.end() ? found->second->waiters : 0;
}

int ReleaseCount(const std::string& name) {
    ReadLock state;
    const auto found = state.contents().records.releaseCounts.find(name);
    return found != state.contents().records.releaseCounts.end() ? found->second : 0;
}

}  // namespace fake
