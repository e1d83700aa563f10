// The stand-ins' host hooks, held for a scope: the VWriteMsg sink that receives every post and
// the log sink that receives every record. One of each is in force per process; a holder that
// set its sink clears it again (Clear, or its end), so none outlives the host behind it.
#pragma once

#include <cstdint>

#include "OrvaneProtocol.h"
#include "VLoggerStandIn.h"
#include "VModuleStandIn.h"

namespace orvane_hostlib {

template <typename Sink>
class ScopedSink {
public:
    using Setter = void (*)(Sink sink, void* user);

    ~ScopedSink() { Clear(); }

    // Routes every post or record to sink, in place of whatever sink was set.
    void Set(Sink sink, void* user) {
        m_setter(sink, user);
        m_set = true;
    }
    // Removes the sink, when this holder set it: the stand-in's default is back.
    void Clear() {
        if (m_set) {
            m_setter(nullptr, nullptr);
            m_set = false;
        }
    }

    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

protected:
    explicit ScopedSink(Setter setter) : m_setter(setter) {}

private:
    const Setter m_setter;
    bool m_set = false;
};

// With none set, VWriteMsg returns -10000 (not posted).
class ScopedPostSink : public ScopedSink<VWriteMsgSink> {
public:
    ScopedPostSink() : ScopedSink(&VModuleSetSink) {}

    // Routes every post to recorder->Record(ctx, msg, flags), on the poster's thread; each
    // counts as posted (VWriteMsg returns V_OK).
    template <typename Recorder>
    void SetRecorder(Recorder* recorder) {
        Set(&ScopedPostSink::RecordPost<Recorder>, recorder);
    }

private:
    template <typename Recorder>
    static int32_t RecordPost(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
        static_cast<Recorder*>(user)->Record(ctx, msg, flags);
        return V_OK;
    }
};

// With none set, the logger writes its default output.
class ScopedLogSink : public ScopedSink<VLogSink> {
public:
    ScopedLogSink() : ScopedSink(&VLoggerSetSink) {}
};

}  // namespace orvane_hostlib
