// Child processes on Windows: CreateProcessA with a command line quoted the way the C runtime
// splits it, an environment block built from this process's, and a wait with a time limit.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "ChildProcess.h"

namespace testsupport {
namespace {

// Quotes arg so that the child's C runtime reads it back unchanged: backslashes are literal
// except before a quote, where they and the quote are escaped.
std::string QuotedArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// Variable names ignore case on Windows.
bool IsOverridden(const char* entry, const Environment& environment) {
    for (const auto& [name, value] : environment) {
        if (_strnicmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') {
            return true;
        }
    }
    return false;
}

// "NAME=value\0...\0\0", this process's variables with the overrides in place.
std::string EnvironmentBlock(const Environment& environment) {
    std::string block;
    char* current = GetEnvironmentStringsA();
    for (const char* entry = current; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (!IsOverridden(entry, environment)) {
            block.append(entry).push_back('\0');
        }
    }
    FreeEnvironmentStringsA(current);
    for (const auto& [name, value] : environment) {
        block.append(name + "=" + value).push_back('\0');
    }
    block.push_back('\0');
    return block;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (m_process != 0) {
        const HANDLE process = reinterpret_cast<HANDLE>(m_process);
        TerminateProcess(process, 137);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const Environment& environment) {
    m_exit = ChildExit{};
    std::string commandLine;
    for (const std::string& arg : args) {
        commandLine += (commandLine.empty() ? "" : " ") + QuotedArgument(arg);
    }
    std::string block = EnvironmentBlock(environment);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        block.data(), nullptr, &startup, &info)) {
        m_exit.error = "CreateProcess " + program + ": error " + std::to_string(GetLastError());
        return false;
    }
    CloseHandle(info.hThread);
    m_process = reinterpret_cast<intptr_t>(info.hProcess);
    m_exit.started = true;
    return true;
}

ChildExit ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_process == 0) {
        return m_exit;
    }
    const HANDLE process = reinterpret_cast<HANDLE>(m_process);
    if (WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        TerminateProcess(process, 137);
        WaitForSingleObject(process, INFINITE);
        m_exit.timedOut = true;
    }
    DWORD code = 0;
    m_exit.exitCode = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
    CloseHandle(process);
    m_process = 0;
    return m_exit;
}

std::string CurrentExecutable() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

// Both the C runtime's copy (getenv) and the system's (the block children get) change.
void SetEnvironmentValue(const char* name, const char* value) {
    SetEnvironmentVariableA(name, value);
    _putenv_s(name, value != nullptr ? value : "");
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace testsupport
