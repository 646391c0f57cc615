#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::gifts::detail {

// White space as a script engine's \s and trim() know it.
bool isWhiteSpace(std::int32_t codePoint);
// The byte length of the white-space character at `pos`, or 0 when it is something else.
std::size_t spaceAt(std::string_view text, std::size_t pos);
std::string_view trimSpaces(std::string_view text);
// Every run of characters other than a-z and 0-9 becomes one "-"; optionally outer "-" removed.
std::string dashRuns(std::string_view lowered, bool trimDashes);

}  // namespace kavro::gifts::detail
