// Writes transcript lines under one lock, so that lines from different threads never mix.
#include "Transcript.h"

#include <cstdio>

namespace orvane_host {

void Transcript::Event(const char* speaker, const std::string& text) {
    if (!m_quiet) {
        Write(speaker, text);
    }
}

void Transcript::Always(const char* speaker, const std::string& text) { Write(speaker, text); }

void Transcript::Write(const char* speaker, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(stdout, "%s: %s\n", speaker, text.c_str());
    std::fflush(stdout);
}

}  // namespace orvane_host
