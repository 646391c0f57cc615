#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace kavro::devservice {

// Bounds on what a request body may hold beyond its byte size: deep nesting would recurse when
// the value is written back, and huge objects are slow to build member by member.
inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxObjectMembers = 10000;

struct ParsedJson {
  std::optional<Json> value;
  std::string error;  // set when value is absent
};

// Parses a request body; the error is a sentence fit for the `error` member of an answer.
ParsedJson parseJsonBody(std::string_view body);

// Splits "a=1&b=x%20y" into decoded pairs ("+" reads as a space). A repeated name keeps its
// first value.
std::map<std::string, std::string> parseQuery(std::string_view query);

std::string percentDecode(std::string_view text);

}  // namespace kavro::devservice
