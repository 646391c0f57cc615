/*
 * Decides whether an update address may be used, derives the installer's file name and turns the
 * backend's outcome into a reply. installDesktopUpdate runs the steps in order: the address test
 * comes first, so a refused address never reaches the backend. The helpers keep no state and do no
 * input or output; the download and the start happen behind InstallerBackend.
 */
#include "host/updater/updater.hpp"

#include <iostream>

#include "core/common/json.hpp"
#include "core/common/text.hpp"
#include "host/command_dispatcher.hpp"

namespace kavro::host::updater {
namespace {

bool isNameCharacter(char c) {
  // Spelled-out ASCII ranges do not depend on the locale and accept negative char values, which
  // std::isalnum does not.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// A path segment that a URL parser resolves away: ".", "..", or their %2e spellings.
bool isDotSegment(std::string_view segment) {
  std::string plain;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
        (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      plain += '.';
      i += 2;
    } else {
      plain += segment[i];
    }
  }
  // The comparison is made on the whole decoded segment, so "1.2" and "..." pass while ".%2E" is
  // refused.
  return plain == "." || plain == "..";
}

}  // namespace

std::string approvedPrefix(std::string_view serviceOrigin) {
  if (serviceOrigin.ends_with('/')) serviceOrigin.remove_suffix(1);
  if (serviceOrigin.empty()) return {};
  return std::string(serviceOrigin) + std::string(kReleaseFolder);
}

bool isApprovedInstallerUrl(std::string_view url, std::string_view serviceOrigin,
                            std::string_view suffix) {
  const std::string prefix = approvedPrefix(serviceOrigin);
  if (prefix.empty() || url.size() < prefix.size() || !url.starts_with(prefix) ||
      !url.ends_with(suffix)) {
    return false;
  }
  // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below 0x20.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  const std::string_view rest = url.substr(prefix.size());
  if (rest.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Visits each segment, the last one included: end is then rest.size(), and start moves past it
  // to end the loop. For "a/%2e%2E/b.exe" the second segment causes the refusal.
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (isDotSegment(rest.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

std::string installerFileName(std::string_view version, std::string_view suffix) {
  std::string kept;
  for (char c : common::trim(version)) {
    // Other characters are dropped, not replaced: "1.4 beta/3" gives "1.4beta3".
    if (isNameCharacter(c)) kept += c;
  }
  if (kept.empty()) return "KAVRO-Desktop-Runtime-update" + std::string(suffix);
  return "KAVRO-Desktop-Runtime-" + kept + "-setup" + std::string(suffix);
}

std::string installerPlatformKey(std::string_view platform, std::string_view arch) {
  return std::string(platform) + "-" + std::string(arch);
}

runtime::NativeReply installDesktopUpdate(std::string_view url, std::string_view version,
                                          std::string_view serviceOrigin,
                                          InstallerBackend& backend) {
  // The same trimmed string is tested and downloaded, so the backend gets exactly the address that
  // was approved.
  const std::string trimmed = common::trim(url);
  if (!isApprovedInstallerUrl(trimmed, serviceOrigin))
    return replyRefusal(std::string(kNotApproved));

  const InstallOutcome outcome = backend.downloadAndStart(trimmed, installerFileName(version));
  switch (outcome.status) {
    case InstallOutcome::Status::started: {
      Json value = Json::object();
      value["ok"] = true;
      value["installer_path"] = common::sanitizeUtf8(outcome.installerPath);
      return replyValue(std::move(value));
    }
    case InstallOutcome::Status::couldNotStart:
      return replyRefusal(std::string(kCouldNotStart) + outcome.error);
    case InstallOutcome::Status::failed:
      // Leaves the switch for the shared failure reply below.
      break;
  }
  // The page only learns the fixed sentence; the reason goes to the program's error output.
  if (!outcome.error.empty())
    std::cerr << "kavro-desktop: update failed: " << outcome.error << '\n';
  return replyRefusal(std::string(kDownloadOrStartFailed));
}

}  // namespace kavro::host::updater
