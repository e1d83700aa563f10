// Where the ini reader finds a file that the caller names, and the reading of it: the parts
// that differ between systems (Windows uses the path as given; Linux maps drive paths into a
// folder tree). Neither allocates: the ini file is read afresh for every value asked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vplatform {

// Room for a mapped path, its terminating zero included.
constexpr size_t kMaxIniPathSize = 4096;

// The path to open for the caller's path: path itself, or its mapped form written into out.
// Null when the mapped form does not fit.
const char* MapIniPath(const char* path, char (&out)[kMaxIniPathSize]);

// A file opened for reading, closed when destroyed.
class IniFile {
public:
    explicit IniFile(const char* path);
    ~IniFile();

    bool IsOpen() const;
    // Reads up to size bytes into data: the count read, 0 at the end of the file, -1 on an error.
    int64_t Read(char* data, size_t size);

    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

private:
    intptr_t m_handle;  // the system's descriptor or handle
};

}  // namespace vplatform
