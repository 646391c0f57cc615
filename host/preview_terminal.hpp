#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "core/i18n/localisation.hpp"

// What the terminal of a run shows and takes: the way in of browser preview first, then what to
// do next, and a fresh one-time link each time Enter is pressed.
namespace kavro::host {

// The lines browser preview prints at start. `link` is a one-time link, `overlayUrl` the overlay
// page's address for OBS (with its key), `serviceOrigin` the service the app signs in to.
// Written in the interface's language, naming the labels the creator will see there.
std::string previewBanner(std::string_view link, std::string_view overlayUrl,
                          std::string_view serviceOrigin, i18n::Locale locale = i18n::Locale::kEn);

// What to do after start: sign in (naming the stand-in's demo account when the service is the
// local stand-in) and where live input is started.
std::string nextSteps(std::string_view serviceOrigin, i18n::Locale locale = i18n::Locale::kEn);

// The line printed for a link asked for on Enter.
std::string newLinkLine(std::string_view link, i18n::Locale locale = i18n::Locale::kEn);

// Prints a new link for every line read from `input` (the user pressing Enter), on a thread of
// its own, until stop() or the end of the input. `issueLink` is called on that thread.
class NewLinkOnEnter {
 public:
  NewLinkOnEnter(std::istream& input, std::ostream& output, std::function<std::string()> issueLink,
                 i18n::Locale locale = i18n::Locale::kEn);
  ~NewLinkOnEnter();
  NewLinkOnEnter(const NewLinkOnEnter&) = delete;
  NewLinkOnEnter& operator=(const NewLinkOnEnter&) = delete;

  // No link is issued once this returns (one being printed is finished first).
  void stop();
  // Waits until the reader is done: the input ended (every line answered), or a line came after
  // stop(). False on time-out.
  bool waitUntilFinished(std::chrono::milliseconds limit);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kavro::host
