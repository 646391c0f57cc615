#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// The file steps of the diagnostics and backup commands, apart from their dialogs: one whole
// write or read within the call, the system's own error text on failure.
namespace kavro::host::files {

// Refusal text of a file whose bytes are not UTF-8.
inline constexpr std::string_view kNotUtf8Text = "The file is not valid UTF-8 text.";
inline constexpr std::string_view kTooLargeText = "The file is too large.";

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Creates the file, or empties an existing one, and writes `content` as it is (no byte-order
// mark, no line-ending change). The system's error text when any step fails; a file emptied
// before the failure keeps what was written.
std::optional<std::string> writeTextFile(std::string_view path, std::string_view content);

struct TextFileRead {
  std::string text;
  std::optional<std::string> error;  // the system's text, or kNotUtf8Text
};

// The whole file as text, unchanged; an empty file reads as the empty text. A file longer than
// `maxBytes` is refused with kTooLargeText once that many bytes were read, never read whole.
TextFileRead readTextFile(std::string_view path,
                          std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace kavro::host::files
