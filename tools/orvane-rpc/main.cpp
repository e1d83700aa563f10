// orvane-rpc: a peer on the RPC side of the Orvane server bridge, on the library orvane_rpc.
// Opens the shared buffer and the two semaphores from the RPC side, sends commands and waits for
// their hand-back, and prints what the module copies over.
#include <cstdio>
#include <string>
#include <vector>

#include "ProgramVersion.h"
#include "RpcArgs.h"
#include "RpcSession.h"
#include "orvane_rpc.hpp"

namespace {

using namespace orvane_rpc;

// Turns the command line into one RpcRequest, opens the channel and runs the request in one
// RpcSession, whose result becomes the exit code. Version and help are answered before the channel
// is opened, so they neither need nor create the buffer and semaphores. The help is a raw string:
// the \n in its printf example is printed as two characters, and the text must not contain a
// closing parenthesis directly followed by a double quote, which would end the literal. Its
// defaults and exit codes are plain text, so a change to the constants or to RpcExitCode has to be
// repeated here.
const char kUsage[] =
    R"(Usage: orvane-rpc [--timeout-ms T] COMMAND [OPTIONS]
       orvane-rpc --help | --version

Plays the RPC side of the Orvane server bridge. Opens the shared buffer "THIRDPARTY_SMM"
(10240 bytes) and the semaphores "FROM_PLUGIN_TO_RPC" and "FROM_RPC_TO_PLUGIN" from the RPC
side, creating them when the module has not yet; VIPC_PREFIX, when set, is put before each
name, as on the module's side. Prints one line per event, prefixed "rpc:".

Commands:
  send TYPE [--len N] [--payload HEX] [--wait-ms T] [--expect hand-back|none]
        Write a command of TYPE at the start of the buffer (msgLen N, default 24 plus the
        payload; the payload's bytes follow the header), release FROM_RPC_TO_PLUGIN and wait
        up to T ms (default: the timeout) for its hand-back. The module hands back the types
        it posts to the Orvane client; a DS_QUALITY_MODE_REQUEST (0x1205) and a type it
        refuses get none: use --expect none for them.
  listen [--count N]
        Print what each of N (default 1) releases of FROM_PLUGIN_TO_RPC finds in the buffer:
        a module message (type, msgLen, the bytes up to the last non-zero one, enableYuv444
        of a configuration message, result of a DS_QUALITY_MODE_RESPONSE) or the hand-back
        of another peer's command. N 0: until a wait times out.
  ping [--count N] [--type TYPE] [--len N] [--payload HEX] [--warmup W] [--csv FILE]
        Send N commands (default 1000 of 0x2d82), each after the hand-back of the one
        before, after W more that are not counted. Prints the median, 99th percentile and
        minimum time from the start of a send (the library's checked write included) to its
        hand-back; --csv writes every sample in nanoseconds.
  script [FILE]
        Run the lines of FILE (default: standard input) as commands of this list, on one
        open channel; also 'wait MS' and 'echo TEXT'; '#' starts a comment. Stops at the
        first line that fails, with its exit code.

Options:
  --timeout-ms T   the longest wait for any one release, in ms (default 2000)
  --help           print this help and exit
  --version        print the version and exit
  TYPE is a number (decimal or 0x hex) or a name such as DS_QUALITY_MODE_REQUEST.

The channel, for RPC-side authors: one semaphore, FROM_PLUGIN_TO_RPC, signals both a message
from the module and the hand-back of a command, and each message of the module clears and
overwrites the whole buffer at any moment. So write a command only after taking what the
module sent, and tell a hand-back from a message by the command's own bytes: the module writes
srcModuleId 0x300A and dstModuleId 0x300B into the command where it lies and leaves the rest.
This tool speaks through the library orvane_rpc, which stamps bytes 0..3 (a sequence number)
and 8..11 ("ORPL"), which the module never touches.

Examples:
  orvane-rpc send 0x2d82
  orvane-rpc send DS_QUALITY_MODE_REQUEST --expect none --wait-ms 500
  orvane-rpc --timeout-ms 5000 listen --count 0
  orvane-rpc ping --count 10000 --warmup 100 --csv rounds.csv
  printf 'send 0x3084\nsend 0x2d8b --expect none --wait-ms 200\n' | orvane-rpc script

Exit codes:
  0  done, as expected
  1  bad command line or script line
  2  the buffer or a semaphore cannot be opened or released
  3  no hand-back within the wait (or one where none was expected), or fewer releases than
     listen --count asked for
  4  the script cannot be read or the CSV file cannot be written
)";

}  // namespace

int main(int argc, char** argv) {
    // Comes before parsing, so a version request ends here with exit code 0 whatever ParseRpcArgs
    // would make of the arguments.
    if (orvane_tools::PrintVersionIfAsked(argc, argv, "orvane-rpc")) {
        return kRpcOk;
    }
    // The program name is skipped. With no arguments the vector is empty, which ParseRpcArgs
    // refuses with "no command", giving exit code 1.
    const std::vector<std::string> args(argv + 1, argv + argc);
    RpcRequest request;
    std::string error;
    if (!ParseRpcArgs(args, kDefaultTimeoutMs, request, error)) {
        std::fprintf(stderr, "orvane-rpc: %s\nTry 'orvane-rpc --help'.\n", error.c_str());
        return kRpcUsage;
    }
    // Run takes every command but help, so help has to be dealt with here. It also arrives this
    // way from a line such as "send --help", since the parser turns that into the Help verb.
    if (request.verb == RpcVerb::Help) {
        std::fputs(kUsage, stdout);
        return kRpcOk;
    }
    // Declared before the session because the session keeps a reference to it: locals are
    // destroyed in reverse order, so the channel outlives its user.
    orvane::RpcChannel channel;
    if (channel.Open() != ORVANE_RPC_OK) {
        // Goes to stdout with the "rpc:" prefix, like the session's event lines, so a reader of
        // that output sees the failure too; command line errors go to stderr instead.
        std::fprintf(stdout, "rpc: %s\n", channel.OpenError().c_str());
        return kRpcChannel;
    }
    RpcSession session(channel);
    // Run returns an RpcExitCode value, which is passed on unchanged as the process's exit code.
    return session.Run(request);
}
