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

// The PowerShell program under `systemFolder` (the folder GetSystemDirectoryW names, for example
// "C:\Windows\System32"); empty when the folder is empty or not absolute. PowerShell is started
// by this full path only: a bare "powershell" is looked up in the application's folder and the
// current folder first, where anyone able to drop a file there would be started instead.
std::string powerShellPathIn(std::string_view systemFolder);

#ifdef _WIN32
// powerShellPathIn the system folder of this Windows installation; empty when Windows cannot
// name it (the update then fails to start rather than search for the program).
std::string systemPowerShellPath();
#endif

// The whole command line: the program name followed by the quoted arguments.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace kavro::host::updater
