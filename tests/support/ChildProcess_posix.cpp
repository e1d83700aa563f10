// Child processes on POSIX: posix_spawn with a built environment, and a wait for the exit that
// gives up at the time limit and kills the child.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "ChildProcess.h"

extern char** environ;

namespace testsupport {
namespace {

bool IsOverridden(const char* entry, const Environment& environment) {
    for (const auto& [name, value] : environment) {
        if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') {
            return true;
        }
    }
    return false;
}

std::vector<std::string> MergedEnvironment(const Environment& environment) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!IsOverridden(*entry, environment)) {
            merged.emplace_back(*entry);
        }
    }
    for (const auto& [name, value] : environment) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Returns once the child has ended, without reaping it: its pid stays ours, safe to kill,
// until Wait reaps it.
void AwaitEnd(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (m_process != 0) {
        kill(static_cast<pid_t>(m_process), SIGKILL);
        waitpid(static_cast<pid_t>(m_process), nullptr, 0);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const Environment& environment) {
    m_exit = ChildExit{};
    std::vector<std::string> argStrings = args;
    std::vector<std::string> envStrings = MergedEnvironment(environment);
    std::vector<char*> argv = PointersTo(argStrings);
    std::vector<char*> envp = PointersTo(envStrings);
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (error != 0) {
        m_exit.error = "posix_spawn " + program + ": " + std::strerror(error);
        return false;
    }
    m_process = pid;
    m_exit.started = true;
    return true;
}

ChildExit ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_process == 0) {
        return m_exit;
    }
    const pid_t pid = static_cast<pid_t>(m_process);
    // A thread blocked in waitid instead of a polling loop: the caller wakes only at the end or
    // at the time limit, so a benchmark's pinned CPU stays quiet while its child runs.
    std::promise<void> ended;
    std::future<void> endedSignal = ended.get_future();
    std::thread watcher([pid, &ended] {
        AwaitEnd(pid);
        ended.set_value();
    });
    if (endedSignal.wait_for(timeout) != std::future_status::ready) {
        kill(pid, SIGKILL);
        m_exit.timedOut = true;
    }
    watcher.join();
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, 0);
    m_process = 0;
    m_exit.exitCode = reaped == pid ? ExitCodeOf(status) : -1;
    return m_exit;
}

std::string CurrentExecutable() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

void SetEnvironmentValue(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace testsupport
