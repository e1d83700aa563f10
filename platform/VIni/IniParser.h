// The ini reader's parser, apart from any file so that tests and fuzzers can feed it text.
// Shared by every system: `[section]` headers, `key=value` lines, `;` and `#` comment lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace vplatform {

// The value of key in [section] within text, or defaultValue when the section or key is missing
// or the key's value is not a decimal integer in the range of int32_t. Names ignore ASCII case;
// blanks around names and values are ignored; LF and CRLF line ends are both accepted. The first
// line of a section that names the key decides.
int32_t FindIniInt(std::string_view text, std::string_view section, std::string_view key,
                   int32_t defaultValue);

}  // namespace vplatform
