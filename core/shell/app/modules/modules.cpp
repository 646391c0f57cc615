#include <memory>
#include <vector>

#include "core/shell/app/application.hpp"
#include "core/shell/app/page_module.hpp"

// One include and one line per module; keep them sorted.

namespace kavro::shell::app {

std::vector<std::unique_ptr<PageModule>> makePageModules(Application& app) {
  std::vector<std::unique_ptr<PageModule>> modules;
  (void)app;
  return modules;
}

}  // namespace kavro::shell::app
