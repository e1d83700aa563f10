// Starting another program (or this test executable in a child role) with arguments and extra
// environment, and waiting for its exit with a time limit, so a hung child fails a test instead
// of hanging it. One implementation per system: posix_spawn, or CreateProcess.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Variables set for the child on top of (or in place of) this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildExit {
    bool started = false;   // false: the program could not be started (see error)
    bool timedOut = false;  // true: still running at the time limit, so it was killed
    int exitCode = -1;      // the exit status; 128 + the signal's number for a killed POSIX child
    std::string error;

    bool Succeeded() const { return started && !timedOut && exitCode == 0; }
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills and reaps a child that is still running

    // Starts program with args (args[0] is the program's own name for it). On failure the
    // result says why and Wait returns at once.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const Environment& environment);
    // Waits for the exit for up to timeout, then kills the child.
    ChildExit Wait(std::chrono::milliseconds timeout);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    intptr_t m_process = 0;  // pid or process handle; 0 when none is running
    ChildExit m_exit;
};

// Start followed by Wait.
ChildExit RunChild(const std::string& program, const std::vector<std::string>& args,
                   const Environment& environment, std::chrono::milliseconds timeout);

// The path of the running executable.
std::string CurrentExecutable();

// Sets (or, with a null value, removes) a variable of this process's environment.
void SetEnvironmentValue(const char* name, const char* value);

// This process's id, for names that must not clash with another run's.
int CurrentProcessId();

// ---- Child roles: the test executable relaunched to play the other process of a test. ------

using ChildRole = int (*)(const std::vector<std::string>& args);

// Registers role under name; use at namespace scope: `const bool kRegistered = ...;`.
bool RegisterChildRole(const char* name, ChildRole role);

// When argv asks for a child role, runs it and returns its exit code; otherwise nothing.
// The test executable's main calls this before starting GoogleTest.
std::optional<int> RunChildRoleIfAsked(int argc, char** argv);

// Starts this executable in role name with args.
bool StartChildRole(ChildProcess& child, const std::string& role,
                    const std::vector<std::string>& args, const Environment& environment);
ChildExit RunChildRole(const std::string& role, const std::vector<std::string>& args,
                       const Environment& environment, std::chrono::milliseconds timeout);

}  // namespace testsupport
