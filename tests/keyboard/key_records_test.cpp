#include "host/keyboard/key_records.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace kavro::host::keyboard {
namespace {

// The codes a text presses, in order, or "refused: <text>".
std::string describe(std::string_view key) {
  const KeyPlan plan = buildKeyRecords(key);
  if (!plan.refusal.empty()) {
    EXPECT_TRUE(plan.records.empty()) << key;
    return "refused: " + plan.refusal;
  }
  std::string codes;
  for (std::size_t i = 0; i < plan.records.size() / 2; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", plan.records[i].virtualKey);
    codes += hex;
  }
  return codes;
}

struct Case {
  std::string key;
  std::string expected;
};

TEST(KeyRecordsTest, MapsKeyTexts) {
  const std::vector<Case> cases = {
      // The same combination however it is written.
      {"Ctrl+Shift+S", "11 10 53"},
      {"ctrl + shift + s", "11 10 53"},
      {"CTRL+SHIFT+S", "11 10 53"},
      {"Control+Shift+S", "11 10 53"},
      // The written order is the pressed order, modifiers or not.
      {"A+Ctrl", "41 11"},
      {"Ctrl+Ctrl", "11 11"},
      // "+" only separates; empty parts vanish.
      {"Ctrl++", "11"},
      {"++Ctrl", "11"},
      {"+", "refused: Keyboard key is empty."},
      {" + ", "refused: Keyboard key is empty."},
      {"", "refused: Keyboard key is empty."},
      {"\t+\n+\xC2\xA0", "refused: Keyboard key is empty."},
      {"Plus", "BB"},
      // Single characters: digits and letters only.
      {"7", "37"},
      {"f", "46"},
      {"F", "46"},
      {"-", "refused: Unsupported keyboard key: -"},
      {".", "refused: Unsupported keyboard key: ."},
      {"/", "refused: Unsupported keyboard key: /"},
      {"\xC3\xA9", "refused: Unsupported keyboard key: \xC3\xA9"},
      {"Minus", "BD"},
      {"Period", "BE"},
      {"Slash", "BF"},
      // Function keys: digits only, 1 to 24, leading zeros allowed.
      {"F01", "70"},
      {"f 5", "74"},
      {"F_5", "74"},
      {"F13", "7C"},
      {"F24", "87"},
      {"F0000000000000000000000001", "70"},
      {"F0", "refused: Unsupported keyboard key: F0"},
      {"F25", "refused: Unsupported keyboard key: F25"},
      {"F-1", "refused: Unsupported keyboard key: F-1"},
      {"F99999999999999999999", "refused: Unsupported keyboard key: F99999999999999999999"},
      // Names: case, spaces and underscores do not matter; other white space does.
      {"Page Up", "21"},
      {"page_up", "21"},
      {"PgUp", "21"},
      {"Arrow Left", "25"},
      {"Left", "25"},
      {"Win+Tab", "5B 09"},
      {"Page\tUp", "refused: Unsupported keyboard key: Page\tUp"},
      {"Page\xC2\xA0Up", "refused: Unsupported keyboard key: Page\xC2\xA0Up"},
      // Trimming takes all Unicode white space off the ends of each part.
      {"\xC2\xA0 Enter\xE3\x80\x80", "0D"},
      {"\tEsc\n", "1B"},
      // Full Unicode upper-casing: dotless i and long s become I and S.
      {"\xC4\xB1ns", "2D"},
      {"\xC5\xBFhift", "10"},
      // The first unsupported part decides, named as it was after trimming.
      {"Ctrl+Foo", "refused: Unsupported keyboard key: Foo"},
      {"Ctrl+ foo_Bar +Baz", "refused: Unsupported keyboard key: foo_Bar"},
      {"Numpad0", "refused: Unsupported keyboard key: Numpad0"},
      {"RightCtrl", "refused: Unsupported keyboard key: RightCtrl"},
      {"_", "refused: Unsupported keyboard key: _"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.key), c.expected) << "key: " << c.key;
}

TEST(KeyRecordsTest, PressesInOrderThenReleasesInReverse) {
  const KeyPlan plan = buildKeyRecords("Ctrl+Shift+S");
  const std::vector<KeyRecord> expected = {{0x11, false}, {0x10, false}, {0x53, false},
                                           {0x53, true},  {0x10, true},  {0x11, true}};
  EXPECT_EQ(plan.records, expected);
  EXPECT_TRUE(plan.refusal.empty());

  const std::vector<KeyRecord> reversed = {
      {0x41, false}, {0x11, false}, {0x11, true}, {0x41, true}};
  EXPECT_EQ(buildKeyRecords("A+Ctrl").records, reversed);
}

// Every listed name, written in lower case with an underscore inside, still finds its code: the
// table lookup and the normalisation agree for all 59 names.
TEST(KeyRecordsTest, EveryNameIsFoundHoweverItIsWritten) {
  ASSERT_EQ(keyNames().size(), 59u);
  for (const KeyName& entry : keyNames()) {
    std::string written;
    for (char c : entry.name) written.push_back(static_cast<char>(std::tolower(c)));
    written.insert(1, "_");
    EXPECT_EQ(virtualKeyForName(written), entry.virtualKey) << written;
  }
  // 10 digits + 26 letters + 24 function keys + the distinct codes of the names.
  EXPECT_EQ(supportedVirtualKeys().size(), 10u + 26u + 24u + 35u);
}

}  // namespace
}  // namespace kavro::host::keyboard
