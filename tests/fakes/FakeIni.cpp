// The ini reader in memory: one value set by the test answers every key, and each read is
// written down with its arguments.
#include "FakeState.h"
#include "VIni.h"

int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    using fake::detail::Text;
    fake::detail::WriteLock state;
    state.contents().records.iniCalls.push_back(
        fake::IniCall{Text(section), Text(key), defaultValue, Text(path)});
    // A failed read looks like a missing file: the caller's default.
    if (fake::detail::CountCall(state, fake::Op::IniGetInt, Text(key), nullptr)) {
        return defaultValue;
    }
    return state.contents().iniValue.value_or(defaultValue);
}

namespace fake {

void SetIniValue(std::optional<int32_t> value) {
    detail::WriteLock state;
    state.contents().iniValue = value;
}

std::vector<IniCall> IniCalls() { return detail::ReadLock().contents().records.iniCalls; }

}  // namespace fake
