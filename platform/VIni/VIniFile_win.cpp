// Ini files on Windows: paths used exactly as the caller gives them, read with CreateFileA and
// ReadFile, shared with writers as the C library's fopen shares them.
#include <windows.h>

#include "IniFile.h"

namespace vplatform {

const char* MapIniPath(const char* path, char (&out)[kMaxIniPathSize]) {
    (void)out;
    return path;
}

IniFile::IniFile(const char* path)
    : m_handle(reinterpret_cast<intptr_t>(
          CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

IniFile::~IniFile() {
    if (IsOpen()) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
}

bool IniFile::IsOpen() const { return reinterpret_cast<HANDLE>(m_handle) != INVALID_HANDLE_VALUE; }

int64_t IniFile::Read(char* data, size_t size) {
    DWORD count = 0;
    const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), data, wanted, &count, nullptr)) {
        return -1;
    }
    return count;
}

}  // namespace vplatform
