#include <gtest/gtest.h>

#include "core/common/text.hpp"

namespace kavro::common {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\n\u00a0\u2028x y\u3000\ufeff"), "x y");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is not white space
  EXPECT_EQ(trim("   "), "");
}

TEST(Text, FullCaseMapping) {
  EXPECT_EQ(toUpper("straße"), "STRASSE");
  EXPECT_EQ(toLower("İ"), "i\u0307");
  EXPECT_EQ(toLower("ABC"), "abc");
  EXPECT_EQ(toUpper("ae, sa"), "AE, SA");
}

TEST(Text, Utf16LengthsAndCuts) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("é"), 1u);
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(truncateUtf16("a😀b", 3), "a😀");
  // The pair would be split: it is dropped whole rather than leaving half a character.
  EXPECT_EQ(truncateUtf16("a😀b", 2), "a");
  EXPECT_EQ(truncateUtf16(std::string(600, 'x'), 500).size(), 500u);
}

TEST(Text, SplitTrimmedDropsEmptyParts) {
  EXPECT_EQ(splitTrimmed(" sa, ae ,,", ','), (std::vector<std::string>{"sa", "ae"}));
  EXPECT_TRUE(splitTrimmed("", ',').empty());
}

TEST(Text, SanitizeReplacesInvalidBytes) {
  EXPECT_EQ(sanitizeUtf8("a\xff"
                         "b"),
            "a\uFFFDb");
  EXPECT_EQ(sanitizeUtf8("ok ✓"), "ok ✓");
}

}  // namespace
}  // namespace kavro::common
