// orvane-host: a host simulator for the Orvane server bridge module. Loads the module by path,
// checks its two entry points, and runs a script of platform messages against it, printing a
// transcript of everything that crosses the module's boundary.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "HostScript.h"
#include "HostSimulator.h"
#include "LoadedModule.h"
#include "ModuleLibrary.h"
#include "ProgramVersion.h"
#include "Transcript.h"

namespace {

using namespace orvane_host;
using orvane_hostlib::LoadedModule;
using orvane_hostlib::ModuleLibrary;
using orvane_hostlib::OpenResult;

// Printed as is with fputs, so the text is never read as a format string. The exit codes listed at
// its end are the values that main, RunHost and RunScript return, so a changed code has to be
// changed here too.
const char kUsage[] =
    R"(Usage: orvane-host [--script FILE] [--module PATH] [--quiet]
       orvane-host --help | --version

Loads the Orvane server bridge module and plays the host platform around it: gives it a context
record and a UI callback, delivers the platform messages of a script, prints every message the
module posts, and answers as the Orvane client module and the display-service module would.
Prints one line per event, prefixed with who speaks (host, ui, client-module, ds-module,
platform). The module's log lines go to standard error, or to the file named by VLOG_FILE.

Options:
  --script FILE   read the script from FILE (default: standard input)
  --module PATH   the module library (default: the one beside this program,
                  libVOrvaneServerPlugin.so or VOrvaneServerPlugin.dll, or on Linux the
                  one in ../lib of an installed tree)
  --quiet         print only failures and echo lines
  --help          print this help and exit
  --version       print the version and exit

Script: one command per line; '#' starts a comment.
  load | unload            call VOrvaneServerModuleLoad / VOrvaneServerModuleUnload
  connect [OPTS]           deliver VMSG_PLATFORM_CONNECT (0x81)
  disconnect [OPTS]        deliver VMSG_PLATFORM_DISCONNECT (0x82)
  config [OPTS]            deliver the configuration message 0x308b (4140 bytes)
  stop [OPTS]              deliver the stop message 0x300b (24 bytes)
  send TYPE [OPTS]         deliver a message of TYPE (a number or a name)
  ds-result N              the display-service module answers DS_QUALITY_MODE_REQUEST with a
                           DS_QUALITY_MODE_RESPONSE of result N (default 0), from a host thread
  ui-result N              the UI callback returns N (default 0)
  ui-callback on|off       set or clear the UI callback in the bridge record (default on)
  post-result N            VWriteMsg returns N to the module (default 0: posted)
  wait MS                  sleep MS milliseconds
  expect-post TYPE [N] [timeout=MS]
                           wait up to MS (default 2000) for N (default 1) posts of TYPE not
                           taken by an earlier expect-post; N 0: none may arrive within MS
  expect-result N          the module's last result must be N
  echo TEXT                print TEXT

  OPTS of the delivering commands:
  len=N                    message length, header included (default: the bytes the module
                           reads for the type, at least 24); the heap buffer is exactly this
                           long, or 24 bytes when N is shorter than the header
  msglen=N                 msgLen in the header only; the buffer keeps its length
  src=ID dst=ID            the header's module fields (default 0 and MODULE_ORVANE_SERVER)
  result=N yuv=N           the 32-bit value at offset 24 / the byte at offset 31
  u8@OFF=V u16@OFF=V u32@OFF=V hex@OFF=BYTES
                           write a little-endian value or hex bytes at offset OFF
  Numbers are decimal or 0x hex; types and modules may be given by name (VMSG_KVT_DATA,
  DS_QUALITY_MODE_RESPONSE, MODULE_DS).

Examples:
  printf 'load\nconnect\nconfig yuv=1\nstop\n' | orvane-host
  orvane-host --script session.txt --module build/bin/libVOrvaneServerPlugin.so
  A session that waits for the RPC side's commands:
    load
    connect
    expect-post 0x2d82 timeout=30000
    send DS_QUALITY_MODE_RESPONSE result=4
    disconnect

Exit codes:
  0  the script ran to its end
  1  bad command line
  2  the script cannot be read or has a bad line
  3  the module library is missing or cannot be loaded
  4  the library does not export VOrvaneServerModuleLoad
  5  the library does not export VOrvaneServerModuleUnload
  6  VOrvaneServerModuleLoad returned non-zero
  7  no message callback registered (after load, or a message before load)
  8  an expect-post or expect-result did not hold
)";

