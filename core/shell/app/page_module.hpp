#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/server/control.hpp"

namespace kavro::shell::app {

class Application;

// A feature that brings its own page(s) and intents (speech, assets, sync records, release...).
// The application builds the modules once at start, asks them for the view model of the pages
// they own and hands them the intents they know. Core thread only; a module reaches the rest of
// the application through the Application& it was made with (which outlives it).
class PageModule {
 public:
  virtual ~PageModule() = default;

  // Whether this module builds the view model of the page with this id.
  [[nodiscard]] virtual bool ownsPage(std::string_view pageId) const = 0;
  // The page view model; it carries "id" (the page id) and "kind" (the renderer's page kind).
  [[nodiscard]] virtual Json buildView(std::string_view pageId) = 0;
  // Runs one intent. False for a name the module does not know. The application pushes a new
  // view after a handled intent.
  virtual bool handleIntent(server::ClientId client, std::string_view name, const Json& args) = 0;

  // After the stored state was loaded and the loops started.
  virtual void started() {}
  // The stored logs or live sessions changed (pages that show records re-read them).
  virtual void recordsChanged() {}
  // The stored settings were replaced as a whole (a settings backup was imported): re-read what
  // this module keeps from the store and hand it on (engine, views) as at start.
  virtual void reloadStored() {}
  // The application stops: cancel timers, drop subscriptions. Nothing is called afterwards.
  virtual void stop() {}
};

// Every module of the application, in the order their intents are tried. Defined in modules.cpp.
std::vector<std::unique_ptr<PageModule>> makePageModules(Application& app);

}  // namespace kavro::shell::app
