#include <cstdio>
#include <exception>

#include "tools/devservice/http_server.hpp"

int main(int argc, char** argv) {
  using namespace kavro::devservice;
  ParsedOptions parsed = parseOptions(argc, argv, processEnvironment());
  // Tested before the missing options, because a help request leaves them empty too.
  if (parsed.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "kavro-devservice: %s\n\n%s", parsed.error.c_str(), usageText());
    return 2;
  }
  const ServiceOptions& options = *parsed.options;
  try {
    DevServer server(options);
    const auto port = server.listen();
    std::printf("KAVRO development service listening on %s\n", server.origin().c_str());
    std::printf("  port:          %u\n", static_cast<unsigned>(port));
    std::printf("  demo account:  %s / %s\n", options.email.c_str(), options.password.c_str());
    std::printf("  widget token:  %s\n", server.widgetToken().c_str());
    if (options.liveIntervalMs > 0) {
      std::printf("  live simulator: one step every %d ms while capture is connected\n",
                  options.liveIntervalMs);
    } else {
      std::printf("  live simulator: manual (POST /__admin/live/step?count=N)\n");
    }
    // Output to a pipe is buffered: without the flush, a script waiting for the token would see
    // nothing while the server runs.
    std::fflush(stdout);
    server.run(true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro-devservice: %s\n", e.what());
    return 1;
  }
  return 0;
}
