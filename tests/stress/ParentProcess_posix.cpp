// The parent's id on POSIX; after the parent ends it is that of the process that adopted us.
#include <unistd.h>

#include "ParentProcess.h"

namespace stress {

int ParentProcessId() { return static_cast<int>(getppid()); }

}  // namespace stress
