#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/platform/instance.hpp"

namespace kavro::host::platform {

FolderClaim claimDataFolder(const std::filesystem::path& dataDir) {
  FolderClaim claim;
  std::error_code error;
  std::filesystem::create_directories(dataDir, error);
  const std::string file = (dataDir / "kavro-desktop.lock").string();
  // Kept open (and locked) until the process ends: the kernel lets go of it even after a crash.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    claim.error = file + ": " + std::strerror(errno);
    return claim;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char buffer[32] = {};
    const ssize_t read = ::pread(fd, buffer, sizeof buffer - 1, 0);
    claim.holder = read > 0 ? std::strtol(buffer, nullptr, 10) : 0;
    ::close(fd);
    return claim;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    (void)written;
  }
  // A second start will ask for the window with SIGUSR1, whose default is to end the process: until
  // the window's loop answers it, the request is let pass.
  ::signal(SIGUSR1, SIG_IGN);
  claim.claimed = true;
  return claim;
}

bool askToComeForward(long holder) {
  return holder > 0 && ::kill(static_cast<pid_t>(holder), SIGUSR1) == 0;
}

}  // namespace kavro::host::platform
