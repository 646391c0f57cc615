#pragma once

#include <cstdint>
#include <optional>

#include "host/keyboard/key_records.hpp"

namespace kavro::host::keyboard {

// A key's hardware scan code (PC keyboard set 1) and whether it sits on the extended (0xE0)
// block: arrows, the navigation six, the Windows key, Print Screen.
struct ScanCode {
  std::uint16_t code = 0;
  bool extended = false;
  friend bool operator==(const ScanCode&, const ScanCode&) = default;
};

// The scan code of a virtual-key code the key texts produce; nullopt for a key that has no single
// scan code (Pause), which then goes as its virtual key.
std::optional<ScanCode> scanCodeFor(std::uint16_t virtualKey);

// Turns the plan's records into scan-code records, keeping their order (presses, then releases
// in reverse). Games that read the hardware keys ignore virtual-key input.
void useScanCodes(KeyPlan& plan);

// The keyboard fields of one Windows input record, as the documented SendInput takes them.
struct WindowsKeyInput {
  std::uint16_t wVk = 0;
  std::uint16_t wScan = 0;
  std::uint32_t dwFlags = 0;
  friend bool operator==(const WindowsKeyInput&, const WindowsKeyInput&) = default;
};

// The documented KEYEVENTF_* values.
inline constexpr std::uint32_t kKeyEventExtendedKey = 0x0001;
inline constexpr std::uint32_t kKeyEventKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyEventScanCode = 0x0008;

// A virtual-key record carries the code and at most the key-up flag; a scan-code record carries
// the scan code with the scan-code flag (and the extended flag for extended keys), no virtual key.
WindowsKeyInput windowsKeyInput(const KeyRecord& record);

}  // namespace kavro::host::keyboard
