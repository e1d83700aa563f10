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

#include "InProcessRunner.h"
#include "ProgramVersion.h"
#include "RawIpc.h"
#include "VIni.h"

namespace {

using namespace orvane_bench;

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
        RunSteps(state, "the module refused the copy",
                 [&host, header] { return host.Deliver(header) == V_OK; });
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
        RunSteps(state, "the ini file gave no value", [] {
            return IniGetInt("KVTX", "KVTX_YUV444_FLAG", -1,
                             "C:\\Program Files\\Velmor\\KVTServer\\kvtx.ini") == 1;
        });
    };
    pair.baseline = [iniFile](benchmark::State& state) {
        char text[4096];
        RunSteps(state, "the ini file cannot be read", [&] {
            const int fd = open(iniFile.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t length = fd >= 0 ? read(fd, text, sizeof text) : -1;
            if (fd >= 0) {
                close(fd);
            }
            benchmark::DoNotOptimize(text);
            return length > 0;
        });
    };
    return pair;
}

}  // namespace

int main(int argc, char** argv) {
    if (orvane_tools::PrintVersionIfAsked(argc, argv, "orvane-bench-copy")) {
        return 0;
    }
    // The module's worker inherits the placement: it sleeps throughout, nothing signals it.
    InProcessHost host;
    if (const int failed = host.Start(argc, argv)) {
        return failed;
    }
    ModuleHost& module = host.Module();
    Baseline baseline;
    if (!module.Connect() || !baseline.region.Open(kRegionName, kBufferSize, true) ||
        !baseline.toRpc.Open(kSemaphoreName, true)) {
        return 1;
    }
    InProcessPlan plan;
    plan.benchmark = "in-process copy, no receiver";
    plan.unit = "ns";
    plan.iterations = 1000;
    plan.repetitions = 400;
    plan.cases = {
        CopyCase("0x308A, 40 B", VMSG_KVT_NOTIFY, 40, 40, kCopyTarget, module, baseline),
        CopyCase("0x308C, 28 B", VMSG_KVT_DATA, 28, 28, kCopyTarget, module, baseline),
        CopyCase("0x308C, 4140 B", VMSG_KVT_DATA, 4140, 4140, kCopyTarget, module, baseline),
        CopyCase("0x308C, 10240 B", VMSG_KVT_DATA, ORVANE_BUFFER_SIZE, ORVANE_BUFFER_SIZE,
                 kCopyTarget, module, baseline),
        // No target of its own: shows what the ini read and the log line add to the copy.
        CopyCase("0x308B, 4140 B: ini read + log line", VMSG_KVT_CONFIG, 4140, 4140, 0, module,
                 baseline),
        IniCase(host.Environment().IniFile()),
    };
    return host.Run(plan, {kRegionName}, {kSemaphoreName});
}
