#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace kavro::common {

// Nesting allowed in JSON that comes from outside. Deeper documents are refused before any
// value is built, so no recursive copy or comparison can run out of stack on them.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct ParsedJson {
  std::optional<Json> value;  // empty when the text was refused
  std::string error;          // why it was refused (the parser's own text for syntax errors)
  bool tooDeep = false;

  [[nodiscard]] bool ok() const { return value.has_value(); }
};

// Parses `text`, refusing it when arrays and objects nest deeper than `maxDepth` (a top-level
// array or object is depth 1) or when it is not valid JSON. Never throws.
ParsedJson parseJsonLimited(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// The deepest nesting of arrays and objects in `text`, counted outside strings; stops counting
// once `limit` is passed (returns limit + 1 then). Does not check that the text is valid.
std::size_t jsonNestingDepth(std::string_view text, std::size_t limit);

}  // namespace kavro::common
