/*
 * Creates the page modules, passes each of them the same application, and hands them to the caller
 * in one owning vector. The release and sync modules store that reference, so the application has
 * to outlive the vector.
 */
#include <memory>
#include <vector>

#include "core/shell/app/application.hpp"
#include "core/shell/app/modules/assets_module.hpp"
#include "core/shell/app/modules/release_module.hpp"
#include "core/shell/app/modules/sync_module.hpp"
#include "core/shell/app/modules/tts_module.hpp"
#include "core/shell/app/page_module.hpp"

// One include and one line per module; keep them sorted.

namespace kavro::shell::app {

std::vector<std::unique_ptr<PageModule>> makePageModules(Application& app) {
  std::vector<std::unique_ptr<PageModule>> modules;
  modules.push_back(std::make_unique<AssetsModule>(app));
  modules.push_back(std::make_unique<ReleaseModule>(app));
  modules.push_back(std::make_unique<SyncModule>(app));
  modules.push_back(std::make_unique<TtsModule>(app));
  return modules;
}

}  // namespace kavro::shell::app
