/*
 * Reads and changes path-valued environment variables through the POSIX calls, passing the bytes
 * on unconverted; setting overwrites any earlier value, and nullopt removes the variable.
 */
#include <cstdlib>

#include "core/common/paths.hpp"

namespace kavro::common {

std::optional<std::filesystem::path> environmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

void setEnvironmentPath(const char* name, const std::optional<std::filesystem::path>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace kavro::common
