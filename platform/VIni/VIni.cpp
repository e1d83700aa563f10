// The ini reader stand-in: reads the whole file, then lets the shared parser find the value.
// Read afresh on every call, so an edit of the file counts from the next call on. The module
// asks on every configuration message, so the usual small file is read into a stack buffer.
#include "VIni.h"

#include <string>
#include <string_view>

#include "IniFile.h"
#include "IniParser.h"

namespace {

// Ini files of up to this size are read without any allocation.
constexpr size_t kStackTextSize = 8192;
// How much a larger file's buffer grows by per read.
constexpr size_t kHeapChunkSize = 64 * 1024;

// A file that filled the stack buffer: start, already read, and the rest, read onto the heap.
int32_t FindInLargeFile(vplatform::IniFile& file, std::string_view start, const char* section,
                        const char* key, int32_t defaultValue) {
    // Nothing may escape a C entry point: running out of memory reads as "no value".
    try {
        std::string text(start);
        for (;;) {
            const size_t used = text.size();
            text.resize(used + kHeapChunkSize);
            const int64_t count = file.Read(&text[used], kHeapChunkSize);
            if (count < 0) {
                return defaultValue;
            }
            text.resize(used + static_cast<size_t>(count));
            if (count == 0) {
                return vplatform::FindIniInt(text, section, key, defaultValue);
            }
        }
    } catch (...) {
        return defaultValue;
    }
}

}  // namespace

extern "C" int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue,
                             const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return defaultValue;
    }
    char mappedPath[vplatform::kMaxIniPathSize];
    const char* filePath = vplatform::MapIniPath(path, mappedPath);
    if (filePath == nullptr) {
        return defaultValue;
    }
    vplatform::IniFile file(filePath);
    if (!file.IsOpen()) {
        return defaultValue;
    }
    char text[kStackTextSize];
    size_t length = 0;
    // Until a read finds the end: one read may return less than the whole file.
    while (length < sizeof text) {
        const int64_t count = file.Read(text + length, sizeof text - length);
        if (count < 0) {
            return defaultValue;
        }
        if (count == 0) {
            return vplatform::FindIniInt(std::string_view(text, length), section, key,
                                         defaultValue);
        }
        length += static_cast<size_t>(count);
    }
    return FindInLargeFile(file, std::string_view(text, length), section, key, defaultValue);
}
