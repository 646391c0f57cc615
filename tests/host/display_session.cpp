/*
 * Starts Xvfb and other child programs, follows what they print, and asks X11 and /proc about the
 * windows and processes that result. VirtualDisplay::start yields the display name that findWindow
 * and requestClose open, each on a short connection of its own, and the window id found by the
 * first is what the second takes. ChildProcess reads its child through one pipe: waitForLine and
 * waitForExit both consume it, so bytes taken by one are gone for the other. The memory functions
 * share one parser of /proc status lines.
 */
#include "tests/host/display_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace kavro::host::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Walks PATH in order and returns the first entry that may be executed, so a missing program is
// reported before any fork.
std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Clamped at 0 because poll takes a negative timeout as "wait forever". Less than a full
// millisecond left also counts as 0.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

[[noreturn]] void execWith(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which stay alive until exec replaces the process
  // image; execvp wants non-const pointers and a null entry at the end.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// The EWMH title (UTF-8), which browsers may set without a plain WM_NAME.
bool utf8TitleIs(Display* display, Window window, const std::string& title) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* value = nullptr;
  // The length is in 32-bit units, so 1024 reads at most 4096 bytes; a longer title is cut and
  // cannot match. A window without the property gives Success with a null value, hence the second
  // check.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                         False, XInternAtom(display, "UTF8_STRING", False), &type, &format, &items,
                         &after, &value) != Success ||
      value == nullptr) {
    return false;
  }
  const bool match = format == 8 && title == std::string(reinterpret_cast<char*>(value), items);
  XFree(value);
  return match;
}

// Depth-first search that tests a window before its children, so the outermost match wins. A plain
// name that differs still falls through to the UTF-8 title. Returns 0 when nothing matches.
Window findByName(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool match = title == name;
    XFree(name);
    if (match) return window;
  }
  if (utf8TitleIs(display, window, title)) return window;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i)
    found = findByName(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// Takes the number after the field name: "VmRSS:   5120 kB" gives 5120, as strtol skips the blanks
// and stops at the unit. A process that is gone, or a field that is absent, gives 0.
long statusKib(pid_t pid, std::string_view field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return 0;
}

pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid ..." — the name may hold spaces, so read after the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

}  // namespace

std::optional<VirtualDisplay> VirtualDisplay::start(std::string& whyNot) {
  auto program = findProgram("Xvfb");
  if (!program) {
    whyNot = "Xvfb is not installed (apt-get install xvfb)";
    return std::nullopt;
  }
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    whyNot = "pipe failed";
    return std::nullopt;
  }
  // The child gets a process group of its own, so a Ctrl-C in the terminal does not reach the
  // server directly.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::setpgid(0, 0);
    execWith({*program, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1400x900x24",
              "-nolisten", "tcp", "-noreset"});
  }
  ::close(pipeFds[1]);
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  pollfd poller{pipeFds[0], POLLIN, 0};
  // The number may arrive in pieces; only the newline shows that it is complete, so "1" is not
  // taken for "12".
  while (number.find('\n') == std::string::npos && remainingMs(deadline) > 0) {
    if (::poll(&poller, 1, remainingMs(deadline)) <= 0) break;
    char buffer[32];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    // End of file comes early when the server exits before writing, because the parent has closed
    // its own write end.
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  if (number.find('\n') == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    whyNot = "Xvfb did not report a display";
    return std::nullopt;
  }
  // "7\n" becomes "7", and the display name ":7".
  number.erase(number.find('\n'));
  return VirtualDisplay(pid, ":" + number);
}

VirtualDisplay::VirtualDisplay(VirtualDisplay&& other) noexcept
    : pid_(other.pid_), name_(std::move(other.name_)) {
  // The moved-from object must not stop the server in its destructor; start relies on this when
  // its result is moved on.
  other.pid_ = -1;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, bool withStdout) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    if (withStdout) ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0 && !withStdout) ::dup2(devnull, STDOUT_FILENO);
    // Set after the fork, so only the child sees these values; they replace inherited ones and the
    // rest of the environment stays.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    execWith(argv);
  }
  ::close(pipeFds[1]);
  stderr_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  // Once waitForExit has reaped the child, its pid may belong to another process, so it is neither
  // killed nor waited for again.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stderr_ >= 0) ::close(stderr_);
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& part,
                                                     std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::size_t end;
    // Complete lines are used up whether they match or not. With "a\nready 5\nre" and part
    // "ready", "a" is dropped, "ready 5" is returned and "re" waits for the next call.
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.find(part) != std::string::npos) return line;
    }
    pollfd poller{stderr_, POLLIN, 0};
    // Checked only after the buffered lines, so a limit of zero still finds a line that was
    // already read.
    if (remainingMs(deadline) == 0 || ::poll(&poller, 1, remainingMs(deadline)) <= 0) {
      return std::nullopt;
    }
    char buffer[4096];
    const ssize_t got = ::read(stderr_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    output_.append(buffer, static_cast<std::size_t>(got));
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Keep draining standard error so the child never blocks on a full pipe.
    pollfd poller{stderr_, POLLIN, 0};
    // Also serves as the pause between two waitpid checks while the child is silent, at most 50
    // ms. Bytes read here go to output_ alone, so a later waitForLine does not search them.
    if (::poll(&poller, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(stderr_, buffer, sizeof buffer);
      if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  return std::nullopt;
}

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !exited_) ::kill(pid_, number);
}

std::optional<WindowFacts> findWindow(const std::string& displayName, const std::string& title) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return std::nullopt;
  std::optional<WindowFacts> facts;
  if (Window window = findByName(display, DefaultRootWindow(display), title); window != 0) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    facts = WindowFacts{window, attributes.width, attributes.height, 0, 0};
    XSizeHints hints{};
    long supplied = 0;
    // The minimum size fields hold a value only when PMinSize is set; otherwise both minimums stay
    // 0.
    if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize)) {
      facts->minWidth = hints.min_width;
      facts->minHeight = hints.min_height;
    }
  }
  XCloseDisplay(display);
  return facts;
}

bool requestClose(const std::string& displayName, unsigned long window) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // True means the request was sent, not that the window has closed.
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

long residentKib(pid_t pid) {
  return statusKib(pid);
}

long anonymousKib(pid_t pid) {
  return statusKib(pid, "RssAnon:");
}

long residentKibWithChildren(pid_t pid) {
  long total = statusKib(pid);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process folders have purely numeric names; entries such as "self" or "meminfo" are skipped
    // before stol sees them.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t candidate = static_cast<pid_t>(std::stol(name));
    // Climbs from the candidate's parent, so pid itself is not counted twice and grandchildren are
    // included. The climb ends at process 1, or at 0 when a process has vanished meanwhile.
    for (pid_t up = parentOf(candidate); up > 1; up = parentOf(up)) {
      if (up == pid) {
        total += statusKib(candidate);
        break;
      }
    }
  }
  return total;
}

}  // namespace kavro::host::testing
