#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::host::keyboard {

inline constexpr std::string_view kKeyIsEmpty = "Keyboard key is empty.";
inline constexpr std::string_view kUnsupportedKeyPrefix = "Unsupported keyboard key: ";
inline constexpr std::string_view kInputNotAccepted = "Windows did not accept the keyboard input.";

// One key event as the system's input call takes it: a Windows virtual-key code, pressed or
// released, and, when keys go as hardware scan codes (scan_codes.hpp), the key's scan code and
// extended flag (0 and false otherwise). Never a Unicode record.
struct KeyRecord {
  std::uint16_t virtualKey = 0;
  bool release = false;
  std::uint16_t scanCode = 0;
  bool extended = false;

  friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};

// A named key: the normalised name (upper case, no spaces or underscores) and its code.
struct KeyName {
  std::string_view name;
  std::uint16_t virtualKey;
};

// The fixed name table, sorted by name. Digits, letters and F1-F24 are generated, not listed.
std::span<const KeyName> keyNames();

// The code of one trimmed key name, or nullopt when the name is not accepted.
std::optional<std::uint16_t> virtualKeyForName(std::string_view name);

// Every code a key text can produce, each once: digits, letters, F1-F24 and the named keys.
std::vector<std::uint16_t> supportedVirtualKeys();

// The records of a key text, or the refusal that stops it before anything is pressed.
struct KeyPlan {
  std::vector<KeyRecord> records;  // presses in the text's order, then releases in reverse
  std::string refusal;             // empty when the text was accepted
};

// Splits at "+", trims each part and drops empty ones, maps every part to its code (the first
// unsupported part decides the refusal) and builds 2n records for n parts.
KeyPlan buildKeyRecords(std::string_view key);

}  // namespace kavro::host::keyboard
