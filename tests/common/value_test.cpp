/*
 * Pins how loosely typed JSON values turn into numbers, truth values, text and comparable names.
 * The expected results follow JavaScript's conversions in most places, with exceptions such as
 * null, which takes the fallback as a number and prints as empty text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/common/value.hpp"

namespace kavro::common {
namespace {

struct NumberCase {
  const char* json;  // nullptr: the member is absent
  double fallback;
  double expected;  // NaN: not a number
};

TEST(ToNumber, FollowsTheConversionTable) {
  const double nan = std::nan("");
  // The fallback serves only an absent or null member: false gives 0 although the fallback is 9.
  // Text is trimmed, Unicode spaces included, and must be a number as a whole, so "12px" is NaN
  // while empty text is 0.
  const NumberCase cases[] = {
      {nullptr, 7, 7},
      {"null", 5, 5},
      {"12.5", 0, 12.5},
      {"true", 0, 1},
      {"false", 9, 0},
      {"\"\"", 9, 0},
      {"\"  42 \"", 0, 42},
      {"\"7.9\"", 0, 7.9},
      {"\"abc\"", 0, nan},
      {"\"12px\"", 0, nan},
      {"\"0x1f\"", 0, 31},
      {"\"1e3\"", 0, 1000},
      {"\"-3\"", 0, -3},
      {"\".5\"", 0, 0.5},
      {"\"5.\"", 0, 5},
      {"\"+4\"", 0, 4},
      {"\"Infinity\"", 0, INFINITY},
      {"\"inf\"", 0, nan},
      {"\"nan\"", 0, nan},
      {"\"1e999\"", 0, INFINITY},
      {"[]", 0, nan},
      {"{}", 0, nan},
      {"\"\\u00a0 8 \\u2003\"", 0, 8},
      {"\"--1\"", 0, nan},
      {"\"1 2\"", 0, nan},
  };
  for (const auto& c : cases) {
    Json obj = Json::object();
    if (c.json) obj["v"] = Json::parse(c.json);
    double got = numberField(obj, "v", c.fallback);
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << (c.json ? c.json : "absent");
    } else {
      EXPECT_EQ(got, c.expected) << (c.json ? c.json : "absent");
    }
  }
}

TEST(IsSet, TruthyValuesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"false", false}, {"\"x\"", true}, {"\"\"", false}, {"0", false},
      {"1", true},    {"-2.5", true},   {"null", false}, {"{}", true},    {"[]", true},
  };
  for (const auto& [json, expected] : cases) {
    Json obj = {{"v", Json::parse(json)}};
    EXPECT_EQ(fieldSet(obj, "v"), expected) << json;
  }
  EXPECT_FALSE(fieldSet(Json::object(), "v"));
  // A value that is not an object has no fields, so the lookup answers false instead of throwing.
  EXPECT_FALSE(fieldSet(Json("not an object"), "v"));
}

TEST(TextOf, PrintsNumbersLikeAScriptEngine) {
  // Exponent form begins at 1e21, while 1e20 is written out in full; on the small side 0.000001 is
  // still plain and 1.5e-7 is not. Negative zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {5, "5"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {123.456, "123.456"},
      {-42, "-42"},
      {std::nan(""), "NaN"},
      {INFINITY, "Infinity"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(numberToText(value), text) << text;
  EXPECT_EQ(textOf(Json(12)), "12");
  EXPECT_EQ(textOf(Json(2.5)), "2.5");
  EXPECT_EQ(textOf(Json(true)), "true");
  EXPECT_EQ(textOf(Json()), "");
  EXPECT_EQ(textOf(nullptr), "");
  EXPECT_EQ(textOf(Json("hi")), "hi");
}

TEST(NormalizedName, TrimsThenDropsOneAtThenLowerCases) {
  // Trimming comes before the "@" is dropped and is not repeated, so "@ Sam" keeps its inner
  // space. Only one "@" goes.
  const std::pair<const char*, const char*> cases[] = {
      {"  @Sam ", "sam"},   {"@@Sam", "@sam"}, {"@ Sam", " sam"},
      {"ÉLODIE", "élodie"}, {"", ""},          {"\u00a0Fire\u3000", "fire"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizedName(std::string_view(in)), out) << in;
  Json absent;
  EXPECT_EQ(normalizedName(&absent), "");
}

TEST(NumberJson, KeepsIntegersIntegral) {
  // A whole number must dump without a decimal point, as "5" and not "5.0".
  EXPECT_EQ(numberJson(5).dump(), "5");
  EXPECT_EQ(numberJson(2.5).dump(), "2.5");
  EXPECT_EQ(numberJson(-0.0).dump(), "0");
}

}  // namespace
}  // namespace kavro::common
