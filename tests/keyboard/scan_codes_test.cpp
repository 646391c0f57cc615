/*
 * Checks how key names become hardware scan codes and then the input fields that Windows takes. A
 * single name goes through virtualKeyForName and scanCodeFor; a combination goes through
 * buildKeyRecords, after which useScanCodes adds the codes and windowsKeyInput turns each record
 * into a virtual key, a scan code and flags. The last test sends both command variants through a
 * dispatcher and compares the records they produce.
 */
#include "host/keyboard/scan_codes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/commands/keyboard_commands.hpp"

namespace kavro::host::keyboard {
namespace {

// The prefix of an extended key is kept out of the code: Up is 0x48 with the flag set, not 0xE048.
struct Case {
  const char* key;
  std::uint16_t scan;
  bool extended;
};

TEST(ScanCodesTest, EveryKeyTextNameHasItsHardwareCode) {
  const std::vector<Case> cases = {
      // Letters and digits, by their row on the keyboard.
      {"A", 0x1E, false},
      {"Q", 0x10, false},
      {"Z", 0x2C, false},
      {"M", 0x32, false},
      {"1", 0x02, false},
      {"9", 0x0A, false},
      {"0", 0x0B, false},
      // F1-F10 follow each other; F11/F12 and F13-F24 sit elsewhere.
      {"F1", 0x3B, false},
      {"F10", 0x44, false},
      {"F11", 0x57, false},
      {"F12", 0x58, false},
      {"F13", 0x64, false},
      {"F23", 0x6E, false},
      {"F24", 0x76, false},
      // The extended block.
      {"Up", 0x48, true},
      {"Down", 0x50, true},
      {"Left", 0x4B, true},
      {"Right", 0x4D, true},
      {"Insert", 0x52, true},
      {"Delete", 0x53, true},
      {"Home", 0x47, true},
      {"End", 0x4F, true},
      {"PageUp", 0x49, true},
      {"PageDown", 0x51, true},
      {"PrintScreen", 0x37, true},
      {"Win", 0x5B, true},
      // Modifiers (the left-hand keys) and the rest.
      {"Shift", 0x2A, false},
      {"Ctrl", 0x1D, false},
      {"Alt", 0x38, false},
      {"Enter", 0x1C, false},
      {"Esc", 0x01, false},
      {"Space", 0x39, false},
      {"Tab", 0x0F, false},
      {"Backspace", 0x0E, false},
      {"CapsLock", 0x3A, false},
      {"Slash", 0x35, false},
      {"Backslash", 0x2B, false},
      {"Grave", 0x29, false},
  };
  for (const Case& c : cases) {
    auto vk = virtualKeyForName(c.key);
    // Stops the test here, since the optional is dereferenced next.
    ASSERT_TRUE(vk) << c.key;
    auto scan = scanCodeFor(*vk);
    ASSERT_TRUE(scan) << c.key;
    EXPECT_EQ(scan->code, c.scan) << c.key;
    EXPECT_EQ(scan->extended, c.extended) << c.key;
  }
}

// Distinct means the pair of code and flag, because one code with and without the extended flag
// stands for two different keys.
TEST(ScanCodesTest, EverySupportedKeyButPauseHasADistinctCode) {
  std::vector<std::pair<std::uint16_t, bool>> seen;
  for (std::uint16_t vk : supportedVirtualKeys()) {
    auto scan = scanCodeFor(vk);
    if (vk == 0x13) {  // Pause is a sequence: it goes as its virtual key
      EXPECT_FALSE(scan);
      continue;
    }
    ASSERT_TRUE(scan) << "virtual key " << vk;
    std::pair<std::uint16_t, bool> key{scan->code, scan->extended};
    EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << "virtual key " << vk;
    seen.push_back(key);
  }
}

TEST(ScanCodesTest, RecordsKeepPressOrderAndReverseReleaseWithScanFlags) {
  KeyPlan plan = buildKeyRecords("Ctrl+Shift+Up");
  useScanCodes(plan);
  std::vector<WindowsKeyInput> inputs;
  for (const KeyRecord& record : plan.records) inputs.push_back(windowsKeyInput(record));
  const std::uint32_t scan = kKeyEventScanCode;
  const std::uint32_t up = kKeyEventKeyUp;
  const std::uint32_t ext = kKeyEventExtendedKey;
  // The fields are virtual key, scan code and flags. Ctrl (0x1D), Shift (0x2A) and Up (0x48) go
  // down as written and come up in reverse. Up carries the extended flag on its release too, so
  // that both records name the same key.
  const std::vector<WindowsKeyInput> expected = {
      {0, 0x1D, scan},      {0, 0x2A, scan},      {0, 0x48, scan | ext}, {0, 0x48, scan | ext | up},
      {0, 0x2A, scan | up}, {0, 0x1D, scan | up},
  };
  EXPECT_EQ(inputs, expected);

  // Pause has no single scan code: it stays a virtual-key record among scan-code ones.
  KeyPlan pause = buildKeyRecords("Alt+Pause");
  useScanCodes(pause);
  // The plan is Alt down, Pause down, Pause up, Alt up, so Pause sits at 1 and 2.
  EXPECT_EQ(windowsKeyInput(pause.records[1]), (WindowsKeyInput{0x13, 0, 0}));
  EXPECT_EQ(windowsKeyInput(pause.records[2]), (WindowsKeyInput{0x13, 0, up}));
  EXPECT_EQ(windowsKeyInput(pause.records[0]), (WindowsKeyInput{0, 0x38, scan}));
}

// Without useScanCodes the scan field stays zero. Ctrl+F13 makes four records, so the last one
// releases Ctrl (0x11), the key pressed first.
TEST(ScanCodesTest, VirtualKeyRecordsStayAsTheyWere) {
  KeyPlan plan = buildKeyRecords("Ctrl+F13");
  EXPECT_EQ(windowsKeyInput(plan.records[0]), (WindowsKeyInput{0x11, 0, 0}));
  EXPECT_EQ(windowsKeyInput(plan.records[3]), (WindowsKeyInput{0x11, 0, kKeyEventKeyUp}));
}

class RecordingInjector final : public KeyInjector {
 public:
  bool inject(std::span<const KeyRecord> records) override {
    // Replaces the previous batch, so a test sees the records of the latest command alone.
    batch.assign(records.begin(), records.end());
    return true;
  }
  std::vector<KeyRecord> batch;
};

TEST(ScanCodesTest, TheScanCodeCommandSendsScanCodeRecords) {
  RecordingInjector injector;
  CommandDispatcher dispatcher;
  addKeyboardCommands(dispatcher, injector);
  ASSERT_TRUE(dispatcher.dispatch("press_key_scancodes", Json{{"key", "W"}}).ok);
  ASSERT_EQ(injector.batch.size(), 2u);
  EXPECT_EQ(injector.batch[0].scanCode, 0x11);
  EXPECT_EQ(injector.batch[0].virtualKey, 'W');  // the Linux backend keeps using the key code
  ASSERT_TRUE(dispatcher.dispatch("press_key", Json{{"key", "W"}}).ok);
  EXPECT_EQ(injector.batch[0].scanCode, 0);
  EXPECT_FALSE(dispatcher.dispatch("press_key_scancodes", Json{{"key", "Nope"}}).ok);
}

}  // namespace
}  // namespace kavro::host::keyboard
