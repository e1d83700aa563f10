// The operating-system side of the logger's default sink: where lines go, the local time and
// the thread number that each line carries. One implementation per system (_posix, _win).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vplatform {

// An open destination of log lines; opaque outside the implementation.
using LogOutputHandle = intptr_t;

// "YYYY-MM-DD HH:MM:SS.mmm", without a terminating zero.
constexpr size_t kTimestampLength = 23;

// The file at path opened for appending (created if missing), or stderr when path is null or
// empty. When the file cannot be opened, says so on stderr and returns stderr.
LogOutputHandle OpenLogOutput(const char* path);

// Writes one whole line, under a lock that this process's writers take in turns, so that lines of
// threads that write at the same time never interleave. A thread that the end of the process
// stopped inside a write never keeps the others waiting. Failures are dropped: there is nowhere
// left to report them.
void WriteLogOutput(LogOutputHandle output, const char* data, size_t size);

// The local time now, as "YYYY-MM-DD HH:MM:SS.mmm", into out (kTimestampLength bytes). Cheap
// enough for every line: where the conversion to local time is costly, it is done once a second.
void FormatTimestamp(char* out);

// The system's number for the calling thread.
unsigned long CurrentThreadNumber();

}  // namespace vplatform
