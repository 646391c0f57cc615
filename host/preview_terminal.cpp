/*
 * Builds the text a preview run prints in its terminal and answers each line typed there with a
 * fresh link. The banner is put together from newLinkLine and nextSteps, and the reader thread
 * prints through newLinkLine too, so both show a link in the same form. The reader shares one
 * mutex-guarded State with its owner, which lets the thread outlive the NewLinkOnEnter object.
 */
#include "host/preview_terminal.hpp"

#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>
#include <thread>

namespace kavro::host {

namespace {

bool isLocalStandIn(std::string_view serviceOrigin) {
  return serviceOrigin.starts_with("http://127.0.0.1:") ||
         serviceOrigin.starts_with("http://localhost:");
}

}  // namespace

std::string nextSteps(std::string_view serviceOrigin, i18n::Locale locale) {
  auto say = [locale](std::string_view key, i18n::Placeholders values = {}) {
    return i18n::translateIn(locale, key, values);
  };
  std::string text = say("terminal.next") + "\n";
  if (isLocalStandIn(serviceOrigin)) {
    text += "  1. " + say("terminal.signInDemo") + " demo@kavro.local / kavro-demo\n";
  } else {
    text += "  1. " + say("terminal.signInAccount") + "\n";
  }
  // The labels as the interface shows them in this language.
  const std::string page = say("sidebar.runtimeOverview");
  const std::string button = say("live.startInput");
  i18n::Placeholder labels[] = {{"label", page}, {"name", button}};
  text += "  2. " + say("terminal.liveInput", labels) + "\n";
  text += "     " + say("terminal.language") + "\n";
  return text;
}

std::string previewBanner(std::string_view link, std::string_view overlayUrl,
                          std::string_view serviceOrigin, i18n::Locale locale) {
  auto say = [locale](std::string_view key) { return i18n::translateIn(locale, key); };
  std::string text = say("terminal.running") + "\n\n";
  // newLinkLine already ends its line, so this extra newline leaves a blank one after the link.
  text += newLinkLine(link, locale) + "\n";
  text += say("terminal.linkOnce") + "\n";
  text += say("terminal.overlay") + " " + std::string(overlayUrl) + "\n\n";
  text += nextSteps(serviceOrigin, locale);
  text += "\n" + say("terminal.stop") + "\n";
  return text;
}

std::string newLinkLine(std::string_view link, i18n::Locale locale) {
  return i18n::translateIn(locale, "terminal.openLink") + " " + std::string(link) + "\n";
}

struct NewLinkOnEnter::State {
  std::mutex mutex;
  std::condition_variable ended;
  // Runs with the mutex held, so it must not call stop() or waitUntilFinished() on the same
  // object.
  std::function<std::string()> issueLink;
  bool stopped = false;
  bool inputEnded = false;
};

NewLinkOnEnter::NewLinkOnEnter(std::istream& input, std::ostream& output,
                               std::function<std::string()> issueLink, i18n::Locale locale)
    : state_(std::make_shared<State>()) {
  state_->issueLink = std::move(issueLink);
  // Detached: a read from a terminal cannot be interrupted portably, so the thread may still be
  // waiting for a line when the program ends. It only touches the shared state (and the streams,
  // which outlive it: the process's own, or a test's that it waits for).
  std::thread([state = state_, &input, &output, locale] {
    std::string line;
    while (std::getline(input, line)) {
      std::lock_guard lock(state->mutex);
      // Leaving the loop here also reaches the block below, so a stopped reader reports itself
      // finished as well.
      if (state->stopped) break;
      output << newLinkLine(state->issueLink(), locale) << std::flush;
    }
    // Setting the flag under the mutex keeps a waiter from missing the notification between its
    // check and its sleep.
    std::lock_guard lock(state->mutex);
    state->inputEnded = true;
    state->ended.notify_all();
  }).detach();
}

NewLinkOnEnter::~NewLinkOnEnter() {
  stop();
}

void NewLinkOnEnter::stop() {
  std::lock_guard lock(state_->mutex);
  // This only sets a flag: a reader blocked in getline sees it when the next line arrives.
  state_->stopped = true;
}

bool NewLinkOnEnter::waitUntilFinished(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, limit, [this] { return state_->inputEnded; });
}

}  // namespace kavro::host
