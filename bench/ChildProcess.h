// The RPC side of a two-process benchmark: this executable relaunched with posix_spawn in a
// child role, and waited for with a time limit so that a hang ends the run instead of blocking it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_bench {

// Blocks SIGCHLD in the calling thread, so Wait can take it with sigtimedwait. Call it on the
// host thread before it starts any thread (the module's worker included), which inherit the mask.
void BlockChildSignal();

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills and reaps a child that still runs

    // Starts this executable with args after its own name, in this process's environment.
    bool Start(const std::vector<std::string>& args);
    // The child's exit status; -1 when it was still running after timeoutMs and was killed, or
    // ended by a signal.
    int Wait(int64_t timeoutMs);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    pid_t m_pid = -1;
};

}  // namespace orvane_bench
