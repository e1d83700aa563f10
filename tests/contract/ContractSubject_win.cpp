// The stand-ins on Windows: a section keeps the size it was made with; a named object goes with
// its last handle.
#include "ContractSubject.h"

namespace contract {

bool GrowsUndersizedRegions() { return false; }

void ForgetObjects(const std::vector<std::string>&) {}

}  // namespace contract
