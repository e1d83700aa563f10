// Windows removes a named object with its last handle: nothing is left behind to remove.
#include "IpcCleanup.h"

void RemoveIpcObjects(const std::string& fullName) { (void)fullName; }
