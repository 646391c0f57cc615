/*
 * Parses JSON text behind a nesting limit. A flat scan of the characters measures the depth first,
 * and only text within the limit reaches the recursive-valued parser, whose exceptions become an
 * error text in the result.
 */
#include "core/common/json_parse.hpp"

namespace kavro::common {

std::size_t jsonNestingDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        // Whatever follows a backslash is skipped, so in "a\"[" the escaped quote does not end the
        // string and the bracket is not counted.
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          // With a limit of 2, "[[[" returns 3 at the third bracket, without reading the rest.
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        // Unbalanced closers are a syntax error the parser reports; only nesting counts here.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

ParsedJson parseJsonLimited(std::string_view text, std::size_t maxDepth) {
  ParsedJson out;
  if (jsonNestingDepth(text, maxDepth) > maxDepth) {
    out.tooDeep = true;
    out.error = "The JSON is nested deeper than " + std::to_string(maxDepth) + " levels.";
    return out;
  }
  try {
    out.value = Json::parse(text);
  } catch (const Json::exception& error) {
    out.error = error.what();
  }
  return out;
}

}  // namespace kavro::common
