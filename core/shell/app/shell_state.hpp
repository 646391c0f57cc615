#pragma once

#include <string>

#include "core/i18n/localisation.hpp"

namespace kavro::shell::app {

// What the frame shows around every page and the application routes by: the current page, the
// address, the language and the shell-wide messages. Owned by the Application, read by the
// frame; core thread only.
struct ShellState {
  std::string page = "overview";
  // The address fragment the core last set (navigate) or a view reported (its own address).
  std::string location = "#overview";
  i18n::Locale locale = i18n::Locale::kAr;
  std::string message;  // the runtime status message
  std::string errorNotice;
  bool notificationsOpen = false;
};

}  // namespace kavro::shell::app