// Filled by ParseOptions. An option given twice keeps its last value, since each branch simply
// assigns.
struct Options {
    std::string scriptPath;  // empty: standard input
    std::string modulePath;  // empty: beside the executable
    bool quiet = false;
    bool help = false;
};

// Walks the arguments once from left to right and stops at the first bad one with error set.
// Options read before that point stay in options, so a caller must not use them after false.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Checked before the branches so that their argv[++i] always has an argument to read. With
        // "orvane-host --script" argc is 2 and i is 1, so i + 1 reaches argc and the error is
        // returned instead of a string being built from the null pointer at argv[argc].
        const bool takesValue = arg == "--script" || arg == "--module";
        if (takesValue && i + 1 >= argc) {
            error = "option " + arg + " needs a value";
            return false;
        }
        // Only a flag is set and parsing goes on, so an unknown argument after --help is still an
        // error.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--script") {
            // The next argument is taken whatever it looks like: "--script --quiet" names a file
            // called --quiet and leaves quiet off.
            options.scriptPath = argv[++i];
        } else if (arg == "--module") {
            options.modulePath = argv[++i];
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    return true;
}

// Parses and runs one line at a time, so the commands before a bad line have already been carried
// out when the error is found. The first exit code other than kExitOk ends the script and is
// handed back unchanged.
int RunScript(std::istream& script, HostSimulator& host, Transcript& transcript) {
    std::string line;
    int lineNumber = 0;
    while (std::getline(script, line)) {
        // Counted before parsing and for every line read, including those that hold no command, so
        // the number matches what an editor shows.
        ++lineNumber;
        // Made anew for each line, so that no field of an earlier command carries over into this
        // one.
        ScriptCommand command;
        std::string error;
        const ParseStatus status = ParseScriptLine(line, command, error);
        if (status == ParseStatus::Error) {
            // Goes through Always because --quiet must not hide why the run ended.
            transcript.Always("host", "script line " + std::to_string(lineNumber) + ": " + error);
            return kExitScript;
        }
        // A line whose status is neither Error nor Command gives nothing to run and is passed
        // over.
        if (status == ParseStatus::Command) {
            const int code = host.Run(command);
            if (code != kExitOk) {
                return code;
            }
        }
    }
    // Reached only when each command returned kExitOk; a run that stops early ends without this
    // line.
    transcript.Event("host", "end of script");
    return kExitOk;
}

// Loads the library and checks both entry points, then runs the script. The simulator outlives
// the library: the module's teardown at Close may still post through the simulator's sink.
int RunHost(const Options& options, std::istream& script) {
    // Declared first and so destroyed last: the module, the simulator and the closing line below
    // all come before its end.
    Transcript transcript(options.quiet);
    const std::string path = options.modulePath.empty() ? ModuleLibrary::DefaultPath()
                                                        : options.modulePath;
    LoadedModule module;
    std::string error;
    const OpenResult opened = module.Open(path, error);
    // Each way of failing has its own exit code, so a caller can tell a missing library (3) from a
    // missing load entry (4) or unload entry (5). The last branch takes whatever result the first
    // two do not name.
    if (opened != OpenResult::Ok) {
        transcript.Always("host", error);
        return opened == OpenResult::LibraryLoad   ? kExitLibraryLoad
               : opened == OpenResult::NoLoadEntry ? kExitNoLoadSymbol
                                                   : kExitNoUnloadSymbol;
    }
    transcript.Event("host", "loaded " + path);
    HostSimulator host(module, transcript);
    const int code = RunScript(script, host, transcript);
    // Must come before Close: a delivery still under way from a host thread would otherwise call
    // into a library that is being unloaded. Both steps also run when the script failed, because
    // its code is only kept here and returned at the end.
    host.StopDeliveries();
    module.Close();
    transcript.Event("host", "module library closed");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Asked before ParseOptions, which has no branch for --version and would refuse it as an
    // unknown argument.
    if (orvane_tools::PrintVersionIfAsked(argc, argv, "orvane-host")) {
        return kExitOk;
    }
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        // Standard output is kept for the transcript and the help, so command line errors go to
        // standard error.
        std::fprintf(stderr, "orvane-host: %s\nTry 'orvane-host --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (options.scriptPath.empty()) {
        return RunHost(options, std::cin);
    }
    // Opened before RunHost so that an unreadable script is reported without the module having
    // been loaded.
    std::ifstream script(options.scriptPath);
    if (!script) {
        std::fprintf(stderr, "orvane-host: cannot read the script %s: %s\n",
                     options.scriptPath.c_str(), std::strerror(errno));
        return kExitScript;
    }
    return RunHost(options, script);
}
