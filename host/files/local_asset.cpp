#include "host/files/local_asset.hpp"

#include <algorithm>
#include <system_error>

#include "core/common/text.hpp"
#include "host/command_dispatcher.hpp"

namespace kavro::host::files {
namespace {

namespace fs = std::filesystem;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

// Bytes that cannot stand in a file URL as they are: "%" (it starts an escape), "?" and "#" (they
// end the path for URL readers), control bytes, and bytes that are not UTF-8 text. Everything
// else, spaces and non-ASCII letters included, stays readable as the user named the file.
bool escapedInUrl(unsigned char c, bool utf8) {
  return c < 0x20 || c == 0x7f || c == '%' || c == '?' || c == '#' || (c >= 0x80 && !utf8);
}

}  // namespace

std::string forwardSlashPath(std::string_view path, PathStyle style) {
  std::string out(path);
  if (style == PathStyle::windows) std::replace(out.begin(), out.end(), '\\', '/');
  return common::sanitizeUtf8(out);
}

fs::path nativePath(std::string_view text) {
#ifdef _WIN32
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
  return fs::path(std::string(text));
#endif
}

AssetKind assetKindOf(std::string_view kind) {
  return kind == "media" ? AssetKind::media : AssetKind::audio;
}

const std::vector<std::string>& assetExtensions(AssetKind kind) {
  static const std::vector<std::string> kAudio{"mp3", "wav", "ogg", "m4a", "aac", "flac"};
  static const std::vector<std::string> kMedia{"png",  "jpg", "jpeg", "gif",
                                               "webp", "mp4", "webm", "mov"};
  return kind == AssetKind::media ? kMedia : kAudio;
}

std::vector<FileFilter> assetDialogFilters(AssetKind kind) {
  if (kind == AssetKind::audio) return {{"Audio", assetExtensions(AssetKind::audio)}};
  return {{"Media", assetExtensions(AssetKind::media)},
          {"Images", {"png", "jpg", "jpeg", "gif", "webp"}},
          {"Videos", {"mp4", "webm", "mov"}}};
}

std::string percentDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return common::sanitizeUtf8(bytes);
}

std::optional<std::string> assetPathFromSource(std::string_view source, PathStyle style) {
  std::string rest;
  if (style == PathStyle::windows) {
    if (source.starts_with("file:///")) {
      rest = source.substr(8);
    } else if (source.starts_with("file://")) {
      rest = "//" + std::string(source.substr(7));  // a network host: \\server\share
    } else if (source.starts_with("file:")) {
      rest = source.substr(5);
    } else {
      rest = source;
    }
    std::string path = percentDecode(rest);
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() > 2 && path[0] == '\\' && isAsciiLetter(path[1]) && path[2] == ':') {
      path.erase(0, 1);
    }
    return path;
  }
  // POSIX: "file:///home/ana/hit.mp3" names /home/ana/hit.mp3. A host other than this machine
  // cannot be reached through the local file system.
  if (source.starts_with("file:///")) {
    rest = "/" + std::string(source.substr(8));
  } else if (source.starts_with("file://")) {
    std::string_view authority = source.substr(7);
    if (!authority.starts_with("localhost/")) return std::nullopt;
    rest = authority.substr(9);
  } else if (source.starts_with("file:")) {
    rest = source.substr(5);
  } else {
    rest = source;
  }
  return percentDecode(rest);
}

std::string lastPathSegment(std::string_view path, PathStyle style) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isSeparator(path[i], style)) start = i + 1;
  }
  return std::string(path.substr(start));
}

std::optional<std::string> segmentExtension(std::string_view segment) {
  const std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || segment == "..") return std::nullopt;
  return std::string(segment.substr(dot + 1));
}

Json LocalAssetValidation::toJson() const {
  Json value = Json::object();
  value["ok"] = true;
  value["path"] = path;
  value["file_name"] = fileName;
  value["size"] = size;
  return value;
}

runtime::NativeReply validateLocalAsset(std::string_view source, std::string_view kind,
                                        PathStyle style) {
  const std::string trimmed = common::trim(source);
  if (trimmed.empty()) return replyRefusal(std::string(kAssetPathEmpty));

  const std::optional<std::string> path = assetPathFromSource(trimmed, style);
  // A NUL byte would silently cut the path short in the system call: it names no file.
  if (!path || path->empty() || path->find('\0') != std::string::npos) {
    return replyRefusal(std::string(kAssetNotFound));
  }

  // Only the entry is read (status follows links); the file is never opened.
  std::error_code error;
  const fs::path entry = nativePath(*path);
  const fs::file_status status = fs::status(entry, error);
  if (error || !fs::exists(status)) return replyRefusal(std::string(kAssetNotFound));
  if (!fs::is_regular_file(status)) return replyRefusal(std::string(kAssetNotAFile));

  const std::string segment = lastPathSegment(*path, style);
  const std::string extension = common::toLower(segmentExtension(segment).value_or(""));
  const auto& accepted = assetExtensions(assetKindOf(kind));
  if (std::find(accepted.begin(), accepted.end(), extension) == accepted.end()) {
    return replyRefusal("Unsupported " + std::string(kind) + " asset file type: " + extension);
  }

  const std::uintmax_t size = fs::file_size(entry, error);
  if (error) return replyRefusal(std::string(kAssetNotFound));  // gone since the look-up

  LocalAssetValidation result;
  result.path = forwardSlashPath(*path, style);
  result.fileName = segment.empty() || segment == "." || segment == ".." ? "Local asset" : segment;
  result.size = static_cast<std::uint64_t>(size);
  return replyValue(result.toJson());
}

std::string fileUrlFromPath(std::string_view path, PathStyle style) {
  std::string slashed(path);
  if (style == PathStyle::windows) std::replace(slashed.begin(), slashed.end(), '\\', '/');
  static const char* const kHex = "0123456789ABCDEF";
  const bool utf8 = common::sanitizeUtf8(slashed) == slashed;
  std::string encoded;
  for (unsigned char c : slashed) {
    if (!escapedInUrl(c, utf8)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  if (style == PathStyle::windows) return "file:///" + encoded;
  return encoded.starts_with('/') ? "file://" + encoded : "file:" + encoded;
}

}  // namespace kavro::host::files
