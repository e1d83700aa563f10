// Ini paths on Linux: a Windows drive path `X:\a\b` is read as $VPLATFORM_ROOT/drive_x/a/b, the
// way Wine keeps drive C: in drive_c, so the module's fixed Windows path works unchanged.
#include "IniPath.h"

#include <cstdlib>

namespace vplatform {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "X:\..." or "X:/...": an absolute path on a drive.
bool IsDrivePath(const char* path)
{
    return IsAsciiLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// $VPLATFORM_ROOT, else $HOME/.vplatform (relative to the working folder without HOME).
std::string DriveRoot()
{
    const char* root = std::getenv("VPLATFORM_ROOT");
    if (root != nullptr && *root != '\0') {
        return root;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.vplatform";
}

}  // namespace

std::string MapIniPath(const char* path)
{
    if (!IsDrivePath(path)) {
        return path;
    }
    const char lowerDrive = static_cast<char>(path[0] | 0x20);
    std::string mapped = DriveRoot() + "/drive_" + lowerDrive;
    for (const char* rest = path + 2; *rest != '\0'; ++rest) {
        mapped += (*rest == '\\') ? '/' : *rest;
    }
    return mapped;
}

}  // namespace vplatform
