#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kavro::devservice {

// Everything the stand-in service can be told at start. The defaults make a fresh checkout work
// with nothing configured: the app's development build points at 127.0.0.1:47900.
struct ServiceOptions {
  std::uint16_t port = 47900;  // 0 picks a free port
  std::string email = "demo@kavro.local";
  std::string password = "kavro-demo";
  std::string creatorName = "KAVRO Demo";
  std::string tiktokHandle = "@kavro.demo";
  std::string widgetToken;  // empty: a random token per run
  std::uint64_t seed = 1;
  std::int64_t sessionTtlSeconds = std::int64_t{7} * 24 * 3600;
  int liveIntervalMs = 1000;  // 0: the live simulator only moves through /__admin/live/step
  // Items the snapshot's recentActivity keeps. A heavy simulated live (a soak) needs more than the
  // default, or items fall out between two polls before the desktop can see them.
  std::size_t recentActivityCap = 50;
  bool publishRelease = true;
  // Off by default: a line per request (several a second) buries what a developer needs to see.
  bool logRequests = false;
  std::size_t maxBodyBytes = std::size_t{4} * 1024 * 1024;
};

struct ParsedOptions {
  std::optional<ServiceOptions> options;  // absent on error or --help
  std::string error;                      // set on error
  bool help = false;
};

// Looks an environment variable up; returns nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the environment first (KAVRO_DEVSERVICE_PORT, _EMAIL, _PASSWORD, _SEED), then the
// command line, which wins.
ParsedOptions parseOptions(int argc, const char* const* argv, const EnvLookup& env);

EnvLookup processEnvironment();

const char* usageText();

}  // namespace kavro::devservice
