#pragma once

#include <string_view>

#ifndef KAVRO_VERSION
#error "KAVRO_VERSION is set by the build (CMake cache setting KAVRO_VERSION)"
#endif

namespace kavro::common {

// The version this runtime reports everywhere: the views' hello, the diagnostics bundle, live
// exports and the release check.
inline constexpr std::string_view kAppVersion = KAVRO_VERSION;

}  // namespace kavro::common
