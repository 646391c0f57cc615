/*
 * Reads loosely typed JSON members as numbers, text or truth values by script-engine rules, so
 * that odd or missing input gives a defined result rather than an exception. field looks a member
 * up and returns null when there is none; the pointer overloads of the converters accept that
 * null, which lets the calls be chained. Text that is no number becomes NaN, which callers must
 * expect.
 */
#include "core/common/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/common/text.hpp"

namespace kavro::common {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits of a radix literal ("0x…", "0o…", "0b…"); NaN when any digit is outside the radix.
double parseRadix(std::string_view digits, int radix) {
  if (digits.empty()) return kNaN;
  double value = 0;
  for (char c : digits) {
    int d = -1;
    if (isDigit(c)) d = c - '0';
    if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    // Letters stand for 10 to 35, so one test covers every radix: "1F" in radix 16 is 1 * 16 + 15
    // = 31, while "G" is 16 and refused.
    if (d < 0 || d >= radix) return kNaN;
    value = value * radix + d;
  }
  return value;
}

// Checks the decimal literal grammar: [+-] (digits [. digits] | . digits) [(e|E) [+-] digits].
bool isDecimalLiteral(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t intDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  std::size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

// The pointer refers into `obj`, so it must not be kept after `obj` is changed or destroyed.
const Json* field(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

double parseNumericText(std::string_view raw) {
  std::string text = trim(raw);
  std::string_view s = text;
  // Empty or blank text is 0, not NaN.
  if (s.empty()) return 0;
  if (s == "Infinity" || s == "+Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  // A radix prefix needs at least one digit after it and no sign before it. "0x" and "-0x10" go on
  // to the decimal check, which refuses them.
  if (s.size() > 2 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X') return parseRadix(s.substr(2), 16);
    if (p == 'o' || p == 'O') return parseRadix(s.substr(2), 8);
    if (p == 'b' || p == 'B') return parseRadix(s.substr(2), 2);
  }
  // from_chars alone would accept spellings such as "inf" and "nan", so the grammar is checked
  // first.
  if (!isDecimalLiteral(s)) return kNaN;
  bool negative = s.front() == '-';
  // from_chars does not accept a leading plus, so the sign is removed here and applied at the end.
  if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as in a script engine.
    value = (s.find_first_of("eE") != std::string_view::npos &&
             s.find("e-") == std::string_view::npos && s.find("E-") == std::string_view::npos)
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return kNaN;
  }
  return negative ? -value : value;
}

double toNumber(const Json* value, double fallback) {
  // `fallback` covers only a missing or null value. Unusable text, objects and lists give NaN
  // instead.
  if (value == nullptr || value->is_null()) return fallback;
  if (value->is_number()) return value->get<double>();
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_string()) return parseNumericText(value->get_ref<const std::string&>());
  return kNaN;
}

double toNumber(const Json& value, double fallback) {
  return toNumber(&value, fallback);
}

double numberField(const Json& obj, std::string_view key, double fallback) {
  return toNumber(field(obj, key), fallback);
}

bool isSet(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Only the empty string is unset; the texts "0" and "false" count as set.
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_number()) {
    double d = value->get<double>();
    return d != 0 && !std::isnan(d);
  }
  // Objects and lists are truthy in the documents' origin language.
  return value->is_object() || value->is_array();
}

bool isSet(const Json& value) {
  return isSet(&value);
}

bool fieldSet(const Json& obj, std::string_view key) {
  return isSet(field(obj, key));
}

std::string numberToText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Catches negative zero too, which therefore loses its sign.
  if (value == 0) return "0";
  std::string sign = value < 0 ? "-" : "";
  double magnitude = std::fabs(value);
  char buf[64];
  // Without a precision this writes the fewest digits that read back as the same double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  // sci is "d[.ddd]e±xx": split into the digit string and the decimal exponent.
  std::size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::stoi(std::string(sci.substr(ePos + 1)));
  int k = static_cast<int>(digits.size());
  // `n` is the position of the decimal point within `digits`, and `k` is the digit count.
  int n = exponent + 1;
  std::string out;
  if (k <= n && n <= 21) {
    // 1500 has digits "15" and n = 4, so two zeros are added.
    out = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // 12.5 has digits "125" and n = 2, so the point goes after "12".
    out.assign(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n), std::string::npos);
  } else if (-6 < n && n <= 0) {
    // 0.00025 has digits "25" and n = -3, so three zeros follow the point.
    out = "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits);
  } else {
    // The rest uses an exponent without padding: 1e21 has n = 22 and gives "1e+21", and 0.00000015
    // has n = -6 and gives "1.5e-7".
    int e = n - 1;
    out.assign(1, digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out += e < 0 ? "e-" : "e+";
    out += std::to_string(e < 0 ? -e : e);
  }
  return sign + out;
}

std::string textOf(const Json* value) {
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  // Integers are handled before the general number case, because going through a double would
  // round those beyond 2^53. Unsigned ones are read apart, as they may exceed the signed range.
  if (value->is_number_integer()) {
    return value->is_number_unsigned() ? std::to_string(value->get<std::uint64_t>())
                                       : std::to_string(value->get<std::int64_t>());
  }
  if (value->is_number()) return numberToText(value->get<double>());
  // The replace handler substitutes ill-formed UTF-8 inside strings, where the default would
  // throw.
  return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textOf(const Json& value) {
  return textOf(&value);
}

std::string textField(const Json& obj, std::string_view key) {
  return textOf(field(obj, key));
}

std::string normalizedName(std::string_view text) {
  std::string trimmed = trim(text);
  std::string_view rest = trimmed;
  // Trimming comes first so that " @Ann " becomes "ann". Only one "@" is removed: "@@ann" gives
  // "@ann".
  if (!rest.empty() && rest.front() == '@') rest.remove_prefix(1);
  return toLower(rest);
}

std::string normalizedName(const Json* value) {
  if (value == nullptr || value->is_null()) return "";
  return normalizedName(textOf(value));
}

Json numberJson(double value) {
  constexpr double kMaxExact = 9007199254740992.0;  // 2^53
  // Whole values in this range are stored as integers, so 3.0 is written as 3 and not 3.0. The
  // finite and range tests also keep the cast to int64 defined.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kMaxExact) {
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}

}  // namespace kavro::common
