/*
 * Rewrites a text in one left-to-right pass, copying what matches neither pattern byte by byte, so
 * replacements already written are never scanned again.
 */
#include "core/i18n/platform_texts.hpp"

namespace kavro::i18n {

Platform buildPlatform() {
#if defined(_WIN32)
  return Platform::kWindows;
#elif defined(__APPLE__)
  return Platform::kMacOs;
#else
  return Platform::kLinux;
#endif
}

std::string textForPlatform(std::string_view text, Platform platform) {
  if (platform == Platform::kWindows) return std::string(text);
  const std::string_view name = platform == Platform::kMacOs ? "macOS" : "Linux";
  const std::string_view home = platform == Platform::kMacOs ? "/Users/you/" : "/home/you/";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 7) == "Windows") {
      out += name;
      i += 7;
    } else if (text.substr(i, 3) == "C:\\") {
      // A path example runs to the next space.
      out += home;
      // For Linux, "C:\OBS\a.txt now" becomes "/home/you/OBS/a.txt now": backslashes turn into
      // slashes, and the space ends this loop and is copied by the outer one.
      for (i += 3; i < text.size() && text[i] != ' '; ++i) out += text[i] == '\\' ? '/' : text[i];
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace kavro::i18n
