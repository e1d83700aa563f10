// The pieces that both sides of the two-process benchmarks agree on.
#include "TwoProcess.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvane_bench {

namespace {

// Changes value only when the whole rest of arg is a number from 0 to kMaxSamples: 12x stops
// strtol at the x and is refused, and a number too large for long saturates and fails the range
// check. 0 passes, as a warm-up may be 0.
bool ParseCount(const std::string& arg, const char* prefix, int& value) {
    const std::string name = prefix;
    if (arg.compare(0, name.size(), name) != 0) {
        return false;
    }
    char* end = nullptr;
    const long parsed = std::strtol(arg.c_str() + name.size(), &end, 10);
    if (*end != '\0' || parsed < 0 || parsed > kMaxSamples) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

// Stops at the first failure; what was opened before it stays open in its member.
bool Channel::Open(const ChannelNames& names, bool create) {
    return region.Open(names.region, kBufferSize, create) && toHost.Open(names.toHost, create) &&
           toRpc.Open(names.toRpc, create);
}

// One count for each series: the defaults give 10+10 alternating rounds × 3000, three series
// 10+10+10.
std::string Schedule::Describe() const {
    std::string counts = std::to_string(rounds);
    for (int i = 1; i < series; ++i) {
        counts += "+" + std::to_string(rounds);
    }
    return counts + " alternating rounds × " + std::to_string(perRound);
}

bool Schedule::Parse(const std::string& arg) {
    // Replaces counts set by earlier arguments but keeps the number of series.
    if (arg == "--smoke") {
        *this = Schedule{1, 20, 5, series};
        return true;
    }
    const bool parsed = ParseCount(arg, "--rounds=", rounds) ||
                        ParseCount(arg, "--per-round=", perRound) ||
                        ParseCount(arg, "--warmup=", warmup) ||
                        ParseCount(arg, "--series=", series);
    // The total is checked with the values the other fields hold now. Warm-ups never reach the
    // board and do not count: by default 20 × 3000 = 60000 of 262144. Checking series first keeps
    // RoundsInAll within int, and the cast widens the product. On false the refused value may
    // already be stored.
    return parsed && rounds > 0 && perRound > 0 && (series == 2 || series == 3) &&
           static_cast<long>(RoundsInAll()) * perRound <= kMaxSamples;
}

std::vector<std::string> Schedule::Args() const {
    return {"--rounds=" + std::to_string(rounds), "--per-round=" + std::to_string(perRound),
            "--warmup=" + std::to_string(warmup), "--series=" + std::to_string(series)};
}

// Pinned where the machine has two CPUs to spare, else left to the scheduler.
HostOptions::HostOptions() {
    if (!ParsePlacement("--pin", placement)) {
        placement = Placement{};
    }
}

bool HostOptions::Parse(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        bool known = false;
        if (arg == "--pin" || arg == "--unpinned" || arg.rfind("--pin=", 0) == 0) {
            known = ParsePlacement(arg, placement);
        } else if (arg.rfind("--log=", 0) == 0) {
            known = ParseLogMode(arg.substr(6), log);
        } else if (arg.rfind("--message=", 0) == 0) {
            // Taken as it stands; whether a mode knows the message is not checked here.
            message = arg.substr(10);
            known = true;
        } else {
            known = schedule.Parse(arg);
        }
        if (!known) {
            std::fprintf(stderr, "unknown or unusable argument: %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// Dividing the index by perRound gives the round, and the round the series: with 3000 a round and
// two series, sample 7000 is in round 2, a module round. Samples of an unfinished round are
// included.
std::vector<double> SeriesSamples(const SampleBoard& board, const Schedule& schedule,
                                  Series series) {
    std::vector<double> us;
    const int count = std::min(board.count, schedule.RoundsInAll() * schedule.perRound);
    for (int i = 0; i < count; ++i) {
        if (schedule.SeriesOf(i / schedule.perRound) == series) {
            us.push_back(static_cast<double>(board.ns[i]) / 1000.0);
        }
    }
    return us;
}

std::vector<double> RoundMedians(const SampleBoard& board, const Schedule& schedule,
                                 Series series) {
    std::vector<double> medians;
    // Whole rounds only: a count of 7000 at 3000 a round gives two, and the last 1000 samples are
    // left out.
    const int rounds = std::min(board.count / schedule.perRound, schedule.RoundsInAll());
    for (int round = 0; round < rounds; ++round) {
        if (schedule.SeriesOf(round) != series) {
            continue;
        }
        const int64_t* first = board.ns + static_cast<ptrdiff_t>(round) * schedule.perRound;
        std::vector<double> us(first, first + schedule.perRound);
        for (double& value : us) {
            value /= 1000.0;
        }
        medians.push_back(Summarize(us).median);
    }
    return medians;
}

void UnlinkRunObjects() {
    UnlinkChannel(kModuleChannel);
    UnlinkChannel(kRawChannel);
    UnlinkSemaphore(kAckName);
    UnlinkRegion(kBoardName);
}

std::vector<int> ThreadIds() {
    std::vector<int> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            const int id = std::atoi(entry->d_name);
            // Drops the entries . and .., which atoi reads as 0.
            if (id > 0) {
                ids.push_back(id);
            }
        }
        closedir(tasks);
    }
    return ids;
}

// Names the right thread only if a single one started between the two lists; -1 when none did.
int NewThread(const std::vector<int>& before, const std::vector<int>& after) {
    for (const int id : after) {
        if (std::find(before.begin(), before.end(), id) == before.end()) {
            return id;
        }
    }
    return -1;
}

}  // namespace orvane_bench
