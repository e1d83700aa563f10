// The host simulator's transcript on standard output: one line per event, prefixed with who
// speaks ("host", "ui", "client-module", "ds-module"), written whole and flushed at once so
// that a test reading the pipe sees each event as it happens.
#pragma once

#include <mutex>
#include <string>

namespace orvane_host {

class Transcript {
public:
    explicit Transcript(bool quiet) : m_quiet(quiet) {}

    // An event of the run; left out with --quiet.
    void Event(const char* speaker, const std::string& text);
    // Failures and echo lines, printed also with --quiet.
    void Always(const char* speaker, const std::string& text);

private:
    void Write(const char* speaker, const std::string& text);

    const bool m_quiet;
    std::mutex m_mutex;  // lines come from the script, the module's worker and the DS thread
};

}  // namespace orvane_host
