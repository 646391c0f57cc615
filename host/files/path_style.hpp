#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavro::host::files {

// Which separator rules a path text follows. The rules of both styles are pure text functions,
// so the Windows rules are tested on every machine; the file system calls use the native one.
enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

// The path as shown to the page: Windows separators "\" become "/" (a POSIX "\" is part of a
// name and stays), and bytes that are not UTF-8 become U+FFFD so the text is valid JSON.
std::string forwardSlashPath(std::string_view path, PathStyle style = kNativePathStyle);

// A file system path from a UTF-8 text (POSIX: the bytes as they are).
std::filesystem::path nativePath(std::string_view text);

}  // namespace kavro::host::files
