// Placement of the two sides on CPUs and the per-run environment of a benchmark process.
#include "BenchSetup.h"

#include <ftw.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvane_bench {

namespace {

// The range test comes before CPU_ISSET, which must not be given a number outside the set. A
// failed affinity query counts as not allowed.
bool Allowed(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    return cpu >= 0 && cpu < CPU_SETSIZE && sched_getaffinity(0, sizeof set, &set) == 0 &&
           CPU_ISSET(cpu, &set);
}

// The two highest-numbered CPUs that this process may use: away from CPU 0, which takes most
// of the machine's interrupts.
bool PickTwoCpus(Placement& placement) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return false;
    }
    // Walks down from the top: with CPUs 0 to 7 allowed, the RPC side gets 7 and the host 6. The
    // first hit is recognised by rpcCpu still being -1, so the placement must come in freshly
    // reset, as ParsePlacement hands it over.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &set)) {
            continue;
        }
        if (placement.rpcCpu < 0) {
            placement.rpcCpu = cpu;
        } else {
            placement.hostCpu = cpu;
            return true;
        }
    }
    // Fewer than two usable CPUs; rpcCpu may already be set by now, so the placement is not to be
    // used.
    return false;
}

// Called by nftw for each entry; remove takes files and empty folders alike, and a nonzero result
// ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool MakeFolders(const std::string& path) {
    // The search starts at 1 to skip the root's slash: "/a/b" makes "/a" first, then "/a/b", where
    // find returns npos and substr yields the whole path. Folders already there, such as the temp
    // folder, are passed over through EEXIST.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

bool WriteFile(const std::string& path, const char* text) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fputs(text, file) >= 0;
    // fclose stands first so that it runs even after a failed fputs. Its result counts too,
    // because buffered text may fail to reach the disk only at this point.
    return std::fclose(file) == 0 && written;
}

}  // namespace

std::string Placement::Describe() const {
    if (!pinned) {
        return "unpinned";
    }
    return "pinned: host CPU " + std::to_string(hostCpu) + ", RPC CPU " + std::to_string(rpcCpu);
}

bool ParsePlacement(const std::string& arg, Placement& placement) {
    // Clears what an earlier parse left behind; PickTwoCpus relies on both numbers being -1.
    placement = Placement{};
    if (arg == "--unpinned") {
        return true;
    }
    placement.pinned = true;
    if (arg == "--pin") {
        return PickTwoCpus(placement);
    }
    if (std::sscanf(arg.c_str(), "--pin=%d,%d", &placement.hostCpu, &placement.rpcCpu) != 2) {
        return false;
    }
    // Two sides on one CPU would take turns instead of running side by side, so equal numbers are
    // refused like unusable ones.
    return placement.hostCpu != placement.rpcCpu && Allowed(placement.hostCpu) &&
           Allowed(placement.rpcCpu);
}

bool PinThisThread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // The pthread call returns its error number and does not set errno, hence strerror(error)
    // below.
    const int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (error != 0) {
        std::fprintf(stderr, "cannot pin to CPU %d: %s\n", cpu, std::strerror(error));
        return false;
    }
    return true;
}

// The mask must hold exactly one CPU and that one must be cpu; a thread that may also run
// elsewhere does not count as pinned.
bool ThreadPinnedTo(pid_t tid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(tid, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1 &&
           CPU_ISSET(cpu, &set);
}

bool ParseLogMode(const std::string& value, LogMode& mode) {
    if (value == "file") {
        mode = LogMode::File;
        return true;
    }
    if (value == "drop") {
        mode = LogMode::DropProgress;
        return true;
    }
    return false;
}

std::string Describe(LogMode mode) {
    switch (mode) {
    case LogMode::File: return "log to file";
    case LogMode::DropProgress: return "log to file, level 3 dropped";
    }
    return "";
}

RunEnvironment::~RunEnvironment() {
    if (!m_folder.empty()) {
        // FTW_DEPTH visits a folder's contents before the folder, which remove needs to find
        // empty. FTW_PHYS keeps the walk from following symbolic links out of the temp folder.
        nftw(m_folder.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

// The Linux stand-in reads the module's "C:\..." ini path under $VPLATFORM_ROOT/drive_c.
std::string RunEnvironment::IniFile() const {
    return m_folder + "/root/drive_c/Program Files/Velmor/KVTServer/kvtx.ini";
}

bool RunEnvironment::Prepare(LogMode mode) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/orvane-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and pattern
    // holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return false;
    }
    // Set before the steps that can still fail, so the destructor removes the folder after those
    // failures too.
    m_folder = pattern;
    const std::string iniFile = IniFile();
    if (!MakeFolders(iniFile.substr(0, iniFile.rfind('/'))) ||
        !WriteFile(iniFile, "[KVTX]\nKVTX_YUV444_FLAG=1\n")) {
        std::fprintf(stderr, "cannot write the ini file under %s\n", m_folder.c_str());
        return false;
    }
    // The process id keeps runs going on at the same time apart; children inherit the variable and
    // so use the same prefix.
    const std::string prefix = "orvbench" + std::to_string(getpid()) + "_";
    setenv("VIPC_PREFIX", prefix.c_str(), 1);
    setenv("VPLATFORM_ROOT", (m_folder + "/root").c_str(), 1);
    setenv("VLOG_FILE", (m_folder + "/module.log").c_str(), 1);
    if (mode == LogMode::DropProgress) {
        setenv("VLOG_LEVEL", "1", 1);
    } else {
        // A VLOG_LEVEL inherited from the caller's shell could change what gets logged, so file
        // mode clears it.
        unsetenv("VLOG_LEVEL");
    }
    return true;
}

}  // namespace orvane_bench
