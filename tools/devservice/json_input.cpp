/*
 * Turns raw request text into values: a JSON body into a parsed value or an error sentence, and a
 * query string into a map of decoded names and values. A body passes three gates in order, namely
 * blank, shape and syntax, and the first failure decides the error. The functions keep no state
 * between calls.
 */
#include "tools/devservice/json_input.hpp"

#include <vector>

namespace kavro::devservice {
namespace {

// One pass over the text outside strings: nesting depth and members per object. Cheap enough to
// run before the parser so that neither limit is ever reached inside it.
std::string checkShape(std::string_view text) {
  // Brackets are not matched by kind here; a body such as "[}" passes and is left for the parser
  // to reject.
  struct Level {
    bool object;
    std::size_t members;
  };
  std::vector<Level> stack;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    // Braces and commas inside strings must not count, and an escaped quote must not end the
    // string.
    if (inString) {
      if (escaped) {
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
      case '{':
      case '[':
        if (stack.size() >= kMaxJsonDepth) return "Request body is nested too deeply.";
        // Members start at 1 because commas separate them: 10,000 members have 9,999 commas and
        // pass, one more is refused.
        stack.push_back({c == '{', 1});
        break;
      case '}':
      case ']':
        if (!stack.empty()) stack.pop_back();
        break;
      case ',':
        if (!stack.empty() && stack.back().object && ++stack.back().members > kMaxObjectMembers)
          return "Request body has an object with too many members.";
        break;
      default:
        break;
    }
  }
  return {};
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ParsedJson parseJsonBody(std::string_view body) {
  ParsedJson result;
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    result.error = "Request body is empty.";
    return result;
  }
  if (auto shape = checkShape(body); !shape.empty()) {
    result.error = std::move(shape);
    return result;
  }
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    result.error = "Request body is not valid JSON.";
    return result;
  }
  result.value = std::move(value);
  return result;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // A "%" without two hex digits after it stays as it is: "%41" gives 4 * 16 + 1 = 65, "A",
      // while "%4" and "%zz" are copied unchanged.
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> result;
  while (!query.empty()) {
    auto amp = query.find('&');
    // Splitting comes before decoding, so "a=b%26c" is one pair with the value "b&c". A name
    // without "=" gets an empty value.
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string name = percentDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1));
    result.emplace(std::move(name), std::move(value));
  }
  return result;
}

}  // namespace kavro::devservice
