// --version, the same for every program of the project: the program's name and the project's
// version, one line on standard output.
#pragma once

namespace orvane_tools {

// True when the first argument is --version, after printing "<program> (<product>) <version>".
bool PrintVersionIfAsked(int argc, char** argv, const char* program);

}  // namespace orvane_tools
