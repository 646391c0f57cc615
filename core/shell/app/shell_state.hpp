#pragma once

#include <cstdint>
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
  // The keys the two were drawn from, when they came from the dictionary: they are drawn again
  // when the language changes. Empty for texts from elsewhere (the service's own words).
  i18n::LocalText messageText;
  i18n::LocalText errorText;
  // The short-lived notice of the last status message: a new serial for every message set (a
  // repeated text too), so each action's result shows again.
  struct Toast {
    std::uint64_t serial = 0;
    std::string text;
    i18n::LocalText localText;
    bool failure = false;
  } toast;
  bool notificationsOpen = false;
  // The docked stage (the overlay at scale and the queue) beside the page; the creator folds it.
  bool stageOpen = true;
};

}  // namespace kavro::shell::app
