#include "core/outputs/media_source.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/common/text.hpp"

namespace kavro::outputs {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// `reference` (beginning with "/") resolved against the service origin, the way a browser
// resolves a relative address; nothing when the origin is not an absolute URL with a host.
std::optional<std::string> resolveAgainst(std::string_view baseUrl, std::string_view reference) {
  std::string base = common::trim(baseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::size_t colon = base.find(':');
  if (colon == std::string::npos || colon == 0 || !isAsciiLetter(base[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = base[i];
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  std::string scheme = base.substr(0, colon);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string rest = slashes(std::string_view(base).substr(colon + 1));
  if (!rest.starts_with("//")) return std::nullopt;
  std::string authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  if (authority.empty()) return std::nullopt;

  // Browsers read a backslash in a web address as a slash.
  std::string path = slashes(reference);
  if (path.starts_with("//")) {
    // Another host on the same scheme.
    std::string other = path.substr(2, path.find_first_of("/?#", 2) - 2);
    if (other.empty()) return std::nullopt;
    return scheme + ":" + path;
  }
  std::string tail;
  if (std::size_t cut = path.find_first_of("?#"); cut != std::string::npos) {
    tail = path.substr(cut);
    path.erase(cut);
  }
  return scheme + "://" + authority + common::removeDotSegments(path) + tail;
}

// A typed absolute path of a file on this PC (POSIX systems only: there a service path such as
// "/uploads/a.png" looks the same, so only a file that exists here counts as local).
bool isLocalPosixFile(std::string_view path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), error);
#endif
}

// A file: URL of an absolute POSIX path; the characters a URL reads otherwise are escaped.
std::string fileUrlOf(std::string_view path) {
  std::string url = "file://";
  for (char c : path) {
    switch (c) {
      case '%':
        url += "%25";
        break;
      case ' ':
        url += "%20";
        break;
      case '#':
        url += "%23";
        break;
      case '?':
        url += "%3F";
        break;
      default:
        url += c;
    }
  }
  return url;
}

}  // namespace

std::string resolveMediaSource(std::string_view reference,
                               const std::optional<engine::ControlTarget>& target) {
  std::string text = common::trim(reference);
  if (text.empty()) return text;
  for (std::string_view scheme : {"http:", "https:", "file:", "data:", "blob:"}) {
    if (startsWithNoCase(text, scheme)) return text;
  }
  if (text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == ':' &&
      (text[2] == '\\' || text[2] == '/')) {
    return "file:///" + slashes(text);
  }
  if (text.starts_with("\\\\")) return "file:" + slashes(text);
  if (text.starts_with("/assets/")) return text;
  if (text.starts_with('/') && !text.starts_with("//") && isLocalPosixFile(text)) {
    return fileUrlOf(text);
  }
  if (text.starts_with('/') && target) {
    if (auto resolved = resolveAgainst(target->baseUrl, text)) return *resolved;
  }
  return text;
}

}  // namespace kavro::outputs
