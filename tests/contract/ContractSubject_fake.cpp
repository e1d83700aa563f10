// The unit tests' fake: a region is a heap buffer of the size it was made with, like a Windows
// section; everything it holds goes at Reset.
#include "ContractSubject.h"
#include "FakePlatform.h"

namespace contract {

bool GrowsUndersizedRegions() { return false; }

void ForgetObjects(const std::vector<std::string>&) { fake::Reset(); }

}  // namespace contract
