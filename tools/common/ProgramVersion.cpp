// The project's version comes from the build (OrvaneVersion.h, generated from project(VERSION)).
#include "ProgramVersion.h"

#include <cstdio>
#include <cstring>

#include "OrvaneVersion.h"

namespace orvane_tools {

bool PrintVersionIfAsked(int argc, char** argv, const char* program) {
    if (argc < 2 || std::strcmp(argv[1], "--version") != 0) {
        return false;
    }
    std::printf("%s (%s) %s\n", program, ORVANE_PRODUCT_NAME, ORVANE_VERSION);
    return true;
}

}  // namespace orvane_tools
