// The two records a host hands the module: the context record, with the host's own pointer
// behind it so that a UI callback, which gets nothing but the record, finds its host; and the
// UI bridge record that holds the UI callback. Both live on the heap, zeroed but for what the
// host and the module write, and keep their addresses for the records' lifetime.
#pragma once

#include <memory>

#include "ModuleContext.h"

namespace orvane_hostlib {

class HostRecords {
public:
    // owner is what OwnerOf gives back for this context record; uiCallback goes into the bridge.
    explicit HostRecords(void* owner = nullptr, MsgCallback uiCallback = nullptr);
    ~HostRecords();

    ModuleContext& Context() { return m_record->context; }
    const ModuleContext& Context() const { return m_record->context; }
    // Sets or (with null) clears the UI callback in the bridge record.
    void SetUiCallback(MsgCallback callback) { m_bridge->callbackVOrvane2Qt = callback; }
    // The owner given to the records whose context record ctx is.
    static void* OwnerOf(const ModuleContext* ctx);

    HostRecords(const HostRecords&) = delete;
    HostRecords& operator=(const HostRecords&) = delete;

private:
    struct Record {
        ModuleContext context;  // first: the module's pointer to it is the record's
        void* owner;
    };

    std::unique_ptr<Record> m_record;
    std::unique_ptr<UiBridge> m_bridge;
};

}  // namespace orvane_hostlib
