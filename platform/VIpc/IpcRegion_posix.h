// The Linux shared-memory region's mapping, for VShareMemory: the region named objectName is
// opened, or created with mode 0600 when missing, checked to be private, grown to size and
// given its storage where it lacks some, and mapped.
#pragma once

#include <cstdint>

namespace vplatform {

// The first byte of size bytes of the region mapped, or null (logged from func).
void* MapRegion(const char* objectName, int32_t size, const char* func);

// Unmaps what MapRegion mapped; false (logged from func) when the system refuses.
bool UnmapRegion(void* data, int32_t size, const char* objectName, const char* func);

}  // namespace vplatform
