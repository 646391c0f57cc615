/*
 * Builds the pieces of the update's PowerShell start as plain strings. Text meets two separate
 * layers of quoting: powerShellLiteral wraps the address and the path for the script, and
 * quoteWindowsArgument, through windowsCommandLine, wraps a whole argument such as that script for
 * the process. Each layer has its own escape rules, so neither can stand in for the other. The
 * functions share no state, and only systemPowerShellPath calls Windows.
 */
#include "host/updater/powershell_script.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kavro::host::updater {

std::string powerShellLiteral(std::string_view text) {
  std::string out = "'";
  // Works on bytes: it's becomes 'it''s', and a curly quote such as E2 80 99 comes out as six
  // bytes. Other bytes, including a sequence cut short at the end, are copied unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        const std::string_view quote = text.substr(i, 3);
        out += quote;
        out += quote;
        // The loop's own increment steps over the third byte.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  out += '\'';
  return out;
}

std::string powerShellUpdateScript(std::string_view url, std::string_view installerPath) {
  const std::string path = powerShellLiteral(installerPath);
  // With 'Stop', a failed download ends the script, so Start-Process is not reached.
  return "$ErrorActionPreference = 'Stop'; "
         "[Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12; "
         "Invoke-WebRequest -Uri " +
         powerShellLiteral(url) + " -OutFile " + path + "; Start-Process -FilePath " + path;
}

std::vector<std::string> powerShellArguments(std::string_view script) {
  // -Command has to stay last, because PowerShell takes everything after it as script text.
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", std::string(script)};
}

std::string quoteWindowsArgument(std::string_view argument) {
  // Backslashes alone need no quoting, since they are literal unless a quote follows. An empty
  // argument does need it, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  // Holds back a run of backslashes until the next character decides its length: one before a
  // quote becomes three and the quote, one before a letter stays one.
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself is escaped.
      out.append(backslashes * 2 + 1, '\\');
      out += '"';
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  // Backslashes before the closing quote are doubled so they do not escape it.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string windowsCommandLine(std::string_view program,
                               const std::vector<std::string>& arguments) {
  std::string line = quoteWindowsArgument(program);
  for (const std::string& argument : arguments) line += " " + quoteWindowsArgument(argument);
  return line;
}

std::string powerShellPathIn(std::string_view systemFolder) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // "C:\..." or "\\server\share\..."; a relative or drive-relative folder would be searched.
  bool drive = systemFolder.size() >= 3 && systemFolder[1] == ':' && separator(systemFolder[2]) &&
               ((systemFolder[0] >= 'A' && systemFolder[0] <= 'Z') ||
                (systemFolder[0] >= 'a' && systemFolder[0] <= 'z'));
  bool share = systemFolder.size() >= 3 && separator(systemFolder[0]) &&
               separator(systemFolder[1]) && !separator(systemFolder[2]);
  if (!drive && !share) return {};
  // The tests above guarantee a character that is not a separator, so the trimming stops before
  // the string is empty: "C:\" ends as "C:".
  std::string folder(systemFolder);
  while (separator(folder.back())) folder.pop_back();
  return folder + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

#ifdef _WIN32
std::string systemPowerShellPath() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  // On success the length excludes the terminator; for a buffer that is too small it is the size
  // needed, which is above MAX_PATH here.
  if (length == 0 || length > MAX_PATH) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
  // The length was passed explicitly, so the size counts no terminator. A failed conversion gives
  // 0, and the empty text then yields an empty path.
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), narrow.data(), size, nullptr,
                      nullptr);
  return powerShellPathIn(narrow);
}
#endif

}  // namespace kavro::host::updater
