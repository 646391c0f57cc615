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

std::string nextSteps(std::string_view serviceOrigin) {
  std::string text = "Next:\n";
  if (isLocalStandIn(serviceOrigin)) {
    text +=
        "  1. Sign in with the stand-in service's demo account: demo@kavro.local / kavro-demo\n";
  } else {
    text += "  1. Sign in with your KAVRO account.\n";
  }
  text +=
      "  2. For live events, open \"Live event input\" in the sidebar and press \"Start input\".\n"
      "     The interface starts in Arabic; the EN button switches it to English.\n";
  return text;
}

std::string previewBanner(std::string_view link, std::string_view overlayUrl,
                          std::string_view serviceOrigin) {
  std::string text = "KAVRO Desktop Runtime is running without a window (browser preview).\n\n";
  text += "Open this link: " + std::string(link) + "\n\n";
  text += "The link works once. Press Enter here to print a new one.\n";
  text += "Overlay page for OBS: " + std::string(overlayUrl) + "\n\n";
  text += nextSteps(serviceOrigin);
  text += "\nPress Ctrl+C to stop.\n";
  return text;
}

std::string newLinkLine(std::string_view link) {
  return "Open this link: " + std::string(link) + "\n";
}

struct NewLinkOnEnter::State {
  std::mutex mutex;
  std::condition_variable ended;
  std::function<std::string()> issueLink;
  bool stopped = false;
  bool inputEnded = false;
};

NewLinkOnEnter::NewLinkOnEnter(std::istream& input, std::ostream& output,
                               std::function<std::string()> issueLink)
    : state_(std::make_shared<State>()) {
  state_->issueLink = std::move(issueLink);
  // Detached: a read from a terminal cannot be interrupted portably, so the thread may still be
  // waiting for a line when the program ends. It only touches the shared state (and the streams,
  // which outlive it: the process's own, or a test's that it waits for).
  std::thread([state = state_, &input, &output] {
    std::string line;
    while (std::getline(input, line)) {
      std::lock_guard lock(state->mutex);
      if (state->stopped) break;
      output << newLinkLine(state->issueLink()) << std::flush;
    }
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
  state_->stopped = true;
}

bool NewLinkOnEnter::waitUntilFinished(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, limit, [this] { return state_->inputEnded; });
}

}  // namespace kavro::host
