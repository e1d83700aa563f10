// orvane-bench-copy: platform to RPC side in one process, with no receiver. The module's callback
// for 0x308A (40 bytes) and 0x308C (28, 4140 and 10240 bytes) on a running bridge, against what
// the copy needs at the least: memset(10240) + memcpy(n) + sem_post under a mutex. Two more pairs
// take the configuration message apart: its whole callback, and the ini reader alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "BenchSetup.h"
#include "InProcessRunner.h"
#include "ModuleHost.h"
#include "RawIpc.h"
#include "VIni.h"

namespace {

using namespace orvane_bench;

constexpr size_t kBufferSize = 10240;
constexpr const char* kRegionName = "BENCH_COPY_SMM";
constexpr const char* kSemaphoreName = "BENCH_COPY_TO_RPC";

struct Baseline {
    RawRegion region;
    RawSemaphore toRpc;
    std::mutex mutex;
};

std::vector<uint8_t> Message(int32_t type, int32_t length) {
    std::vector<uint8_t> message(static_cast<size_t>(length < 40 ? 40 : length), 0x5A);
    auto* header = reinterpret_cast<MsgHeader*>(message.data());
    header->msgType = type;
    header->msgLen = length;
    return message;
}

constexpr double kCopyTarget = 1.25;

InProcessCase CopyCase(const char* variant, int32_t type, int32_t length, size_t copied,
                       double target, ModuleHost& host, Baseline& baseline) {
    auto message = std::make_shared<std::vector<uint8_t>>(Message(type, length));
    InProcessCase pair;
    pair.variant = variant;
    pair.targetMedian = target;
    pair.module = [&host, message](benchmark::State& state) {
        auto* header = reinterpret_cast<MsgHeader*>(message->data());
        for (auto _ : state) {
            if (host.Deliver(header) != V_OK) {
                state.SkipWithError("the module refused the copy");
                break;
            }
        }
    };
    pair.baseline = [&baseline, message, copied](benchmark::State& state) {
        for (auto _ : state) {
            std::lock_guard<std::mutex> lock(baseline.mutex);
            std::memset(baseline.region.Data(), 0, kBufferSize);
            std::memcpy(baseline.region.Data(), message->data(), copied);
            baseline.toRpc.Post();
        }
    };
    return pair;
}

// What the module asks of the ini reader for each configuration message, against reading the
// same file with nothing but open, read and close.
InProcessCase IniCase(const std::string& iniFile) {
    InProcessCase pair;
    pair.variant = "ini read alone: IniGetInt against open + read + close";
    pair.module = [](benchmark::State& state) {
        for (auto _ : state) {
            if (IniGetInt("KVTX", "KVTX_YUV444_FLAG", -1,
                          "C:\\Program Files\\Velmor\\KVTServer\\kvtx.ini") != 1) {
                state.SkipWithError("the ini file gave no value");
                break;
            }
        }
    };
    pair.baseline = [iniFile](benchmark::State& state) {
        char text[4096];
        for (auto _ : state) {
            const int fd = open(iniFile.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t length = fd >= 0 ? read(fd, text, sizeof text) : -1;
            if (fd >= 0) {
                close(fd);
            }
            if (length <= 0) {
                state.SkipWithError("the ini file cannot be read");
                break;
            }
            benchmark::DoNotOptimize(text);
        }
    };
    return pair;
}

}  // namespace

int main(int argc, char** argv) {
    InProcessOptions options;
    RunEnvironment environment;
    if (!options.Parse(argc, argv) || !environment.Prepare(LogMode::File)) {
        return 2;
    }
    // The module's worker inherits the placement: it sleeps throughout, nothing signals it.
    if (!options.PinAsAsked()) {
        return 1;
    }
    ModuleHost host;
    Baseline baseline;
    if (!host.Load(DefaultModulePath()) || !host.Connect() ||
        !baseline.region.Open(kRegionName, kBufferSize, true) ||
        !baseline.toRpc.Open(kSemaphoreName, true)) {
        return 1;
    }
    InProcessPlan plan;
    plan.benchmark = "in-process copy, no receiver";
    plan.unit = "ns";
    plan.iterations = 1000;
    plan.repetitions = 400;
    plan.cases = {
        CopyCase("0x308A, 40 B", VMSG_KVT_NOTIFY, 40, 40, kCopyTarget, host, baseline),
        CopyCase("0x308C, 28 B", VMSG_KVT_DATA, 28, 28, kCopyTarget, host, baseline),
        CopyCase("0x308C, 4140 B", VMSG_KVT_DATA, 4140, 4140, kCopyTarget, host, baseline),
        CopyCase("0x308C, 10240 B", VMSG_KVT_DATA, 10240, 10240, kCopyTarget, host, baseline),
        // No target of its own: shows what the ini read and the log line add to the copy.
        CopyCase("0x308B, 4140 B: ini read + log line", VMSG_KVT_CONFIG, 4140, 4140, 0, host,
                 baseline),
        IniCase(environment.IniFile()),
    };
    const int status = RunInProcess(options, plan);
    host.Disconnect();
    for (const char* name : {"THIRDPARTY_SMM", kRegionName}) {
        UnlinkRegion(name);
    }
    for (const char* name : {"FROM_PLUGIN_TO_RPC", "FROM_RPC_TO_PLUGIN", kSemaphoreName}) {
        UnlinkSemaphore(name);
    }
    return status;
}
