/*
 * Copies bytes unchanged between char and char8_t strings, leaving real conversion to
 * std::filesystem::path.
 */
#include "core/common/paths.hpp"

namespace kavro::common {

std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::filesystem::path pathFromUtf8(std::string_view text) {
  // The char8_t element type makes path decode UTF-8; plain char would mean the native narrow
  // encoding.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace kavro::common
