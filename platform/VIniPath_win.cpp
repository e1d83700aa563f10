// Ini paths on Windows: used exactly as the caller gives them.
#include "IniPath.h"

namespace vplatform {

std::string MapIniPath(const char* path) { return path; }

}  // namespace vplatform
