#pragma once

#include <string>
#include <string_view>

// The dictionary is written for the Windows build. Other builds show the same texts with their
// own platform's name and path examples, so a creator on Linux never reads "Windows Runtime".
namespace kavro::i18n {

enum class Platform { kWindows, kLinux, kMacOs };

// The platform this program was built for.
Platform buildPlatform();

// `text` as the given platform shows it: unchanged on Windows; elsewhere "Windows" becomes the
// platform's name and a "C:\…" path example a path under the user's home folder.
std::string textForPlatform(std::string_view text, Platform platform);

}  // namespace kavro::i18n
