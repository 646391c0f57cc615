/*
 * Turns a key text such as "Ctrl+C" into press and release records. Each part is normalised, then
 * tried as a single character, a function key and a table name, in that order. The records are
 * built only after every part has a code, so a refused text yields none. Scan-code fields keep
 * their defaults here.
 */
#include "host/keyboard/key_records.hpp"

#include <algorithm>
#include <array>

#include "core/common/text.hpp"

namespace kavro::host::keyboard {
namespace {

// F1 gives 0x6F + 1 = 0x70 and F24 gives 0x87.
constexpr std::uint16_t kFirstFunctionKey = 0x6F;  // F<n> is this plus n
constexpr int kLastFunctionNumber = 24;

// Sorted by name for the binary search; the static_assert below keeps it so.
constexpr std::array<KeyName, 59> kNames{{
    {"ALT", 0x12},          {"APOSTROPHE", 0xDE}, {"ARROWDOWN", 0x28},   {"ARROWLEFT", 0x25},
    {"ARROWRIGHT", 0x27},   {"ARROWUP", 0x26},    {"BACKSLASH", 0xDC},   {"BACKSPACE", 0x08},
    {"BACKTICK", 0xC0},     {"BKSP", 0x08},       {"CAPSLOCK", 0x14},    {"CMD", 0x5B},
    {"COMMA", 0xBC},        {"COMMAND", 0x5B},    {"CONTROL", 0x11},     {"CTRL", 0x11},
    {"DEL", 0x2E},          {"DELETE", 0x2E},     {"DOT", 0xBE},         {"DOWN", 0x28},
    {"END", 0x23},          {"ENTER", 0x0D},      {"ESC", 0x1B},         {"ESCAPE", 0x1B},
    {"GRAVE", 0xC0},        {"HOME", 0x24},       {"INS", 0x2D},         {"INSERT", 0x2D},
    {"LBRACKET", 0xDB},     {"LEFT", 0x25},       {"LEFTBRACKET", 0xDB}, {"META", 0x5B},
    {"MINUS", 0xBD},        {"NUMLOCK", 0x90},    {"OPTION", 0x12},      {"PAGEDOWN", 0x22},
    {"PAGEUP", 0x21},       {"PAUSE", 0x13},      {"PERIOD", 0xBE},      {"PGDN", 0x22},
    {"PGUP", 0x21},         {"PLUS", 0xBB},       {"PRINTSCREEN", 0x2C}, {"PRTSC", 0x2C},
    {"QUOTE", 0xDE},        {"RBRACKET", 0xDD},   {"RETURN", 0x0D},      {"RIGHT", 0x27},
    {"RIGHTBRACKET", 0xDD}, {"SCROLLLOCK", 0x91}, {"SEMICOLON", 0xBA},   {"SHIFT", 0x10},
    {"SLASH", 0xBF},        {"SPACE", 0x20},      {"SPACEBAR", 0x20},    {"TAB", 0x09},
    {"UP", 0x26},           {"WIN", 0x5B},        {"WINDOWS", 0x5B},
}};

// Equal names would pass this check, and the search would then find only the first of them.
static_assert(std::is_sorted(kNames.begin(), kNames.end(),
                             [](const KeyName& a, const KeyName& b) { return a.name < b.name; }));

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Upper case (full Unicode mapping: "ı" becomes "I"), then without spaces and underscores.
// Tabs and every other character stay, so "Page<TAB>Up" never matches a name.
std::string normalise(std::string_view part) {
  std::string upper;
  if (isAscii(part)) {
    upper.assign(part);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  } else {
    upper = common::toUpper(part);
  }
  // "page up" and "Page_Up" both become "PAGEUP". A part of underscores alone becomes empty here
  // and is refused as unsupported, unlike an empty part, which is skipped.
  std::erase_if(upper, [](char c) { return c == ' ' || c == '_'; });
  return upper;
}

// "F" and one or more decimal digits naming 1 to 24 (leading zeros allowed).
std::optional<std::uint16_t> functionKey(std::string_view name) {
  if (name.size() < 2 || name.front() != 'F') return std::nullopt;
  int number = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    // The value sticks at 25 once it passes 24: "F100" goes 1, 10, 25 and is refused, while "F007"
    // gives 7.
    number = std::min(number * 10 + (c - '0'), kLastFunctionNumber + 1);  // no overflow
  }
  if (number < 1 || number > kLastFunctionNumber) return std::nullopt;
  return static_cast<std::uint16_t>(kFirstFunctionKey + number);
}

std::optional<std::uint16_t> lookUpName(std::string_view name) {
  const auto* found = std::lower_bound(
      kNames.begin(), kNames.end(), name,
      [](const KeyName& entry, std::string_view wanted) { return entry.name < wanted; });
  // lower_bound returns the first name not less than the wanted one, so "ESCAP" lands on "ESCAPE"
  // and needs this equality test.
  if (found == kNames.end() || found->name != name) return std::nullopt;
  return found->virtualKey;
}

}  // namespace

std::span<const KeyName> keyNames() {
  return kNames;
}

std::optional<std::uint16_t> virtualKeyForName(std::string_view name) {
  const std::string normalised = normalise(name);
  if (normalised.size() == 1) {
    const char c = normalised.front();
    // Virtual-key codes of digits and capital letters equal their ASCII values, so "a" gives 0x41.
    // Single punctuation characters are refused; they are reached by name, such as "COMMA".
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return static_cast<std::uint16_t>(c);
    return std::nullopt;
  }
  if (auto code = functionKey(normalised)) return code;
  return lookUpName(normalised);
}

std::vector<std::uint16_t> supportedVirtualKeys() {
  std::vector<std::uint16_t> codes;
  for (std::uint16_t c = '0'; c <= '9'; ++c) codes.push_back(c);
  for (std::uint16_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
  for (int n = 1; n <= kLastFunctionNumber; ++n) {
    codes.push_back(static_cast<std::uint16_t>(kFirstFunctionKey + n));
  }
  for (const KeyName& entry : kNames) codes.push_back(entry.virtualKey);
  // Aliases repeat codes ("CMD" and "WIN" are both 0x5B), and unique drops only neighbouring
  // repeats, so the sort must come first.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

KeyPlan buildKeyRecords(std::string_view key) {
  KeyPlan plan;
  std::vector<std::uint16_t> codes;
  std::size_t start = 0;
  // With "<=", a text ending in "+" gets one last empty part, and substr never starts past the
  // end. Without a further "+", end is the size and the next start passes it, ending the loop.
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('+', start), key.size());
    const std::string part = common::trim(key.substr(start, end - start));
    start = end + 1;
    // "Ctrl++" therefore presses Ctrl alone; the plus key has to be written "PLUS".
    if (part.empty()) continue;
    const auto code = virtualKeyForName(part);
    if (!code) {
      // The refusal quotes the part as typed, trimmed but not normalised.
      plan.refusal = std::string(kUnsupportedKeyPrefix) + part;
      return plan;
    }
    // Repeats are kept: "A+A" gives two presses and two releases.
    codes.push_back(*code);
  }
  if (codes.empty()) {
    plan.refusal = std::string(kKeyIsEmpty);
    return plan;
  }
  plan.records.reserve(codes.size() * 2);
  for (std::uint16_t code : codes) plan.records.push_back({code, false});
  // Reverse order holds the modifiers until the keys pressed after them are up: "Ctrl+C" gives
  // 0x11 down, 0x43 down, 0x43 up, 0x11 up.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) plan.records.push_back({*it, true});
  return plan;
}

}  // namespace kavro::host::keyboard
