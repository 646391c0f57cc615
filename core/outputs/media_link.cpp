/*
 * Decides whether a media reference names a file on this machine and, if so, swaps it for the
 * address a callback hands out. linkMediaReference asks localMediaFile for the path and
 * isMediaFile for the type before it calls registerFile. localMediaFile has two routes, file:
 * URLs, which are cut, checked for a host and percent-decoded, and plain absolute paths, which are
 * taken literally; both end in absoluteLocalPath. Paths are judged by their text alone, without
 * looking at the disk.
 */
#include "core/outputs/media_link.hpp"

#include <array>

#include "core/common/text.hpp"

namespace kavro::outputs {
namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text is folded to lower case, so the prefix must be passed in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoded text; nothing when an escape is malformed or decodes to a NUL.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex digits must be there: in "a%4" the escape starts at 1, and 1 + 2 reaches the size
    // 3, so the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    out += decoded;
    // Steps over the two digits, so decoded output is not decoded again: "%2541" becomes "%41",
    // not "A".
    i += 2;
  }
  return out;
}

#ifdef _WIN32
bool isDrivePath(std::string_view path) {
  return path.size() >= 3 &&
         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
         path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}
#endif

std::optional<std::filesystem::path> absoluteLocalPath(std::string path) {
#ifdef _WIN32
  // "/C:/clips/a.mp4" from a file URL names the drive path.
  if (path.size() > 1 && path[0] == '/' && isDrivePath(std::string_view(path).substr(1))) {
    path.erase(0, 1);
  }
  if (!isDrivePath(path)) return std::nullopt;
#else
  if (path.empty() || path[0] != '/') return std::nullopt;
  // "file:////home/…" (a picker's "file:///" put before an absolute path) names the same file.
  std::size_t extra = path.find_first_not_of('/');
  if (extra == std::string::npos) return std::nullopt;
  // Keeps exactly one leading slash: in "//home/a.png" the first other character is at 2, so one
  // character is erased.
  path.erase(0, extra - 1);
#endif
  std::filesystem::path file(path);
  // A path that ends in a slash names a folder and is refused.
  if (!file.has_filename()) return std::nullopt;
  return file.lexically_normal();
}

}  // namespace

std::optional<std::filesystem::path> localMediaFile(std::string_view reference) {
  std::string text = common::trim(reference);
  if (text.empty()) return std::nullopt;
  if (startsWithNoCase(text, "file:")) {
    std::string_view rest = std::string_view(text).substr(5);
    // The cut comes before decoding, so a "%23" or "%3F" in a file name survives as part of the
    // name.
    if (std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) {
      rest = rest.substr(0, cut);
    }
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      std::size_t slash = rest.find('/');
      // Without a slash the whole rest is the host. The length test below makes the match exact,
      // since the prefix test alone would also accept "localhost.example".
      std::string_view host = rest.substr(0, slash);
      // Files on another host (network shares) are not this machine's to serve.
      if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) {
        return std::nullopt;
      }
      if (slash == std::string_view::npos) return std::nullopt;
      rest = rest.substr(slash);
    }
    auto decoded = percentDecode(rest);
    if (!decoded) return std::nullopt;
    return absoluteLocalPath(std::move(*decoded));
  }
  if (text.starts_with("/assets/") || text.starts_with("/media/") || text.starts_with("//")) {
    return std::nullopt;
  }
#ifdef _WIN32
  if (isDrivePath(text)) return absoluteLocalPath(text);
  return std::nullopt;
#else
  if (text.starts_with('/')) return absoluteLocalPath(text);
  return std::nullopt;
#endif
}

bool isMediaFile(const std::filesystem::path& file) {
  static constexpr std::array<std::string_view, 18> kExtensions{
      "mp3",  "wav", "ogg",  "oga",  "m4a", "aac", "flac", "png",  "jpg",
      "jpeg", "gif", "webp", "avif", "bmp", "mp4", "m4v",  "webm", "mov"};
  std::string extension = file.extension().string();
  // The extension still has its dot here, so a size below 2 means no extension or a bare dot.
  if (extension.size() < 2) return false;
  extension.erase(0, 1);
  for (char& c : extension) c = lowerAscii(c);
  for (std::string_view known : kExtensions) {
    if (extension == known) return true;
  }
  return false;
}

std::string linkMediaReference(
    std::string_view reference,
    const std::function<std::string(const std::filesystem::path&)>& registerFile) {
  std::string text = common::trim(reference);
  bool fileUrl = startsWithNoCase(text, "file:");
  std::optional<std::filesystem::path> file = localMediaFile(text);
  // A file: URL that gives no local path becomes "", while other references go back exactly as
  // passed in, untrimmed.
  if (!file) return fileUrl ? std::string() : std::string(reference);
  if (!isMediaFile(*file) || !registerFile) return {};
  return registerFile(*file);
}

}  // namespace kavro::outputs
