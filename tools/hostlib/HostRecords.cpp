// The records laid out as the platform lays them out, and the way back from the context record
// to its host.
#include "HostRecords.h"

#include <cstddef>

namespace orvane_hostlib {

// The host's record as the platform lays it out; the module reads its callback at 19316.
static_assert(sizeof(UiBridge) == 19324, "UiBridge is 19324 bytes");

HostRecords::HostRecords(void* owner, MsgCallback uiCallback)
    : m_record(new Record()), m_bridge(new UiBridge()) {
    m_record->owner = owner;
    m_record->context.uiBridge = m_bridge.get();
    m_bridge->callbackVOrvane2Qt = uiCallback;
}

HostRecords::~HostRecords() = default;

void* HostRecords::OwnerOf(const ModuleContext* ctx) {
    static_assert(offsetof(Record, context) == 0, "the context record starts the host's record");
    return reinterpret_cast<const Record*>(ctx)->owner;
}

}  // namespace orvane_hostlib
