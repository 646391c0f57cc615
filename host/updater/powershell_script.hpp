#pragma once

#include <string>
#include <string_view>
#include <vector>

// The Windows update run: a PowerShell script that downloads the installer and starts it. Built
// here as plain text so that the quoting is tested on every machine; only the process start is
// Windows code.
namespace kavro::host::updater {

// A single-quoted PowerShell string literal of `text`: every character PowerShell reads as a
// single quote (U+0027, U+2018, U+2019, U+201A, U+201B) is doubled, which is the only escaping
// such a literal has, so the text can neither end the literal nor add a statement.
std::string powerShellLiteral(std::string_view text);

// Stop on the first error; TLS 1.2 only; download `url` to `installerPath` (replacing a file of
// that name); start the installer without waiting for it.
std::string powerShellUpdateScript(std::string_view url, std::string_view installerPath);

// The five arguments PowerShell is started with.
std::vector<std::string> powerShellArguments(std::string_view script);

// One argument in the standard Windows command-line quoting (the rules the C runtime and
// CommandLineToArgvW use to split it again).
std::string quoteWindowsArgument(std::string_view argument);

// The whole command line: the program name followed by the quoted arguments.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace kavro::host::updater
