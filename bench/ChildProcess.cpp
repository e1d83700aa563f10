// posix_spawn of this executable and a wait for its exit that gives up at a deadline.
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ModuleHost.h"

// POSIX leaves it to the program to declare environ; passing it hands the child the variables set
// by this process.
extern char** environ;

namespace orvane_bench {

namespace {

sigset_t ChildSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    return set;
}

}  // namespace

// A blocked SIGCHLD stays pending until it is taken; unblocked, its default action would discard
// it and Wait would sleep on.
void BlockChildSignal() {
    const sigset_t set = ChildSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Wait sets m_pid to -1 once it has reaped the child, so a process id that the system may have
// reused is never killed here.
ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& args) {
    const std::string program = ExecutablePath();
    std::vector<char*> argv;
    // The pointers refer to the strings of program and args, which both outlive the spawn call;
    // the casts only satisfy its signature.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // The child starts with no signal blocked, whatever the host thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int error =
        posix_spawn(&m_pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(error));
        // m_pid is unspecified after a failed spawn; -1 keeps the destructor from signalling some
        // other process.
        m_pid = -1;
        return false;
    }
    return true;
}

int ChildProcess::Wait(int64_t timeoutMs) {
    const sigset_t set = ChildSignalSet();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    while (m_pid > 0) {
        int status = 0;
        // Asking before sleeping catches a child that has already ended, whether or not its signal
        // is still pending.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (done < 0 || now.tv_sec >= deadline.tv_sec) {
            break;
        }
        const timespec left{deadline.tv_sec - now.tv_sec, 0};
        // The result does not matter: a signal, a timeout or an interruption all lead back to
        // waitpid, which decides. A child ending just before this call is not missed, because its
        // blocked signal is pending and ends the sleep at once.
        sigtimedwait(&set, nullptr, &left);
    }
    std::fprintf(stderr, "the RPC side did not end in time; killed\n");
    return -1;  // the destructor kills and reaps it
}

}  // namespace orvane_bench
