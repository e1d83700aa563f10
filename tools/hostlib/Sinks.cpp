// Setting and clearing the stand-ins' sinks.
#include "Sinks.h"

namespace orvane_hostlib {

void ScopedPostSink::Set(VWriteMsgSink sink, void* user) {
    VModuleSetSink(sink, user);
    m_set = true;
}

void ScopedPostSink::Clear() {
    if (m_set) {
        VModuleSetSink(nullptr, nullptr);
        m_set = false;
    }
}

void ScopedLogSink::Set(VLogSink sink, void* user) {
    VLoggerSetSink(sink, user);
    m_set = true;
}

void ScopedLogSink::Clear() {
    if (m_set) {
        VLoggerSetSink(nullptr, nullptr);
        m_set = false;
    }
}

}  // namespace orvane_hostlib
