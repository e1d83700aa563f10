// Where the ini reader finds a file that the caller names: the one place that differs between
// systems (Windows uses the path as given; Linux maps drive paths into a folder tree).
#pragma once

#include <string>

namespace vplatform {

// The path to open for the caller's path. May throw std::bad_alloc.
std::string MapIniPath(const char* path);

}  // namespace vplatform
