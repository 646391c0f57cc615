#pragma once

#include <string_view>

namespace kavro::host {

// What the program was built as: fixed at build time (CMake cache settings KAVRO_VERSION,
// KAVRO_PLATFORM, KAVRO_ARCH, KAVRO_DEFAULT_SERVICE_ORIGIN).
struct BuildInfo {
  std::string_view productName;
  std::string_view version;
  std::string_view platform;
  std::string_view arch;
  std::string_view serviceOrigin;  // may be empty
};

const BuildInfo& buildInfo();

}  // namespace kavro::host
