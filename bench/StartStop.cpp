// orvane-bench-startstop: one VMSG_PLATFORM_CONNECT and one VMSG_PLATFORM_DISCONNECT through the
// module's callback, against the raw cycle the bridge needs at the least: the region opened,
// sized, mapped and zeroed, two named semaphores opened, a thread started, woken and joined, and
// everything closed again. Like the module, the baseline keeps its named objects between cycles.
// A second pair, without the thread, sets the IPC stand-ins' open and close against the raw calls.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

#include "InProcessRunner.h"
#include "ProgramVersion.h"
#include "RawIpc.h"
#include "VIpc.h"

namespace {

using namespace orvane_bench;

constexpr const char* kRegionName = "BENCH_CYCLE_SMM";
constexpr const char* kToRpcName = "BENCH_CYCLE_TO_RPC";
constexpr const char* kToHostName = "BENCH_CYCLE_TO_HOST";
constexpr const char* kStandInRegionName = "BENCH_STANDIN_SMM";
constexpr const char* kStandInToRpcName = "BENCH_STANDIN_TO_RPC";
constexpr const char* kStandInToHostName = "BENCH_STANDIN_TO_HOST";

struct CycleNames {
    std::string region = IpcObjectName(kRegionName);
    std::string toRpc = IpcObjectName(kToRpcName);
    std::string toHost = IpcObjectName(kToHostName);
};

// One start and stop with nothing but the system calls, with or without the worker thread.
// False when any of them failed.
bool RawCycle(const CycleNames& names, bool startWorker) {
    const int fd = shm_open(names.region.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    void* data = ftruncate(fd, kBufferSize) == 0
                     ? mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    close(fd);
    if (data == MAP_FAILED) {
        return false;
    }
    std::memset(data, 0, kBufferSize);
    sem_t* toRpc = sem_open(names.toRpc.c_str(), O_CREAT, 0600, 0u);
    sem_t* toHost = sem_open(names.toHost.c_str(), O_CREAT, 0600, 0u);
    const bool opened = toRpc != SEM_FAILED && toHost != SEM_FAILED;
    if (opened && startWorker) {
        std::thread worker([toHost] { sem_wait(toHost); });
        sem_post(toHost);
        worker.join();
    }
    if (toRpc != SEM_FAILED) {
        sem_close(toRpc);
    }
    if (toHost != SEM_FAILED) {
        sem_close(toHost);
    }
    munmap(data, kBufferSize);
    return opened;
}

// The module's IPC steps alone, through the stand-ins: the region held for the whole run as the
// server object holds it, fresh semaphore objects at each start, as the module makes them.
bool StandInCycle(VShareMemory& region) {
    if (region.Open(kStandInRegionName, kBufferSize, VSIDE_MODULE, nullptr) != 0 ||
        region.Data() == nullptr) {
        return false;
    }
    std::memset(region.Data(), 0, kBufferSize);
    auto toRpc = std::make_unique<VSystemSemaphore>();
    auto toHost = std::make_unique<VSystemSemaphore>();
    const bool opened = toRpc->Open(kStandInToRpcName, VSIDE_MODULE, nullptr) == 0 &&
                        toHost->Open(kStandInToHostName, VSIDE_MODULE, nullptr) == 0;
    region.Close();
    toRpc->Close();
    toHost->Close();
    return opened;
}

InProcessCase IpcOnlyCase(const CycleNames& names, VShareMemory& region) {
    InProcessCase pair;
    pair.variant = "IPC open + close only, stand-ins against raw calls";
    pair.module = [&region](benchmark::State& state) {
        RunSteps(state, "the stand-ins' cycle failed", [&region] { return StandInCycle(region); });
    };
    pair.baseline = [&names](benchmark::State& state) {
        RunSteps(state, "the raw cycle failed", [&names] { return RawCycle(names, false); });
    };
    return pair;
}

}  // namespace

int main(int argc, char** argv) {
    if (orvane_tools::PrintVersionIfAsked(argc, argv, "orvane-bench-startstop")) {
        return 0;
    }
    // Every worker the module starts inherits this thread's placement, like the baseline's.
    InProcessHost host;
    if (const int failed = host.Start(argc, argv)) {
        return failed;
    }
    ModuleHost& module = host.Module();
    const CycleNames names;
    InProcessCase pair;
    pair.variant = "connect + disconnect, log to file";
    pair.targetMedian = 1.5;
    pair.module = [&module](benchmark::State& state) {
        MsgHeader connect = ControlMessage(VMSG_PLATFORM_CONNECT);
        MsgHeader disconnect = ControlMessage(VMSG_PLATFORM_DISCONNECT);
        RunSteps(state, "VMSG_PLATFORM_CONNECT failed", [&] {
            const bool connected = module.Deliver(&connect) == V_OK;
            module.Deliver(&disconnect);
            return connected;
        });
    };
    pair.baseline = [&names](benchmark::State& state) {
        RunSteps(state, "the raw cycle failed", [&names] { return RawCycle(names, true); });
    };
    InProcessPlan plan;
    plan.benchmark = "start/stop";
    plan.unit = "µs";
    plan.iterations = 1;
    plan.repetitions = 400;
    VShareMemory standInRegion;
    plan.cases = {pair, IpcOnlyCase(names, standInRegion)};
    return host.Run(plan, {kRegionName, kStandInRegionName},
                    {kToRpcName, kToHostName, kStandInToRpcName, kStandInToHostName});
}
