// Ini files on Linux: a Windows drive path `X:\a\b` is read as $VPLATFORM_ROOT/drive_x/a/b, the
// way Wine keeps drive C: in drive_c, so the module's fixed Windows path works unchanged. Files
// are read with plain open and read: no FILE and its buffer to set up for one small read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "IniFile.h"
#include "VIniStandIn.h"

namespace vplatform {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "X:\..." or "X:/...": an absolute path on a drive.
bool IsDrivePath(const char* path) {
    return IsAsciiLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Appends text to the path in out, when it fits with the terminating zero.
bool Append(char (&out)[kMaxIniPathSize], size_t& used, const char* text, size_t length) {
    if (length >= sizeof out - used) {
        return false;
    }
    std::memcpy(out + used, text, length);
    used += length;
    return true;
}

// $VPLATFORM_ROOT, else $HOME/.vplatform (relative to the working folder without HOME).
bool AppendDriveRoot(char (&out)[kMaxIniPathSize], size_t& used) {
    const char* root = std::getenv(VPLATFORM_ROOT_ENV);
    if (root != nullptr && *root != '\0') {
        return Append(out, used, root, std::strlen(root));
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        home = ".";
    }
    static constexpr char kFolder[] = "/.vplatform";
    return Append(out, used, home, std::strlen(home)) &&
           Append(out, used, kFolder, sizeof kFolder - 1);
}

}  // namespace

const char* MapIniPath(const char* path, char (&out)[kMaxIniPathSize]) {
    if (!IsDrivePath(path)) {
        return path;
    }
    const char drive[] = {'/', 'd', 'r', 'i', 'v', 'e', '_', static_cast<char>(path[0] | 0x20)};
    size_t used = 0;
    if (!AppendDriveRoot(out, used) || !Append(out, used, drive, sizeof drive)) {
        return nullptr;
    }
    const size_t restAt = used;
    const char* rest = path + 2;
    if (!Append(out, used, rest, std::strlen(rest))) {
        return nullptr;
    }
    out[used] = '\0';
    for (char* c = out + restAt; *c != '\0'; ++c) {
        if (*c == '\\') {
            *c = '/';
        }
    }
    return out;
}

IniFile::IniFile(const char* path) : m_handle(open(path, O_RDONLY | O_CLOEXEC)) {}

IniFile::~IniFile() {
    if (IsOpen()) {
        close(static_cast<int>(m_handle));
    }
}

bool IniFile::IsOpen() const { return m_handle >= 0; }

int64_t IniFile::Read(char* data, size_t size) {
    ssize_t count = 0;
    do {
        count = read(static_cast<int>(m_handle), data, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

}  // namespace vplatform
