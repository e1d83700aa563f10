// The child-role registry: a test executable started with "--child-role NAME args..." runs the
// registered function instead of the tests, and exits with its result.
#include <cstring>
#include <map>
#include <string>

#include "ChildProcess.h"

namespace testsupport {
namespace {

constexpr const char* kRoleFlag = "--child-role";

std::map<std::string, ChildRole>& Roles() {
    static std::map<std::string, ChildRole> roles;
    return roles;
}

std::vector<std::string> RoleCommandLine(const std::string& role,
                                         const std::vector<std::string>& args) {
    std::vector<std::string> commandLine{CurrentExecutable(), kRoleFlag, role};
    commandLine.insert(commandLine.end(), args.begin(), args.end());
    return commandLine;
}

}  // namespace

bool RegisterChildRole(const char* name, ChildRole role) {
    return Roles().emplace(name, role).second;
}

std::optional<int> RunChildRoleIfAsked(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], kRoleFlag) != 0) {
        return std::nullopt;
    }
    const auto found = Roles().find(argv[2]);
    if (found == Roles().end()) {
        return 127;  // no such role: a mistake in the test, reported as a failed child
    }
    return found->second(std::vector<std::string>(argv + 3, argv + argc));
}

bool StartChildRole(ChildProcess& child, const std::string& role,
                    const std::vector<std::string>& args, const Environment& environment) {
    return child.Start(CurrentExecutable(), RoleCommandLine(role, args), environment);
}

ChildExit RunChildRole(const std::string& role, const std::vector<std::string>& args,
                       const Environment& environment, std::chrono::milliseconds timeout) {
    return RunChild(CurrentExecutable(), RoleCommandLine(role, args), environment, timeout);
}

ChildExit RunChild(const std::string& program, const std::vector<std::string>& args,
                   const Environment& environment, std::chrono::milliseconds timeout) {
    ChildProcess child;
    child.Start(program, args, environment);
    return child.Wait(timeout);
}

}  // namespace testsupport
