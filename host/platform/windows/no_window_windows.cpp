// The Windows program built without a window of its own (no WebView2 SDK): it always runs
// headless, as the browser preview with its one-time link.
#ifdef _WIN32

#include "host/platform/desktop_platform.hpp"
#include "host/platform/process.hpp"

namespace kavro::host {
namespace platform {

bool displayAvailable() {
  return false;
}

}  // namespace platform

namespace {

class NoWindowPlatform final : public DesktopPlatform {
 public:
  explicit NoWindowPlatform(UrlOpener* opener) : opener_(opener) {}
  bool initialise(int& /*argc*/, char**& /*argv*/) override { return false; }
  UrlOpener& urlOpener() override { return opener_ != nullptr ? *opener_ : none_; }
  std::optional<std::string> run(const WindowSetup& /*setup*/) override {
    return std::string("this build has no window; it runs as the browser preview");
  }
  void quit() override {}
  void post(std::function<void()> task) override { task(); }

 private:
  class NoOpener final : public UrlOpener {
   public:
    std::optional<std::string> open(const std::string& /*uri*/) override {
      return std::string("no window to open links from");
    }
  };
  UrlOpener* opener_;
  NoOpener none_;
};

}  // namespace

std::unique_ptr<DesktopPlatform> createDesktopPlatform(UrlOpener* opener) {
  return std::make_unique<NoWindowPlatform>(opener);
}

}  // namespace kavro::host

#endif  // _WIN32
