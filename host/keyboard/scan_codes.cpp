#include "host/keyboard/scan_codes.hpp"

#include <array>
#include <utility>

namespace kavro::host::keyboard {
namespace {

// Letters in alphabetical order, by their place on the keyboard.
constexpr std::array<std::uint8_t, 26> kLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// F1 to F24.
constexpr std::array<std::uint8_t, 24> kFunctionKeys = {
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};

struct Named {
  std::uint16_t virtualKey;
  ScanCode scan;
};

// The named keys of the key texts. Modifiers are the left-hand keys.
constexpr std::array<Named, 35> kNamed{{
    {0x08, {0x0E, false}},  // Backspace
    {0x09, {0x0F, false}},  // Tab
    {0x0D, {0x1C, false}},  // Enter
    {0x10, {0x2A, false}},  // Shift
    {0x11, {0x1D, false}},  // Ctrl
    {0x12, {0x38, false}},  // Alt
    {0x14, {0x3A, false}},  // Caps Lock
    {0x1B, {0x01, false}},  // Escape
    {0x20, {0x39, false}},  // Space
    {0x21, {0x49, true}},   // Page Up
    {0x22, {0x51, true}},   // Page Down
    {0x23, {0x4F, true}},   // End
    {0x24, {0x47, true}},   // Home
    {0x25, {0x4B, true}},   // Left
    {0x26, {0x48, true}},   // Up
    {0x27, {0x4D, true}},   // Right
    {0x28, {0x50, true}},   // Down
    {0x2C, {0x37, true}},   // Print Screen
    {0x2D, {0x52, true}},   // Insert
    {0x2E, {0x53, true}},   // Delete
    {0x5B, {0x5B, true}},   // Windows
    {0x90, {0x45, false}},  // Num Lock
    {0x91, {0x46, false}},  // Scroll Lock
    {0xBA, {0x27, false}},  // ;
    {0xBB, {0x0D, false}},  // =
    {0xBC, {0x33, false}},  // ,
    {0xBD, {0x0C, false}},  // -
    {0xBE, {0x34, false}},  // .
    {0xBF, {0x35, false}},  // /
    {0xC0, {0x29, false}},  // `
    {0xDB, {0x1A, false}},  // [
    {0xDC, {0x2B, false}},  // backslash
    {0xDD, {0x1B, false}},  // ]
    {0xDE, {0x28, false}},  // '
    {0x13, {0, false}},     // Pause: a sequence, not one code
}};

}  // namespace

std::optional<ScanCode> scanCodeFor(std::uint16_t virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return ScanCode{kLetters[virtualKey - 'A'], false};
  if (virtualKey >= '1' && virtualKey <= '9') {
    return ScanCode{static_cast<std::uint16_t>(0x02 + (virtualKey - '1')), false};
  }
  if (virtualKey == '0') return ScanCode{0x0B, false};
  if (virtualKey >= 0x70 && virtualKey <= 0x87) return ScanCode{kFunctionKeys[virtualKey - 0x70]};
  for (const Named& named : kNamed) {
    if (named.virtualKey == virtualKey && named.scan.code != 0) return named.scan;
  }
  return std::nullopt;
}

void useScanCodes(KeyPlan& plan) {
  for (KeyRecord& record : plan.records) {
    if (auto scan = scanCodeFor(record.virtualKey)) {
      record.scanCode = scan->code;
      record.extended = scan->extended;
    }
  }
}

WindowsKeyInput windowsKeyInput(const KeyRecord& record) {
  WindowsKeyInput input;
  std::uint32_t up = record.release ? kKeyEventKeyUp : 0;
  if (record.scanCode == 0) {
    input.wVk = record.virtualKey;
    input.dwFlags = up;
    return input;
  }
  input.wScan = record.scanCode;
  input.dwFlags = up | kKeyEventScanCode | (record.extended ? kKeyEventExtendedKey : 0);
  return input;
}

}  // namespace kavro::host::keyboard
