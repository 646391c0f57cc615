// The Windows updater: PowerShell downloads the installer into the user's temporary folder and
// starts it; the exit code tells whether both steps worked.
#include <windows.h>

#include <string>

#include "host/updater/powershell_script.hpp"
#include "host/updater/updater.hpp"

namespace kavro::host::updater {
namespace {

std::wstring widen(std::string_view text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered before it.
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The system's own text for an error code, without its trailing line break.
std::string systemMessage(DWORD code) {
  LPWSTR buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text itself and stores its address through the
  // pointer argument, hence the cast; the buffer has to go back through LocalFree. IGNORE_INSERTS
  // leaves placeholders such as %1 as they are, since no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  // A code without a system text still gives a readable message: 12345 would become "Windows error
  // 12345".
  if (text.empty()) return "Windows error " + std::to_string(code);
  return narrow(text);
}

// Blocks the calling thread until PowerShell ends or the limit passes. The outcome is
// couldNotStart when a Windows call fails or PowerShell cannot be located, failed when the script
// ran too long or ended with an error, and started otherwise.
class WindowsInstallerBackend final : public InstallerBackend {
 public:
  InstallOutcome downloadAndStart(const std::string& url, const std::string& fileName) override {
    InstallOutcome outcome;
    wchar_t temp[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // A result of 0 means the call failed; one above the buffer size is the size it would have
    // needed, and the buffer then holds no usable path.
    if (length == 0 || length > MAX_PATH + 1) {
      outcome.status = InstallOutcome::Status::couldNotStart;
      outcome.error = systemMessage(GetLastError());
      return outcome;
    }
    std::string folder = narrow(std::wstring(temp, length));
    // Exactly one backslash has to stand between folder and name, because the two are simply
    // joined below.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    outcome.installerPath = folder + fileName;

    // The URL and the path enter the script only as single-quoted literals.
    const std::string script = powerShellUpdateScript(url, outcome.installerPath);
    // By its full path: a bare name is looked up in the app's and the current folder first.
    const std::string powerShell = systemPowerShellPath();
    if (powerShell.empty()) {
      outcome.status = InstallOutcome::Status::couldNotStart;
      outcome.error = "Windows did not name its system folder, where PowerShell is";
      return outcome;
    }
    std::wstring program = widen(powerShell);
    // Kept in a variable of its own because CreateProcessW may write into the command line it is
    // given, so it cannot be a constant or a temporary's c_str().
    std::wstring commandLine = widen(windowsCommandLine(powerShell, powerShellArguments(script)));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No creation flags, so PowerShell shows its console.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      outcome.status = InstallOutcome::Status::couldNotStart;
      outcome.error = systemMessage(GetLastError());
      return outcome;
    }
    // Only the process is waited for. Closing the thread handle does not stop the thread, but
    // leaving it open would leak it.
    CloseHandle(process.hThread);
    DWORD exitCode = 1;
    // The limit covers the whole script, the start of the installer as well as the download.
    const auto limit = static_cast<DWORD>(std::chrono::milliseconds(kDownloadLimit).count());
    const DWORD waited = WaitForSingleObject(process.hProcess, limit);
    if (waited == WAIT_TIMEOUT) {
      // Without this, a PowerShell that outlived the limit could still start the installer after
      // the caller was told that the update failed.
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hProcess);
      outcome.status = InstallOutcome::Status::failed;
      outcome.error = "The download took longer than " +
                      std::to_string(std::chrono::minutes(kDownloadLimit).count()) + " minutes";
      return outcome;
    }
    // The error code is read before CloseHandle, which could overwrite it.
    if (waited == WAIT_FAILED || !GetExitCodeProcess(process.hProcess, &exitCode)) {
      outcome.status = InstallOutcome::Status::couldNotStart;
      outcome.error = systemMessage(GetLastError());
      CloseHandle(process.hProcess);
      return outcome;
    }
    CloseHandle(process.hProcess);
    // The script reports its result only through its exit code, so any value but 0 counts as a
    // failure.
    if (exitCode != 0) {
      outcome.status = InstallOutcome::Status::failed;
      outcome.error = "PowerShell ended with exit code " + std::to_string(exitCode);
      return outcome;
    }
    outcome.status = InstallOutcome::Status::started;
    return outcome;
  }
};

}  // namespace

std::unique_ptr<InstallerBackend> createInstallerBackend() {
  return std::make_unique<WindowsInstallerBackend>();
}

}  // namespace kavro::host::updater
