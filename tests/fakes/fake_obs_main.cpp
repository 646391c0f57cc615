// fake-obs: the fake OBS WebSocket server as a program, for end-to-end runs.
//
//   fake-obs [--port N] [--password TEXT] [--scene NAME]... [--input NAME=KIND]... [--silent]
//
// Each --input puts an input of that kind (e.g. color_source_v3) into the first scene.
//
// Prints "fake-obs listening on ws://127.0.0.1:<port>" once it accepts connections, then runs
// until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/fake_obs_server.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: fake-obs [--port N] [--password TEXT] [--scene NAME]... "
               "[--input NAME=KIND]... [--silent]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kavro::fakes::FakeObsOptions options;
  options.scenes.clear();
  bool silent = false;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--password" && hasValue) {
      options.password = argv[++i];
    } else if (arg == "--scene" && hasValue) {
      options.scenes.emplace_back(argv[++i]);
    } else if (arg == "--input" && hasValue) {
      std::string_view nameAndKind = argv[++i];
      std::size_t equals = nameAndKind.find('=');
      if (equals == std::string_view::npos || equals == 0) return usage();
      inputs.emplace_back(nameAndKind.substr(0, equals), nameAndKind.substr(equals + 1));
    } else if (arg == "--silent") {
      silent = true;
    } else {
      return usage();
    }
  }
  if (options.scenes.empty()) options.scenes.emplace_back("Scene");

  // Block the stop signals before the server thread starts, so only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    kavro::fakes::FakeObsServer server(options);
    server.setSilent(silent);
    for (const auto& [name, kind] : inputs) {
      server.addInput(name, kind);
      server.addSceneItem(options.scenes.front(), name);
    }
    std::printf("fake-obs listening on %s\n", server.url().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-obs: %s\n", e.what());
    return 1;
  }
  return 0;
}
