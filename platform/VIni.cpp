// The ini reader stand-in: reads the whole file, then lets the shared parser find the value.
// Read afresh on every call, so an edit of the file counts from the next call on.
#include "VIni.h"

#include <cstdio>
#include <string>

#include "IniParser.h"
#include "IniPath.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char chunk[4096];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, count);
    }
    const bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

}  // namespace

extern "C" int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue,
                             const char* path)
{
    if (section == nullptr || key == nullptr || path == nullptr) {
        return defaultValue;
    }
    // Nothing may escape a C entry point: running out of memory reads as "no value".
    try {
        std::string text;
        if (!ReadWholeFile(vplatform::MapIniPath(path), text)) {
            return defaultValue;
        }
        return vplatform::FindIniInt(text, section, key, defaultValue);
    } catch (...) {
        return defaultValue;
    }
}
