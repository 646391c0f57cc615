/*
 * Checks the depth-limited JSON parser: nesting past the limit is refused as too deep, brackets
 * inside strings are not counted, and malformed text reports the parser's own message instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/json_parse.hpp"

namespace kavro::common {
namespace {

// A depth of 2 gives "[[]]".
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(ParseJsonLimited, AcceptsUpToTheLimitAndRefusesAbove) {
  ParsedJson atLimit = parseJsonLimited(nested(kMaxJsonDepth));
  ASSERT_TRUE(atLimit.ok()) << atLimit.error;
  EXPECT_TRUE(atLimit.value->is_array());

  ParsedJson above = parseJsonLimited(nested(kMaxJsonDepth + 1));
  EXPECT_FALSE(above.ok());
  EXPECT_TRUE(above.tooDeep);
  EXPECT_EQ(above.error, "The JSON is nested deeper than 64 levels.");

  // Deep enough to overflow the stack if any recursive copy ran on it.
  std::string hostile = "{\"snapshot\":" + nested(50'000) + "}";
  EXPECT_TRUE(parseJsonLimited(hostile).tooDeep);
  // Objects count like arrays, and the limit can be chosen.
  std::string objects;
  // Builds three nested objects around the number 1, so a limit of 3 passes and 2 refuses.
  for (int i = 0; i < 3; ++i) objects += "{\"a\":";
  objects += "1}}}";
  EXPECT_TRUE(parseJsonLimited(objects, 3).ok());
  EXPECT_TRUE(parseJsonLimited(objects, 2).tooDeep);
}

TEST(ParseJsonLimited, BracketsInsideStringsDoNotCount) {
  // Real nesting is 2, the object and the array in b. The escaped quote must not end the string,
  // or the braces after it would count.
  std::string text = R"({"a":")" + std::string(200, '[') + R"(\"{{{{","b":[1]})";
  ParsedJson parsed = parseJsonLimited(text, 2);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ((*parsed.value)["b"], Json::array({1}));
}

TEST(ParseJsonLimited, InvalidTextKeepsTheParserMessage) {
  // "]]" closes what was never opened, which must be a syntax error and not a depth error.
  for (const char* text : {"", "<html><body>Sign in to the Wi-Fi</body></html>", "{\"a\":", "]]"}) {
    ParsedJson parsed = parseJsonLimited(text);
    EXPECT_FALSE(parsed.ok()) << text;
    EXPECT_FALSE(parsed.tooDeep) << text;
    EXPECT_NE(parsed.error.find("parse_error"), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace kavro::common
