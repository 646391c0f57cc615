// The application's side of the service features: the account actions, the state the sync loop
// and the capture feature read and write, and the live input.
#include <iostream>
#include <utility>

#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/shell/app/application.hpp"
#include "core/i18n/labels.hpp"

namespace kavro::shell::app {
namespace {

// These texts show only when a failed reply brings no message of its own; errorText picks between
// the two.
constexpr std::string_view kSignInFallback = "Could not sign in.";
constexpr std::string_view kSyncFallback = "Could not sync desktop runtime.";

void note(std::string_view what) {
  std::cerr << "kavro shell: " << what << '\n';
}

// A missing error and an error with an empty message both give the fallback, so a failure never
// shows as a blank notice.
std::string errorText(const std::optional<service::ServiceError>& error,
                      std::string_view fallback) {
  if (error && !error->message.empty()) return error->message;
  return std::string(fallback);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Account actions

void Application::signIn() {
  // The busy flag keeps a second sign-in from starting while one is under way. It stays set across
  // both requests below, so every way out of the callbacks has to clear it.
  if (!started_ || stopped_ || state_.busy || state_.signInEmail.empty() ||
      state_.signInPassword.empty()) {
    return;
  }
  state_.busy = true;
  state_.errorNotice.clear();
  markDirty();
  // The callbacks may run after the application is gone. They hold only a weak reference and test
  // it before stopped_, because reading that member needs a living object.
  std::weak_ptr<int> alive = alive_;
  client_->signIn(
      state_.baseUrl, state_.signInEmail, state_.signInPassword,
      [this, alive](service::ServiceResult<service::ServerSession> result) {
        if (alive.expired() || stopped_) return;
        // A reply that counts as ok but carries no session is treated as a failure, since the code
        // below takes the value out of it.
        if (!result.ok() || !result.value) {
          state_.errorNotice = errorText(result.error, kSignInFallback);
          state_.busy = false;
          markDirty();
          return;
        }
        try {
          // Storing comes before any change to session_, so a throw here leaves the session in
          // memory as it was.
          service::saveSession(store_, *deps_.secrets, *result.value);
        } catch (const std::exception& error) {
          // Not persisted means not signed in: a restart would lose the session silently.
          state_.errorNotice = error.what();
          state_.busy = false;
          markDirty();
          return;
        }
        session_ = std::move(*result.value);
        state_.session = session_->record();
        engine::writeLogQuietly(
            logs_, "info", "auth",
            "Desktop signed in as " + common::textField(session_->user, "email") + ".");
        setStatusMessage(translator_.translate(
            "message.connected", {{"name", common::textField(session_->user, "creatorName")}}));
        // The typed password is dropped only once the session is stored; the failure exits above
        // leave it in the state for another try.
        state_.signInPassword.clear();
        ++state_.passwordGeneration;
        // Comes after the log write, so the list read here can include the sign-in line.
        refreshRecordLists();
        restartSyncSoon();
        capture_->followAccount();
        capture_->restartAutoStart();
        std::string token = session_->token;
        // The first sync document is fetched right away. Its failure sets only the notice and does
        // not undo the sign-in.
        client_->fetchDesktopSync(state_.baseUrl, token,
                                  [this, alive](service::ServiceResult<Json> reply) {
                                    if (alive.expired() || stopped_) return;
                                    if (reply.ok() && reply.value) {
                                      applySyncDocument(*reply.value);
                                    } else {
                                      // Still signed in, with the connected message.
                                      state_.errorNotice = errorText(reply.error, kSyncFallback);
                                    }
                                    state_.busy = false;
                                    markDirty();
                                  });
      });
}

// Signing out succeeds in memory even when the stored session cannot be cleared; that failure is
// only noted.
void Application::signOut() {
  if (!started_ || stopped_) return;
  try {
    service::clearSession(store_, *deps_.secrets);
  } catch (const std::exception& error) {
    note(std::string("stored session not cleared: ") + error.what());
  }
  engine::writeLogQuietly(logs_, "info", "auth", "Desktop signed out.");
  session_.reset();
  state_.session.reset();
  state_.syncDocument.reset();
  // The sync document must already be gone here: the merge takes the server's sessions from it,
  // and without it only the local ones are listed.
  refreshRecordLists();
  setStatusMessage(translator_.translate("message.signedOut"));
  restartSyncSoon();
  // The live token field still holds the last synced token, so the capture poll may go on.
  widgetTokenMaybeChanged();
  // Asked for separately, because widgetTokenMaybeChanged does nothing when the token stayed the
  // same.
  capture_->restartAutoStart();
  markDirty();
}

void Application::syncNow() {
  if (!started_ || stopped_ || !session_ || state_.busy) return;
  sync_->syncNow();
}

void Application::uploadNow() {
  if (!started_ || stopped_) return;
  std::weak_ptr<int> alive = alive_;
  sync_->uploadPending([this, alive](std::optional<std::string> failure) {
    if (alive.expired() || stopped_) return;
    // The button reports nothing itself; the failure goes where unhandled failures go.
    if (failure) logs_.reportUnhandledFailure(*failure);
    // The lists are read again after a failed upload as well as after a good one.
    refreshRecordLists();
  });
}

// Brings the session up to date with the account data in a sync document. It stores the session
// and restarts the sync only when something compared here differs.
void Application::refreshSessionFromSync(const Json& document) {
  if (!session_) return;
  const Json* user = common::field(document, "user");
  if (!user || !user->is_object()) return;
  const Json* expires = common::field(document, "expiresAt");
  // A field missing on both sides counts as the same, because both pointers are null; missing on
  // one side only, it counts as a change. A session without creatorName against a document with
  // "Ana" therefore differs.
  auto same = [&](std::string_view key) {
    const Json* mine = common::field(session_->user, key);
    const Json* theirs = common::field(*user, key);
    if (!mine || !theirs) return mine == theirs;
    return *mine == *theirs;
  };
  bool sameExpiry =
      expires && expires->is_number() && expires->get<double>() == session_->expiresAt;
  // When the three user fields and the expiry all match, nothing is written. Without this return,
  // each applied document would store the session and ask for another sync restart.
  if (same("id") && same("email") && same("creatorName") && sameExpiry) return;
  session_->user = *user;
  if (expires && expires->is_number()) session_->expiresAt = expires->get<double>();
  // A failed write is noted and the refreshed session still applies in memory until the next
  // start.
  try {
    service::saveSession(store_, *deps_.secrets, *session_);
  } catch (const std::exception& error) {
    note(std::string("refreshed session not stored: ") + error.what());
  }
  state_.session = session_->record();
  restartSyncSoon();
  markDirty();
}

// ---------------------------------------------------------------------------------------------
// What the service features read and write

std::string Application::widgetToken() const {
  // The synced token wins over the live field, and an empty one does not count. With "abc" synced
  // and "xyz" in the field the result is "abc"; with "" synced it is "xyz".
  if (state_.syncDocument) {
    const Json* delivery = common::field(*state_.syncDocument, "delivery");
    std::string token = delivery ? common::textField(*delivery, "overlayToken") : std::string();
    if (!token.empty()) return token;
  }
  return state_.liveToken;
}

void Application::setSyncState(std::string syncState) {
  if (syncState == state_.syncState) return;
  state_.syncState = std::move(syncState);
  // The heartbeat reports how the last cycle ended, never the cycle under way.
  if (state_.syncState != "syncing") {
    // For the states "ready", "syncing", "error" in turn, the summary reads "ready", "ready",
    // "error".
    summarySyncState_ = state_.syncState;
    refreshRuntimeSummary();
  }
  markDirty();
}

void Application::setRuntimeStatus(std::string status) {
  if (status == state_.status) return;
  state_.status = std::move(status);
  restartSyncSoon();
  markDirty();
}

void Application::setBusy(bool busy) {
  state_.busy = busy;
  markDirty();
}

// The document goes into the state first, because refreshRecordLists and widgetToken read it from
// there and not from the argument.
void Application::applySyncDocument(const Json& document) {
  state_.syncDocument = document;
  refreshSessionFromSync(document);
  const Json* actions = common::field(document, "actions");
  // A document without actions passes a null config on, so the rules are told of the absence too.
  rules_.applyActionsConfig(actions ? *actions : Json(nullptr));
  const Json* delivery = common::field(document, "delivery");
  // Set directly instead of through setLiveToken, so the token check runs once, after the lists
  // are refreshed. A document without a token empties the field.
  state_.liveToken = delivery ? common::textField(*delivery, "overlayToken") : std::string();
  refreshRecordLists();
  widgetTokenMaybeChanged();
  capture_->followAccount();
  refreshRuntimeSummary();
  markDirty();
}

void Application::setLocalActionsPaused(bool paused) {
  rules_.setPaused(paused);
  markDirty();
}

// Each list is read on its own: if one cannot be read, it keeps its earlier content and the other
// is still refreshed.
void Application::refreshRecordLists() {
  try {
    state_.logs = logs_.readLogs();
  } catch (const std::exception& error) {
    note(std::string("logs unreadable: ") + error.what());
  }
  // Stays an empty array when there is no document or its list is not an array, so the merge
  // always gets an array.
  Json server = Json::array();
  if (state_.syncDocument) {
    const Json* list = common::field(*state_.syncDocument, "serverLiveSessions");
    if (list && list->is_array()) server = *list;
  }
  try {
    state_.liveSessions = records::mergeLiveSessions(sessions_.listLiveSessions(), server);
  } catch (const std::exception& error) {
    note(std::string("live sessions unreadable: ") + error.what());
  }
  figures_.reset();
  figuresSource_.reset();
  markDirty();
  // The modules are told last, when both lists are in place and the old figures are dropped.
  for (auto& module : modules_) module->recordsChanged();
}

void Application::setLiveToken(std::string token) {
  if (token == state_.liveToken) return;
  state_.liveToken = std::move(token);
  // While a synced token exists, widgetToken still returns that one, so a new text in the field
  // restarts nothing.
  widgetTokenMaybeChanged();
  markDirty();
}

void Application::widgetTokenMaybeChanged() {
  std::string token = widgetToken();
  if (token == polledWidgetToken_) return;
  // Remembered before the restarts, so a call that comes back here with the same token returns at
  // the check above.
  polledWidgetToken_ = std::move(token);
  capture_->restartStatusPoll();
  capture_->restartAutoStart();
}

void Application::restartSyncSoon() {
  // Several requests before the timer fires end in one restart: a pending timer already covers the
  // later ones.
  if (!started_ || stopped_ || !sync_ || syncRestartTimer_.pending()) return;
  // A delay of zero moves the restart out of the caller and into the scheduler, so the caller
  // finishes its state changes first.
  syncRestartTimer_ = scheduler_.callAfter(0, [this] {
    syncRestartTimer_ = runtime::Timer();
    if (!stopped_) sync_->restart();
  });
}

void Application::refreshRuntimeSummary() {
  Json engineJson = Json::object();
  const engine::ActionJobPtr& active = engine_.active();
  // The job being run counts as queued too: two waiting and one active give 3.
  engineJson["queue"] = engine_.waitingCount() + (active ? 1 : 0);
  engineJson["completed"] = engine_.completed();
  engineJson["dropped"] = engine_.dropped();
  engineJson["failed"] = engine_.failed();
  // The activeRule key is left out when no rule is running; a rule without a name is shown by its
  // id.
  if (active && active->rule) {
    std::string name = common::textField(active->rule->json, "name");
    engineJson["activeRule"] = name.empty() ? common::textField(active->rule->json, "id") : name;
  }
  const Json* rules = common::field(rules_.config(), "rules");
  engineJson["rules"] = rules && rules->is_array() ? rules->size() : 0;

  const service::LiveInputStatus& live = state_.liveInput;
  Json liveJson = {{"running", live.running},
                   {"connection", live.connection},
                   {"events", live.eventsReceived},
                   {"reconnects", live.reconnects}};
  // Without an OBS page the summary still has its keys, with disconnected and empty values.
  Json obs =
      obsPage_ ? obsPage_->summary() : Json{{"connected", false}, {"scene", ""}, {"source", ""}};
  Json sync = {{"state", summarySyncState_}, {"assets", 0}};
  state_.runtimeSummary = {{"actionEngine", std::move(engineJson)},
                           {"liveInput", std::move(liveJson)},
                           {"obs", std::move(obs)},
                           {"sync", std::move(sync)}};
}

void Application::captureChanged() {
  const service::CaptureState& capture = capture_->state();
  state_.captureUsername = capture.username;
  state_.captureStatus = capture.status();
  state_.captureBusy = capture.busy;
  state_.captureError = capture.error;
  state_.captureSession = capture.session;
  markDirty();
}

// ---------------------------------------------------------------------------------------------
// Live input

void Application::startLiveInput() {
  if (!started_ || stopped_) return;
  std::string token = widgetToken();
  if (token.empty()) {
    setStatusMessage(translator_.translate("token.required"));
    engine::writeLogQuietly(logs_, "warning", "live-input",
                            "Live input blocked because no widget token is synced.");
    refreshRecordLists();
    return;
  }
  try {
    sessions_.startLiveSession(token);
  } catch (const std::exception& error) {
    // The input still runs; only the archive misses this session.
    note(std::string("live session not started: ") + error.what());
  }
  // Only a prefix of the token goes into the log, never the whole token.
  engine::writeLogQuietly(logs_, "info", "live-input", "Live input started.",
                          Json{{"token", service::tokenPrefix(token)}});
  refreshRecordLists();
  // The poller starts after the session is opened, so the first events have a session to be
  // recorded in.
  poller_->start(state_.baseUrl, token);
  setRuntimeStatus("running");
}

void Application::stopLiveInput() {
  if (!started_ || stopped_) return;
  // Polling stops before the session is ended, the reverse of the order in startLiveInput.
  poller_->stop(true);
  try {
    sessions_.endLiveSession();
  } catch (const std::exception& error) {
    note(std::string("live session not ended: ") + error.what());
  }
  engine::writeLogQuietly(logs_, "info", "live-input", "Live input stopped.");
  refreshRecordLists();
  setRuntimeStatus("ready");
}

void Application::onLiveStatus(const service::LiveInputStatus& status) {
  // Compared before the next lines overwrite the earlier status; afterwards the two would always
  // be equal.
  bool moved =
      status.error != state_.liveInput.error || status.reconnects != state_.liveInput.reconnects;
  state_.liveInput = status;
  state_.liveInputRunning = status.running;
  state_.liveInputError = status.error;
  state_.liveInputLastEvent = status.lastEvent;
  // One report per distinct text: a streak of the same failure is one line, one count.
  if (moved && !status.error.empty() && status.error != lastReportedLiveError_) {
    lastReportedLiveError_ = status.error;
    try {
      sessions_.recordLiveError();
    } catch (const std::exception& error) {
      note(std::string("live error not counted: ") + error.what());
    }
    engine::writeLogQuietly(logs_, "warning", "live-input", status.error,
                            Json{{"reconnects", status.reconnects}});
    refreshRecordLists();
  }
  refreshRuntimeSummary();
  markDirty();
}

void Application::onLiveEvent(const Json& event) {
  // The event is fed before it is recorded, so a throw from the recording skips the log line and
  // the refresh but does not take the event back.
  std::size_t count = feed_.feedLiveEvent(event);
  // A failure here fails the poll that delivered the event, as the poller reports it.
  sessions_.recordLiveEvent(static_cast<int>(count), &event);
  engine::logFedEvent(logs_, engine::FeedOrigin::kLive, event, count);
  refreshRecordLists();
}

// Takes the same feed as a live event but does not record it in the live session, and it needs no
// running live input.
void Application::simulateLiveEvent() {
  if (!started_ || stopped_) return;
  Json event = engine::manualSimulatorEvent(state_.simulator);
  std::size_t count = feed_.feedLiveEvent(event);
  engine::logFedEvent(logs_, engine::FeedOrigin::kManual, event, count);
  refreshRecordLists();
  std::string kind = common::textField(event, "kind");
  std::string countText = std::to_string(count);
  std::string kindLabel = eventKindLabel(translator_, kind);
  setStatusMessage(
      translator_.translate("message.manualQueued", {{"kind", kindLabel}, {"count", countText}}));
}

}  // namespace kavro::shell::app
