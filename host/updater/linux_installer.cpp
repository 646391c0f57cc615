/*
 * Fetches an installer over HTTP and launches it as an independent process. downloadAndStart runs
 * the steps in order: a private folder, the download into it, then the start, and the first
 * failure ends the attempt. The helpers report errors as text, with an empty optional meaning
 * success, and downloadAndStart turns that into a status and a message. The file must be closed
 * before the start, because Linux refuses to execute a file that is still open for writing.
 */
#include "host/updater/linux_installer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace kavro::host::updater {
namespace {

std::string systemError(int code) {
  return std::generic_category().message(code);
}

// Shared between downloadFile and the libcurl callback; writeError keeps the errno of a failed
// write, which libcurl itself does not report.
struct Download {
  int fd = -1;
  int writeError = 0;
};

std::size_t writeChunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const std::size_t total = size * count;
  std::size_t written = 0;
  // write() may take only part of the data: if 10000 of 16384 bytes are accepted, the next round
  // writes the remaining 6384 from offset 10000. An interrupted call is simply repeated.
  while (written < total) {
    const ssize_t n = ::write(download->fd, data + written, total - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      download->writeError = errno;
      return 0;  // makes libcurl stop with a write error
    }
    written += static_cast<std::size_t>(n);
  }
  return total;
}

// The child of startDetached is reaped here so that it never lingers as a zombie of the program.
void reapInBackground(pid_t pid) {
  // waitpid blocks until the installer ends, hence a thread of its own; the exit status is
  // discarded.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::string defaultTemporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset, empty or relative value falls back to /tmp, so the result never depends on the
  // working directory.
  if (tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

PrivateFolder makePrivateFolder(const std::string& root) {
  PrivateFolder folder;
  std::string pattern = root;
  if (!pattern.ends_with('/')) pattern += '/';
  pattern += "kavro-desktop-update-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp creates the folder with mode 0700 under a name nobody could predict.
  if (::mkdtemp(buffer.data()) == nullptr) {
    folder.error = systemError(errno);
    return folder;
  }
  folder.path = buffer.data();
  return folder;
}

std::optional<std::string> downloadFile(const std::string& url, const std::string& path) {
  static std::once_flag once;
  // Global set-up must happen once, before the first handle is made, even if downloads begin on
  // several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  Download download;
  // The owner's execute bit in 0700 is what lets startDetached run the file later. O_CLOEXEC keeps
  // the descriptor out of programs started meanwhile.
  download.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (download.fd < 0) return systemError(errno);

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    ::close(download.fd);
    return std::string("libcurl could not start a transfer");
  }
  // Starts out empty so that a message from libcurl can be told from none; it must stay alive
  // until the handle is cleaned up.
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Limits both the first address and each redirect to HTTP and HTTPS, so a redirect cannot lead
  // to another scheme such as file.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an HTTP error status fails the download
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends instead of holding the command queue forever.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above, gives up when the average speed stays below 1 byte per second
  // for 60 seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kDownloadLimit).count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeChunk);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  const int closed = ::close(download.fd);
  // Saved at once because later calls may change errno; it has meaning only if close failed.
  const int closeError = errno;
  if (code != CURLE_OK) {
    // The system's reason, such as a full disk, says more than libcurl's general write error, so
    // it goes first.
    if (download.writeError != 0) return systemError(download.writeError);
    return errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
  }
  // Some file systems report a failed write only on close, so a completed transfer alone does not
  // prove the file was stored.
  if (closed != 0) return systemError(closeError);
  return std::nullopt;
}

std::optional<std::string> startDetached(const std::string& path) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);

  // A new session: the installer is not tied to the program's terminal or process group and
  // keeps running when the program ends. Signals start with their defaults, unblocked (the
  // headless program blocks its stop signals).
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // A signal the program ignores would stay ignored in the new process, so these are reset
  // explicitly; clearing the mask does not do that.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Closes descriptors from 3 upwards; standard output and standard error stay shared with the
  // program.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // argv takes non-const pointers, so the name is copied into a string that can be modified.
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself rather than setting errno.
  if (result != 0) return systemError(result);
  reapInBackground(pid);
  return std::nullopt;
}

LinuxInstallerBackend::LinuxInstallerBackend(std::string temporaryRoot)
    : temporaryRoot_(std::move(temporaryRoot)) {}

InstallOutcome LinuxInstallerBackend::downloadAndStart(const std::string& url,
                                                       const std::string& fileName) {
  InstallOutcome outcome;
  const PrivateFolder folder = makePrivateFolder(temporaryRoot_);
  if (folder.path.empty()) {
    outcome.status = InstallOutcome::Status::couldNotStart;
    outcome.error = folder.error;
    return outcome;
  }
  outcome.installerPath = folder.path + "/" + fileName;
  if (auto error = downloadFile(url, outcome.installerPath)) {
    // Each attempt has a folder of its own: a failed one leaves nothing behind.
    std::error_code ignored;
    // A failed removal is ignored so that the download error is the one reported.
    std::filesystem::remove_all(folder.path, ignored);
    outcome.status = InstallOutcome::Status::failed;
    outcome.error = "download of " + url + ": " + *error;
    return outcome;
  }
  // After a failed start the folder and the installer stay on disk, and installerPath still names
  // the file.
  if (auto error = startDetached(outcome.installerPath)) {
    outcome.status = InstallOutcome::Status::failed;
    outcome.error = "start of " + outcome.installerPath + ": " + *error;
    return outcome;
  }
  outcome.status = InstallOutcome::Status::started;
  return outcome;
}

std::unique_ptr<InstallerBackend> createInstallerBackend() {
  return std::make_unique<LinuxInstallerBackend>();
}

}  // namespace kavro::host::updater
