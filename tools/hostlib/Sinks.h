// The stand-ins' host hooks, held for a scope: the VWriteMsg sink that receives every post and
// the log sink that receives every record. One of each is in force per process; a holder that
// set its sink clears it again (Clear, or its end), so none outlives the host behind it.
#pragma once

#include "VLoggerStandIn.h"
#include "VModuleStandIn.h"

namespace orvane_hostlib {

class ScopedPostSink {
public:
    ScopedPostSink() = default;
    ScopedPostSink(VWriteMsgSink sink, void* user) { Set(sink, user); }
    ~ScopedPostSink() { Clear(); }

    // Routes every post to sink, in place of whatever sink was set.
    void Set(VWriteMsgSink sink, void* user);
    // Removes the sink, when this holder set it: VWriteMsg then returns -10000 (not posted).
    void Clear();

    ScopedPostSink(const ScopedPostSink&) = delete;
    ScopedPostSink& operator=(const ScopedPostSink&) = delete;

private:
    bool m_set = false;
};

class ScopedLogSink {
public:
    ScopedLogSink() = default;
    ScopedLogSink(VLogSink sink, void* user) { Set(sink, user); }
    ~ScopedLogSink() { Clear(); }

    // Routes every log record to sink, in place of whatever sink was set.
    void Set(VLogSink sink, void* user);
    // Restores the logger's default output, when this holder set the sink.
    void Clear();

    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    bool m_set = false;
};

}  // namespace orvane_hostlib
