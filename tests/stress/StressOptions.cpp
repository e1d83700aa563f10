// Parsing "--name value" pairs; every count must be a whole number in its range.
#include "StressOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace stress {
namespace {

// The defaults quoted here are typed by hand and repeat the initialisers in StressOptions.h, so a
// changed default needs both edits. --version has no branch in the parser, because main handles it
// before parsing.
constexpr const char* kUsage =
    "usage: orvane-stress [options]\n"
    "  --commands N       numbered commands through the bridge (default 1000000)\n"
    "  --cycles N         connect/disconnect cycles with the RPC side alive (default 10000)\n"
    "  --probe-every K    one command through the bridge every K cycles (default 100)\n"
    "  --churn N          commands in the churn phase, while host threads deliver server-bound\n"
    "                     messages and stop and start the bridge (default 20000; 0 skips it)\n"
    "  --churn-threads N  churn phase: host threads stopping and starting the bridge (default 3)\n"
    "  --threads N        host threads delivering platform messages, in the command phase and\n"
    "                     the churn phase (default 4)\n"
    "  --pause-us N       pause of each host thread between messages (default 0)\n"
    "  --server-bound     host threads send VMSG_KVT_NOTIFY (0x308A), which the module copies\n"
    "                     into the shared buffer; lost and resent commands are counted, not\n"
    "                     failed, since the protocol cannot keep them apart\n"
    "  --resend-ms N      with --server-bound: wait per attempt before a resend (default 20)\n"
    "  --max-resends N    with --server-bound: resends before giving up (default 20)\n"
    "  --module PATH      the module library (default: beside this program)\n"
    "  --version          print the version and exit\n";

// Leaves value untouched on failure; both bounds are inclusive. Empty text is refused up front
// because strtoll would give 0 for it with end already on the terminator.
bool ParseCount(const char* text, int64_t low, int64_t high, int64_t& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtoll reports overflow through errno and never clears it, so a stale error from an earlier
    // call would reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    // end stops at the first character outside the number: "10k" leaves it on the k and is
    // refused.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

struct CountOption {
    const char* name;
    int64_t StressOptions::*field;
    int64_t low;
    int64_t high;
};

// Half the type's range leaves headroom for a counter that steps one past its limit, as
// CyclePhase's loop does.
constexpr int64_t kHuge = INT64_MAX / 2;

// --probe-every starts at 1 because CyclePhase takes a remainder by it. The caps on the thread
// counts, --resend-ms and --max-resends also keep StressRun's casts to int and int32_t lossless.
const CountOption kCountOptions[] = {
    {"--commands", &StressOptions::commands, 0, kHuge},
    {"--cycles", &StressOptions::cycles, 0, kHuge},
    {"--probe-every", &StressOptions::probeEvery, 1, kHuge},
    {"--churn", &StressOptions::churn, 0, kHuge},
    {"--churn-threads", &StressOptions::churnThreads, 0, 64},
    {"--threads", &StressOptions::threads, 0, 64},
    {"--pause-us", &StressOptions::pauseMicros, 0, 1000000},
    {"--resend-ms", &StressOptions::resendMs, 1, 60000},
    {"--max-resends", &StressOptions::maxResends, 0, 1000},
};

const CountOption* FindCountOption(const char* name) {
    for (const CountOption& option : kCountOptions) {
        if (std::strcmp(option.name, name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

// Options are written as they are read: the last value of a repeated option wins, and a failure
// leaves the earlier ones set.
bool ParseStressOptions(int argc, char** argv, StressOptions& options, std::string& error,
                        bool& helpRequested) {
    helpRequested = false;
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(name, "--help") == 0) {
            helpRequested = true;
            error = kUsage;
            return false;
        }
        if (std::strcmp(name, "--server-bound") == 0) {
            options.serverBound = true;
            continue;
        }
        // Without a value this falls through to the table, which has no such name, and ends as a
        // bad argument.
        if (std::strcmp(name, "--module") == 0 && value != nullptr) {
            options.modulePath = value;
            ++i;
            continue;
        }
        const CountOption* option = FindCountOption(name);
        int64_t count = 0;
        // The null test on option must come first, since its range is read next. An option at the
        // end of the line has a null value, which ParseCount refuses.
        if (option == nullptr || !ParseCount(value, option->low, option->high, count)) {
            error = std::string("bad argument ") + name + (value ? std::string(" ") + value : "") +
                    "\n" + kUsage;
            return false;
        }
        options.*(option->field) = count;
        ++i;
    }
    return true;
}

}  // namespace stress
