/*
 * Runs the service program as a child process for a test and talks to it over HTTP. The
 * constructor sends the child's output to a temporary log file and polls that file until the start
 * banner gives a port and a widget token, so a constructed object has both. Calls go out through
 * request(); admin() adds the status check and the JSON parsing, and apiCalls() and step() build
 * on admin(). pid_ is shared by start, kill() and the destructor: -1 means there is no child left
 * to signal or to reap.
 */
#include "tests/service_it/service_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kavro::service::it {
namespace {

// A file that cannot be opened gives an empty text, which the start loop takes as "no banner yet".
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value after "<label>" on its line of the start banner, or empty.
std::string bannerValue(const std::string& banner, std::string_view label) {
  auto at = banner.find(label);
  if (at == std::string::npos) return {};
  // Without waiting for the line end, a poll that catches "port: 47" of "port: 4711" would take 47
  // as the port.
  auto end = banner.find('\n', at);
  if (end == std::string::npos) return {};  // the line is not complete yet
  std::string value = banner.substr(at + label.size(), end - at - label.size());
  auto first = value.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : value.substr(first);
}

}  // namespace

ServiceProcess::ServiceProcess(std::vector<std::string> extraArgs) {
  // mkstemp writes the final name over the X's, so this must be a writable array and not a string
  // literal pointer.
  char pattern[] = "/tmp/kavro-it-service-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("cannot make the service's log file");
  logFile_ = pattern;

  std::vector<std::string> args = {KAVRO_DEVSERVICE_PATH, "--port", "0", "--quiet",
                                   "--manual-live",       "--seed", "7"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The pointers lead into the strings of args, so args must not change or go away before the
  // spawn; the list has to end with a null.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one open file and so one write position; their output follows on instead of
  // overwriting itself.
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
  // posix_spawn returns its error number directly and does not search PATH for argv[0].
  int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string banner = readFile(logFile_);
    std::string port = bannerValue(banner, "port:");
    std::string token = bannerValue(banner, "widget token:");
    // A poll may fall between the two lines of the banner, so both values are needed before the
    // start counts as done.
    if (!port.empty() && !token.empty()) {
      port_ = static_cast<std::uint16_t>(std::stoi(port));
      origin_ = "http://127.0.0.1:" + port;
      widgetToken_ = token;
      return;
    }
    int status = 0;
    // An early exit is noticed here instead of after 15 seconds. This call also reaps the child,
    // so pid_ must be cleared.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the service ended at start: " + banner);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The destructor does not run when a constructor throws, so the child has to be ended here.
  kill();
  throw std::runtime_error("the service did not print its port in time");
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // SIGTERM gives the child 150 polls of 20 ms, about 3 seconds, to end by itself. After that
    // kill() forces it; if the child was reaped, pid_ is -1 and kill() returns at once.
    for (int i = 0; i < 150; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill();
  }
  if (!logFile_.empty()) std::remove(logFile_.c_str());
}

void ServiceProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait may block; it reaps the child so that no
  // zombie stays behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

HttpResult ServiceProcess::request(std::string_view method, std::string_view path,
                                   std::optional<Json> body,
                                   std::optional<std::string> bearer) const {
  HttpRequest request;
  request.method = std::string(method);
  request.url = origin_ + std::string(path);
  request.timeoutMs = 10000;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  return performCurl(request);
}

Json ServiceProcess::admin(std::string_view method, std::string_view path, Json body) const {
  // A GET drops the body argument; other methods send it, as an empty object by default.
  HttpResult result =
      request(method, path, method == "GET" ? std::nullopt : std::optional<Json>(body));
  if (!result.transportOk || result.status < 200 || result.status > 299) {
    throw std::runtime_error("admin call " + std::string(path) + " failed: " +
                             std::to_string(result.status) + " " + result.error + result.body);
  }
  return Json::parse(result.body);
}

std::vector<std::string> ServiceProcess::apiCalls() const {
  std::vector<std::string> calls;
  Json received = admin("GET", "/__admin/received");
  for (const auto& entry : received["requests"]) {
    calls.push_back(entry["method"].get<std::string>() + " " + entry["path"].get<std::string>());
  }
  return calls;
}

Json ServiceProcess::step(int count) const {
  return admin("POST", "/__admin/live/step?count=" + std::to_string(count));
}

}  // namespace kavro::service::it
