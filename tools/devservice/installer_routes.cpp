/*
 * Serves a do-nothing shell installer for the machine the service was built on, made afresh from
 * the version in the requested file name. The name is the contract between the pieces:
 * installerPlatformEntry puts it in the manifest URL, and serveInstaller takes it apart again to
 * recover the version for the script. No state is kept.
 */
#include "tools/devservice/installer_routes.hpp"

#include <algorithm>

namespace kavro::devservice {
namespace {

// The accepted text lands inside quotes and a file name in the shell script, so quotes, "$",
// spaces and slashes must stay out.
bool isVersionText(std::string_view version) {
  return !version.empty() && version.size() <= 64 &&
         std::all_of(version.begin(), version.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
         });
}

}  // namespace

std::string installerPlatformKey() {
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "aarch64";
#else
  const char* arch = "unknown";
#endif
#ifdef _WIN32
  return std::string("windows-") + arch;
#elif defined(__APPLE__)
  return std::string("macos-") + arch;
#else
  // A build that is neither Windows nor Apple reports itself as linux.
  return std::string("linux-") + arch;
#endif
}

std::string testInstallerName(std::string_view version) {
  return "kavro-desktop-" + std::string(version) + "-" + installerPlatformKey() + ".sh";
}

std::string testInstallerScript(std::string_view version) {
  const std::string variable(kInstallerMarkerVariable);
  return "#!/bin/sh\n"
         "# Test installer of the KAVRO development service: it installs nothing.\n"
         "marker_dir=\"${" +
         variable +
         ":-}\"\n"
         "if [ -n \"$marker_dir\" ] && [ -d \"$marker_dir\" ]; then\n"
         "  echo '" +
         std::string(version) + "' > \"$marker_dir/installed-" + std::string(version) +
         "\"\n"
         "fi\n"
         "exit 0\n";
}

std::optional<HttpResponse> serveInstaller(std::string_view method, std::string_view path) {
  if (method != "GET" || !path.starts_with(kReleaseFolder)) return std::nullopt;
  std::string_view name = path.substr(kReleaseFolder.size());
  const std::string prefix = "kavro-desktop-";
  const std::string suffix = "-" + installerPlatformKey() + ".sh";
  // Demands at least one character between prefix and suffix. On linux-x86_64
  // "kavro-desktop-linux-x86_64.sh" matches both ends by sharing a dash, and stripping both would
  // run past its 29 characters.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  if (!isVersionText(name)) return std::nullopt;
  HttpResponse response;
  response.contentType = "application/x-sh";
  response.body = testInstallerScript(name);
  return response;
}

Json installerPlatformEntry(std::string_view origin, std::string_view version) {
  return Json{
      {"signature", ""},
      {"url", std::string(origin) + std::string(kReleaseFolder) + testInstallerName(version)}};
}

}  // namespace kavro::devservice
