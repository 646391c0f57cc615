#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace kavro::common {

// The member `key` of `obj`, or nullptr when `obj` is not an object or has no such member.
const Json* field(const Json& obj, std::string_view key);

// "Converted to a number": absent or null takes `fallback`; a number is itself; true/false are
// 1/0; a string is its trimmed numeric value (empty → 0, not a number → NaN); anything else NaN.
double toNumber(const Json* value, double fallback);
double toNumber(const Json& value, double fallback);
double numberField(const Json& obj, std::string_view key, double fallback);

// Parses trimmed numeric text the way a script engine's Number() does ("0x1f", "1e3", "  7 ",
// "Infinity"); returns NaN for anything else. Empty text is 0.
double parseNumericText(std::string_view text);

// "Set": present and truthy (non-empty string, true, or a non-zero, non-NaN number).
bool isSet(const Json* value);
bool isSet(const Json& value);
bool fieldSet(const Json& obj, std::string_view key);

// Text of a value: strings as they are, numbers in the shortest round-trip form a script engine
// prints ("5", "0.1", "1e+21"), true/false, "" for absent and null, JSON text for containers.
std::string textOf(const Json* value);
std::string textOf(const Json& value);
std::string textField(const Json& obj, std::string_view key);

// Formats a number as a script engine's String(number) does.
std::string numberToText(double value);

// Normalised name: trimmed, one leading "@" removed, then lower-cased (full Unicode mapping).
std::string normalizedName(std::string_view text);
std::string normalizedName(const Json* value);

// An integer-valued JSON number when the double is integral and in range, else a float.
Json numberJson(double value);

}  // namespace kavro::common
