#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/runtime/native_bridge.hpp"
#include "host/files/path_style.hpp"

// The local asset files: which files the asset library accepts, how a file URL or path given by
// the page becomes the path that is looked up, and the check itself. The path rules are pure
// functions of the text (both path styles are tested on every machine); only the final look-up
// touches the file system, and it never opens the file.
namespace kavro::host::files {

inline constexpr std::string_view kAssetPathEmpty = "Local asset path is empty.";
inline constexpr std::string_view kAssetNotFound = "Local asset file was not found.";
inline constexpr std::string_view kAssetNotAFile = "Local asset path must point to a file.";

enum class AssetKind { audio, media };

// Exactly "media" selects the media kind; every other text (also "Media") the audio kind.
AssetKind assetKindOf(std::string_view kind);

// The accepted extensions of a kind, lower case without the dot.
const std::vector<std::string>& assetExtensions(AssetKind kind);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

// The open-dialog filters of a kind, in the order offered (the first is preselected).
std::vector<FileFilter> assetDialogFilters(AssetKind kind);

// "%" followed by two hexadecimal digits becomes that byte; every other "%" stays. The bytes are
// then read as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string percentDecode(std::string_view text);

// The path to look up for a trimmed, non-empty source: the file-URL prefix removed, percent
// escapes decoded and the separators of the style applied. Nothing when the source cannot name a
// file of this machine (a POSIX file URL naming another host).
std::optional<std::string> assetPathFromSource(std::string_view source, PathStyle style);

// The last segment of a path ("" for a path that ends with a separator).
std::string lastPathSegment(std::string_view path, PathStyle style);

// The extension of a path segment: the text after its last "." when that "." is not the first
// character. Nothing otherwise (".mp3" has none; "song." has the empty one).
std::optional<std::string> segmentExtension(std::string_view segment);

// The checked file: `path` with "/" separators, its name and its length.
struct LocalAssetValidation {
  std::string path;
  std::string fileName;
  std::uint64_t size = 0;

  // ok, path, file_name, size, in this order.
  [[nodiscard]] Json toJson() const;
};

// The whole check of `validate_local_asset`: the reply, or one of the four refusals. Only the
// file system entry is read (following links).
runtime::NativeReply validateLocalAsset(std::string_view source, std::string_view kind,
                                        PathStyle style = kNativePathStyle);

// The file URL the picker replies for a native path: "file://" + the path with "/" separators
// (a Windows path gets one more "/" before its drive letter). Only "%", "?", "#", control bytes
// and bytes that are not UTF-8 are percent-encoded: enough for the validation above (and any URL
// reader) to decode the same path again, while spaces and letters stay as the user sees them.
std::string fileUrlFromPath(std::string_view path, PathStyle style = kNativePathStyle);

}  // namespace kavro::host::files
