// The registry's App Paths, where Edge and Chrome say where they are installed. Built only by the
// Windows configuration.
#ifdef _WIN32

#include <windows.h>

#include <memory>
#include <string>

#include "host/window/browser_finder.hpp"

namespace kavro::host {
namespace {

std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

// Two calls: the first asks for the size in bytes, the second reads the text. A value that grew in
// between makes the second call fail and counts as not found.
std::optional<std::string> readDefault(HKEY root, const std::wstring& key) {
  DWORD bytes = 0;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size from the registry covers the terminating NUL: a five-letter text takes 12 bytes, so
  // six characters are made above and cut back to five here.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return toUtf8(value);
}

class RegistryAppPaths final : public AppPaths {
 public:
  [[nodiscard]] std::optional<std::string> lookup(std::string_view executable) const override {
    std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    // Each byte becomes one wide character, which fits ASCII program names; the unsigned cast
    // keeps a byte of 0x80 or more from being sign-extended.
    for (char c : executable) key.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    // An entry of the current user wins over one for the whole machine.
    if (auto found = readDefault(HKEY_CURRENT_USER, key)) return found;
    return readDefault(HKEY_LOCAL_MACHINE, key);
  }
};

}  // namespace

std::unique_ptr<AppPaths> systemAppPaths() {
  return std::make_unique<RegistryAppPaths>();
}

}  // namespace kavro::host

#endif  // _WIN32
