// What the contract tests need to know of the implementation they run against: the stand-ins on
// this system (ContractSubject_posix.cpp, ContractSubject_win.cpp) or the unit tests' fake
// (ContractSubject_fake.cpp). Each test executable links one of them.
#pragma once

#include <string>
#include <vector>

namespace contract {

// Whether the implementation grows an existing region smaller than asked (the system grows a
// region in place) rather than refusing it. Either way no region is mapped smaller than asked.
bool GrowsUndersizedRegions();

// Removes what the implementation keeps of the named objects after their last user.
void ForgetObjects(const std::vector<std::string>& names);

}  // namespace contract
