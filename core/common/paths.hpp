#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common {

// Paths as UTF-8 text and back. On Windows a path is UTF-16 and the narrow conversions of
// std::filesystem use the ANSI code page, which loses any character outside it (an Arabic user
// name, for example): every path that becomes text, or text that becomes a path, goes through
// these two.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(std::string_view text);

// A path from the environment (KAVRO_DATA_DIR, LOCALAPPDATA, HOME): nullopt when unset or empty.
// Read in the system's own encoding, so non-ASCII folders survive (UTF-16 on Windows).
std::optional<std::filesystem::path> environmentPath(const char* name);

// Sets (or, with nullopt, removes) an environment variable of this process; for tests and
// child processes.
void setEnvironmentPath(const char* name, const std::optional<std::filesystem::path>& value);

}  // namespace kavro::common
