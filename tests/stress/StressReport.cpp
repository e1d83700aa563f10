// Printing the summary: plain lines, one figure per fact, so a run's log can be quoted as is.
#include "StressReport.h"

#include <cinttypes>
#include <cstdio>

namespace stress {
namespace {

// A phase that never ran has 0 seconds and gets the rate 0 instead of a division by zero; 1000
// commands in 2 s give 500.
double PerSecond(int64_t count, double seconds) { return seconds > 0 ? count / seconds : 0; }

void PrintSink(const char* label, const SinkTally& tally) {
    std::printf("  %s: %" PRId64 " delivered in order, %" PRId64 " duplicated, %" PRId64
                " missing, %" PRId64 " out of order, %" PRId64 " malformed\n",
                label, tally.delivered, tally.duplicated, tally.missing, tally.reordered,
                tally.malformed);
    if (!tally.firstProblem.empty()) {
        std::printf("    first: %s\n", tally.firstProblem.c_str());
    }
}

// The command count is the peer's nextSequence after the batch, not the number asked for, so a
// batch cut short shows here. The message rate is taken over the batch's seconds, although the
// host threads start just before that clock and stop just after it.
void PrintCommandPhase(const StressSummary& s) {
    std::printf("command phase: %" PRId64 " commands in %.2f s (%.0f commands/s), %s\n", s.commands,
                s.commandSeconds, PerSecond(s.commands, s.commandSeconds),
                s.serverBound ? "host threads sending server-bound VMSG_KVT_NOTIFY (measured)"
                              : "host threads sending local platform messages (checked)");
    std::printf("  host threads: %" PRId64 " threads sent %" PRId64
                " platform messages (%.0f/s); UI callback %" PRId64 " calls of %" PRId64
                " expected, %" PRId64 " wrong results, %" PRId64 " foreign calls\n",
                s.threads, s.traffic.sent, PerSecond(s.traffic.sent, s.commandSeconds),
                s.traffic.uiCalls, s.traffic.expectedUiCalls, s.traffic.wrongResults,
                s.traffic.foreignUiCalls);
    if (!s.traffic.firstProblem.empty()) {
        std::printf("    first: %s\n", s.traffic.firstProblem.c_str());
    }
    PrintSink("sink", s.commandSink);
    // These are the peer's counters as they stood at the end of this phase, while the churn phase
    // prints differences from its own start.
    std::printf("  peer: %" PRId64 " commands written, %" PRId64 " hand-backs seen, %" PRId64
                " resends, %" PRId64 " given up\n",
                s.commandPeer.attempts, s.commandPeer.confirmed, s.commandPeer.resent,
                s.commandPeer.abandoned);
}

void PrintChurnPhase(const StressSummary& s) {
    const ChurnTrafficTally& t = s.churnTraffic;
    const ChurnPostTally& p = s.churnPosts;
    std::printf("churn phase: %" PRId64 " commands in %.2f s (%.0f commands/s), %" PRId64
                " host threads sending server-bound messages, %" PRId64
                " stopping and starting the bridge\n",
                s.churnFinished, s.churnSeconds, PerSecond(s.churnFinished, s.churnSeconds),
                s.threads, s.churnThreads);
    // churnTraffic is filled only by joining the host threads. After a hang it still holds its
    // defaults, and printing those zeros would look like a measurement.
    if (!s.churnJoined) {
        std::printf("  host threads: not counted, one of them never returned\n");
    } else {
        std::printf("  host threads: %" PRId64 " server-bound messages, %" PRId64
                    " connects, %" PRId64 " disconnects, %" PRId64 " stop messages; %" PRId64
                    " unexpected results\n",
                    t.serverBound, t.connects, t.disconnects, t.stops, t.wrongResults);
    }
    if (!t.firstProblem.empty()) {
        std::printf("    first: %s\n", t.firstProblem.c_str());
    }
    // A command posted again counts as a post too: 19900 delivered and 40 repeated print as 19940
    // commands. Torn posts, posts out of range and hangs each fail the run in ChurnPhase.
    std::printf("  posts: %" PRId64 " (%" PRId64 " commands, %" PRId64
                " responses passed on); %" PRId64 " torn, %" PRId64 " out of range; %" PRId64
                " hangs\n",
                p.posts, p.delivered + p.repeated, p.responses, p.torn, p.outOfRange, s.churnHangs);
    if (!p.firstTorn.empty()) {
        std::printf("    first torn: %s\n", p.firstTorn.c_str());
    }
    if (!p.firstOutOfRange.empty()) {
        std::printf("    first out of range: %s\n", p.firstOutOfRange.c_str());
    }
    // ChurnPhase adds no failure for these four, so a run can show them and still pass.
    std::printf("  the protocol's losses (counted, not failed): %" PRId64
                " commands posted, %" PRId64 " repeated, %" PRId64 " never posted, %" PRId64
                " posted torn as the buffer held them (a copy overlapped the peer's write)\n",
                p.delivered, p.repeated, p.lost, p.tornInBuffer);
    // The log figure covers the churn phase alone and does not enter the summary's later "log:"
    // line, whose count was taken before this phase.
    std::printf(
        "  peer: %" PRId64 " commands written (%" PRId64
        " releases brought nothing new: a copy met a write, or was overwritten unread), %" PRId64
        " hand-backs seen, %" PRId64 " resends, %" PRId64 " given up; log: %" PRId64
        " failure lines\n",
        s.churnPeer.attempts, s.churnPeer.repeats, s.churnPeer.confirmed, s.churnPeer.resent,
        s.churnPeer.abandoned, s.churnLogFailures);
}

// The column widths are the lengths of the headings, and the rows below repeat them; change both
// formats together.
void PrintResources(const StressSummary& s) {
    std::printf("resources (this process; IPC objects under the prefix):\n");
    std::printf("  %-16s %11s %7s %11s %12s\n", "", "descriptors", "threads", "ipc objects",
                "ipc mappings");
    // Rows come in the order the snapshots were taken, and Run compares each with the first, so a
    // leak shows as a growing column. A run that stopped early has fewer rows.
    for (const auto& [label, counts] : s.snapshots) {
        std::printf("  %-16s %11d %7d %11d %12d\n", label.c_str(), counts.descriptors,
                    counts.threads, counts.ipcObjects, counts.ipcMappings);
    }
    std::printf("  cleanup: %d IPC objects removed, %d left\n", s.ipcRemoved, s.ipcLeft);
}

}  // namespace

// Called at the end of Run, and from AbandonAfterHang when a host thread cannot be joined. It only
// reads the summary, so the IPC cleanup figures and all failures must be recorded before the call.
void PrintSummary(const StressSummary& s) {
    std::printf("orvane-stress: module %s, IPC prefix %s\n", s.modulePath.c_str(),
                s.prefix.c_str());
    PrintCommandPhase(s);
    std::printf("cycle phase: %" PRId64
                " connect/disconnect cycles in %.2f s (%.0f cycles/s), "
                "%" PRId64 " probe commands\n",
                s.cyclesRun, s.cycleSeconds, PerSecond(s.cyclesRun, s.cycleSeconds), s.probes);
    PrintSink("probes", s.probeSink);
    // With --churn 0, or when an earlier phase ended the run, the section is left out instead of
    // printed as zeros.
    if (s.churnRan) {
        PrintChurnPhase(s);
    }
    // Without a first failure both strings are empty and the line ends after the count.
    std::printf("log: %" PRId64 " failure lines%s%s\n", s.logFailures,
                s.firstLogFailure.empty() ? "" : ", first: ", s.firstLogFailure.c_str());
    PrintResources(s);
    for (const std::string& failure : s.failures) {
        std::printf("FAILED: %s\n", failure.c_str());
    }
    // The same test gives Run its exit code, so PASS goes with 0 and FAIL with 1.
    std::printf("result: %s\n", s.failures.empty() ? "PASS" : "FAIL");
    // AbandonAfterHang leaves through std::_Exit right after this, which need not flush stdio;
    // without the flush a redirected log could lose the summary.
    std::fflush(stdout);
}

}  // namespace stress
