// What every benchmark process sets up before it loads the module: where its threads run (two
// distinct CPUs, or wherever the scheduler likes), a private temp folder, a unique IPC prefix,
// the logger's destination and level, and the ini file that the configuration message reads.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvane_bench {

// Where the host side (and the worker, which inherits the host thread's affinity) and the RPC
// side run.
struct Placement {
    bool pinned = false;
    int hostCpu = -1;
    int rpcCpu = -1;

    std::string Describe() const;
};

// "--pin" picks the two highest-numbered CPUs this process may use, "--pin=A,B" names them,
// "--unpinned" leaves both sides to the scheduler. False for anything else or unusable CPUs.
bool ParsePlacement(const std::string& arg, Placement& placement);

// Pins the calling thread (threads it starts afterwards inherit it). False with a line on stderr.
bool PinThisThread(int cpu);
// True when thread tid of this process may run on cpu alone.
bool ThreadPinnedTo(pid_t tid, int cpu);

enum class LogMode {
    File,          // every record written to a file by the logger's default sink
    DropProgress,  // the same file, with VLOG_LEVEL=1: level-3 records are dropped unformatted
};

bool ParseLogMode(const std::string& value, LogMode& mode);
std::string Describe(LogMode mode);

// Sets the environment of this process (and of the children it starts) for one run, and
// removes the temp folder with everything in it at the end.
class RunEnvironment {
public:
    RunEnvironment() = default;
    ~RunEnvironment();
    // A fresh folder, VIPC_PREFIX unique to this process, VLOG_FILE (and VLOG_LEVEL) by mode,
    // VPLATFORM_ROOT with an ini file that enables YUV 4:4:4. Before the first log line.
    bool Prepare(LogMode mode);
    // The file that the module's "C:\..." ini path reads here.
    std::string IniFile() const;

    RunEnvironment(const RunEnvironment&) = delete;
    RunEnvironment& operator=(const RunEnvironment&) = delete;

private:
    std::string m_folder;
};

}  // namespace orvane_bench
