/*
 * Turns the environment and the command line into one ServiceOptions record. Both sources go
 * through the same Applier, which checks a value and then writes it, so a limit is stated once.
 * Environment values are applied first and arguments second, and a later write replaces an earlier
 * one. Parsing stops at the first problem and leaves a sentence in `error`.
 */
#include "tools/devservice/options.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace kavro::devservice {
namespace {

// The whole text must be one number in range: "80x" fails because from_chars stops before the end,
// and 70000 overflows a 16-bit port and comes back as an error code. `out` keeps its old value on
// failure.
template <typename Int>
bool parseInt(std::string_view text, Int min, Int max, Int& out) {
  Int value{};
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

// Holds references to the caller's locals, so it must not outlive the parseOptions call that made
// it.
struct Applier {
  ServiceOptions& options;
  std::string& error;

  bool apply(std::string_view name, std::string_view value) {
    if (name == "port") {
      if (!parseInt<std::uint16_t>(value, 0, 65535, options.port))
        return fail("--port needs a number from 0 to 65535");
    } else if (name == "email") {
      if (value.empty()) return fail("--email must not be empty");
      options.email = value;
    } else if (name == "password") {
      if (value.empty()) return fail("--password must not be empty");
      options.password = value;
    } else if (name == "creator") {
      options.creatorName = value;
    } else if (name == "tiktok-handle") {
      options.tiktokHandle = value;
    } else if (name == "widget-token") {
      // The token travels as a query parameter, so characters with a meaning in URLs are refused:
      // "abc+1234" is long enough but fails on the plus sign.
      if (value.size() < 8 || value.find_first_of(" \t\r\n&?#%+/") != std::string_view::npos)
        return fail("--widget-token needs at least 8 characters without spaces or URL syntax");
      options.widgetToken = value;
    } else if (name == "seed") {
      if (!parseInt<std::uint64_t>(value, 0, UINT64_MAX, options.seed))
        return fail("--seed needs a non-negative number");
    } else if (name == "session-ttl") {
      // The upper limit is ten years, 315,360,000 seconds, which still fits easily once signIn
      // multiplies it by 1000.
      if (!parseInt<std::int64_t>(value, 1, 10LL * 365 * 24 * 3600, options.sessionTtlSeconds))
        return fail("--session-ttl needs a number of seconds (at least 1)");
    } else if (name == "live-interval") {
      if (!parseInt<int>(value, 0, 3'600'000, options.liveIntervalMs))
        return fail("--live-interval needs milliseconds (0 for manual stepping)");
    } else if (name == "recent-activity") {
      if (!parseInt<std::size_t>(value, 1, 100'000, options.recentActivityCap))
        return fail("--recent-activity needs a number from 1 to 100000");
    } else {
      return fail("unknown option --" + std::string(name));
    }
    return true;
  }

  // Returns false so that a check can record its sentence and leave in one statement.
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
};

}  // namespace

ParsedOptions parseOptions(int argc, const char* const* argv, const EnvLookup& env) {
  ParsedOptions result;
  ServiceOptions options;
  Applier applier{options, result.error};

  // Pairs a variable with the option name that apply() knows; a new variable needs an entry here
  // and nothing else in the parser.
  const std::pair<const char*, const char*> envNames[] = {
      {"KAVRO_DEVSERVICE_PORT", "port"},
      {"KAVRO_DEVSERVICE_EMAIL", "email"},
      {"KAVRO_DEVSERVICE_PASSWORD", "password"},
      {"KAVRO_DEVSERVICE_SEED", "seed"},
  };
  for (const auto& [envName, option] : envNames) {
    if (auto value = env(envName)) {
      if (!applier.apply(option, *value)) {
        // Names the source of the bad value, as in "KAVRO_DEVSERVICE_PORT: --port needs a number
        // from 0 to 65535".
        result.error = std::string(envName) + ": " + result.error;
        return result;
      }
    }
  }

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    }
    if (arg == "--manual-live") {
      options.liveIntervalMs = 0;
      continue;
    }
    if (arg == "--no-release") {
      options.publishRelease = false;
      continue;
    }
    if (arg == "--quiet") {  // the default; kept for scripts that still pass it
      options.logRequests = false;
      continue;
    }
    if (arg == "--verbose") {
      options.logRequests = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      result.error = "unexpected argument " + std::string(arg);
      return result;
    }
    std::string_view name = arg.substr(2);
    std::string_view value;
    // Accepts "--port=5000" and "--port 5000". The split is at the first equals sign, so a
    // password may contain further ones.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      result.error = "--" + std::string(name) + " needs a value";
      return result;
    }
    if (!applier.apply(name, value)) return result;
  }
  // Set only after the last argument, so an early return leaves it empty and main can tell failure
  // from success.
  result.options = std::move(options);
  return result;
}

EnvLookup processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    // Copied into a string at once, because a later change to the environment may invalidate the
    // pointer getenv returns.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
  };
}

const char* usageText() {
  return R"(kavro-devservice: stand-in KAVRO cloud service for development and tests.

Usage: kavro-devservice [options]

  --port N             port on 127.0.0.1 (default 47900; 0 picks a free port)
  --email TEXT         demo account e-mail (default demo@kavro.local)
  --password TEXT      demo account password (default kavro-demo)
  --creator TEXT       creator display name (default "KAVRO Demo")
  --tiktok-handle TEXT TikTok handle of the account settings (default @kavro.demo)
  --widget-token TEXT  fixed widget token (default: random per run)
  --seed N             seed of the live simulator (default 1)
  --session-ttl SECS   lifetime of sign-in sessions (default 604800)
  --live-interval MS   live simulator step interval (default 1000; 0 = manual)
  --manual-live        same as --live-interval 0: step with POST /__admin/live/step
  --recent-activity N  items kept in the snapshot's recentActivity (default 50)
  --no-release         start without a published release manifest
  --verbose            print one line per request (method, path, status)
  --quiet              no line per request (the default)

Environment: KAVRO_DEVSERVICE_PORT, KAVRO_DEVSERVICE_EMAIL, KAVRO_DEVSERVICE_PASSWORD,
KAVRO_DEVSERVICE_SEED (command-line options win).
)";
}

}  // namespace kavro::devservice
