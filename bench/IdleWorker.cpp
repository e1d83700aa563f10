// Idle: with the bridge running and nothing sent, the module's worker should cost no CPU at all.
// Its user and system ticks over a watch of 2 s (from /proc), beside those of a thread that is
// blocked in sem_wait for the same time, which is what the worker should be.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchModes.h"
#include "Sides.h"

namespace orvane_bench {

namespace {

// utime + stime of thread tid of this process; -1 when it cannot be read.
long long ThreadTicks(int tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The thread's name, in parentheses, may hold blanks: count fields after the last ')'.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    long long utime = 0;
    long long stime = 0;
    if (rest == nullptr ||
        std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime,
                    &stime) != 2) {
        return -1;
    }
    return utime + stime;
}

}  // namespace

int RunIdleWorker(const HostOptions& options, bool smoke) {
    HostSide host;
    if (!host.Start(options)) {
        return 1;
    }
    Channel& raw = host.RawChannel();
    std::atomic<int> blockedThread{-1};
    std::thread blocked([&] {
        blockedThread = static_cast<int>(syscall(SYS_gettid));
        raw.toHost.Wait();
    });
    while (blockedThread < 0) {
        std::this_thread::yield();
    }
    const auto watch = smoke ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2000);
    const long long workerBefore = ThreadTicks(host.WorkerThread());
    const long long blockedBefore = ThreadTicks(blockedThread);
    std::this_thread::sleep_for(watch);
    const long long workerAfter = ThreadTicks(host.WorkerThread());
    const long long blockedAfter = ThreadTicks(blockedThread);
    raw.toHost.Post();
    blocked.join();
    if (workerBefore < 0 || workerAfter < 0 || blockedBefore < 0 || blockedAfter < 0) {
        std::fprintf(stderr, "idle: cannot read the threads' ticks\n");
        return 1;
    }
    Row row;
    row.benchmark = "idle worker";
    row.variant = "bridge running, nothing sent; CPU ticks of the thread";
    row.placement = options.placement.pinned
                        ? "pinned: host CPU " + std::to_string(options.placement.hostCpu)
                        : "unpinned";
    row.unit = "ticks";
    // One watch each: its ticks are the side's only sample.
    const auto watched = [](long long before, long long after) {
        return Summarize(std::vector<double>{static_cast<double>(after - before)});
    };
    row.module = watched(workerBefore, workerAfter);
    row.baseline = watched(blockedBefore, blockedAfter);
    row.samplesNote = "one watch of " + std::to_string(watch.count()) + " ms; " +
                      std::to_string(sysconf(_SC_CLK_TCK)) + " ticks/s";
    row.targetAbsolute = 0;
    EmitRow(row);
    return 0;
}

}  // namespace orvane_bench
