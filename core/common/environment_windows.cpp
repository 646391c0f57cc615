#include <windows.h>

#include <cstdlib>
#include <vector>

#include "core/common/paths.hpp"

namespace kavro::common {
namespace {

std::wstring wide(const char* ascii) {
  return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

}  // namespace

std::optional<std::filesystem::path> environmentPath(const char* name) {
  // The narrow getenv would hand back the ANSI code page's rendering, with "?" for the rest.
  const std::wstring key = wide(name);
  const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  return std::filesystem::path(std::wstring(value.data(), length));
}

void setEnvironmentPath(const char* name, const std::optional<std::filesystem::path>& value) {
  // The C runtime keeps its own copy of the environment: set both, so getenv agrees.
  const std::wstring key = wide(name);
  _wputenv_s(key.c_str(), value ? value->c_str() : L"");
  SetEnvironmentVariableW(key.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace kavro::common
