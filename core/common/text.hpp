#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::common {

// Whether a code point is white space to a script engine (its \s class and trim()).
bool isScriptSpace(std::int32_t codePoint);
// Trims the characters a script engine's trim() removes: Unicode white space and line breaks.
std::string trim(std::string_view text);
// Removes "." and ".." segments of an absolute path (beginning with "/") the way URL reference
// resolution does; a final dot segment leaves a trailing "/".
std::string removeDotSegments(std::string_view path);

// Full Unicode case mapping under the root locale ("ß" upper-cases to "SS").
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Length in UTF-16 code units, the unit in which stored message limits are counted.
std::size_t utf16Length(std::string_view text);

// The first `units` UTF-16 code units of the text. A surrogate pair that would be split in half
// is dropped whole so the result stays valid UTF-8.
std::string truncateUtf16(std::string_view text, std::size_t units);

// Splits at `separator`, trims each part and drops empty parts.
std::vector<std::string> splitTrimmed(std::string_view text, char separator);

// Replaces invalid UTF-8 sequences with U+FFFD so text from outside can always be stored.
std::string sanitizeUtf8(std::string_view text);

// A widget token as pages, logs and shared documents show it: "none" for an empty token, the
// whole token up to 16 characters, else its first 10 characters, "..." and its last 6
// (characters, not bytes).
std::string maskToken(std::string_view token);

}  // namespace kavro::common
