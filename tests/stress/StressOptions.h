// The stress program's command line.
#pragma once

#include <cstdint>
#include <string>

namespace stress {

struct StressOptions {
    int64_t commands = 1000000;  // numbered commands in the command phase
    int64_t cycles = 10000;      // connect/disconnect cycles in the cycle phase
    int64_t probeEvery = 100;    // a command through the bridge every this many cycles
    int64_t churn = 20000;       // commands in the churn phase
    int64_t churnThreads = 3;    // churn phase: host threads stopping and starting the bridge
    int64_t threads = 4;         // host threads delivering platform messages
    bool serverBound = false;    // host threads send VMSG_KVT_NOTIFY: measure, do not assert
    int64_t pauseMicros = 0;     // pause of each host thread between two messages
    int64_t resendMs = 20;       // with serverBound: an attempt's wait before a resend
    int64_t maxResends = 20;     // with serverBound: resends before a command is given up
    std::string modulePath;      // empty: the module library beside this program
};

// Reads argv into options; false with error set on a bad or unknown argument, or on --help
// (error then holds the usage text and helpRequested is set).
bool ParseStressOptions(int argc, char** argv, StressOptions& options, std::string& error,
                        bool& helpRequested);

}  // namespace stress
