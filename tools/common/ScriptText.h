// Text helpers for the tools' line-based scripts and command lines: splitting a line into
// words and reading hex byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_tools {

// The blank-separated words of line. A word starting with '#' ends the line (a comment); a
// trailing carriage return (a script written on Windows) is dropped.
std::vector<std::string> SplitWords(const std::string& line);

// "0a0B10" -> {0x0a, 0x0b, 0x10}. False for an odd count or a character that is not a hex digit.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes);

// Splits "key=value"; false when there is no '='.
bool SplitKeyValue(const std::string& word, std::string& key, std::string& value);

}  // namespace orvane_tools
