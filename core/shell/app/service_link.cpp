// The application's side of the service features: the account actions, the state the sync loop
// and the capture read and write, and the live input.
#include "core/shell/app/service_link.hpp"

#include <utility>

#include "core/common/note.hpp"
#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/service/device.hpp"
#include "core/shell/app/local_engine.hpp"

namespace kavro::shell::app {
namespace {

constexpr std::string_view kSignInFallback = "Could not sign in.";
constexpr std::string_view kSyncFallback = "Could not sync desktop runtime.";

void note(std::string_view what) {
  common::operatorNote("service", what);
}

// The service's own words when it gave some; else this app's sentence, in the interface's
// language (the client's English fallback is that same sentence).
void showError(ShellMessages& shell, const std::optional<service::ServiceError>& error,
               std::string_view fallback, std::string_view fallbackKey) {
  if (error && !error->message.empty() && error->message != fallback) {
    shell.setErrorNotice(error->message);
  } else {
    shell.setErrorNotice(i18n::LocalText(std::string(fallbackKey)));
  }
}

}  // namespace

ServiceLink::ServiceLink(Parts parts) : parts_(parts) {
  client_ = std::make_unique<service::ServiceClient>(parts_.http, parts_.store);
  sync_ = std::make_unique<service::DesktopSync>(parts_.scheduler, *this, *client_, parts_.logs,
                                                 parts_.sessions);
  poller_ = std::make_unique<service::LiveSnapshotPoller>(parts_.scheduler, parts_.http);
  capture_ = std::make_unique<service::CloudCapture>(
      parts_.scheduler, *this, *client_, parts_.logs, [this] { changed(); }, [this] { syncNow(); });
  sync_->setCapture(capture_.get());
}

ServiceLink::~ServiceLink() {
  stop();
}

void ServiceLink::load() {
  service::ServiceSettings settings;
  try {
    baseUrl_ = service::loadServiceOrigin(parts_.store, settings);
    const service::OriginOverride named = service::originOverrideFromEnvironment(settings);
    if (!named.error.empty()) note(named.error + "; the stored origin stays in use");
    if (!named.origin.empty()) baseUrl_ = named.origin;
    // From the first moment on, the origin in use is the stored one.
    service::saveServiceOrigin(parts_.store, baseUrl_, settings);
  } catch (const std::exception& error) {
    baseUrl_ = settings.defaultOrigin;
    note(std::string("service origin not stored: ") + error.what());
  }
  try {
    session_ = service::loadSession(parts_.store, parts_.secrets,
                                    static_cast<double>(parts_.scheduler.nowMs()));
    // A record from before origins were kept was made for the origin then in use.
    if (session_ && session_->origin.empty()) session_->origin = baseUrl_;
    if (session_ && session_->origin != baseUrl_) {
      // Issued by another server than the one in use: never sent here; sign in again.
      note("stored session belongs to " + session_->origin + ", not " + baseUrl_ + "; dropped");
      session_.reset();
      service::clearSession(parts_.store, parts_.secrets);
    }
    if (session_) sessionRecord_ = session_->record();
  } catch (const std::exception& error) {
    note(std::string("session unreadable: ") + error.what());
  }
  try {
    deviceId_ = service::getDeviceId(parts_.store);
  } catch (const std::exception& error) {
    note(std::string("device id unavailable: ") + error.what());
  }
}

void ServiceLink::start() {
  if (started_) return;
  started_ = true;
  liveStatusSubscription_ =
      poller_->subscribe([this](const service::LiveInputStatus& status) { onLiveStatus(status); });
  liveEventSubscription_ = poller_->onEvent([this](const Json& event) { feedPolledEvent(event); });
  poller_->setGapListener([this](const service::InputGap& gap) { onInputGap(gap); });
  // A failed job counts as an error of the live session under way.
  failureCounting_ = parts_.engine.engine().onError([this](const engine::ActionHistoryEntry&) {
    try {
      parts_.sessions.recordLiveError();
    } catch (const std::exception& error) {
      note(std::string("live session error not counted: ") + error.what());
    }
  });
  sync_->restart();
  polledWidgetToken_ = widgetToken();
  capture_->followAccount();
  capture_->restartStatusPoll();
  capture_->restartAutoStart();
}

void ServiceLink::stop() {
  if (stopped_) return;
  stopped_ = true;
  syncRestartTimer_.cancel();
  if (liveStatusSubscription_) liveStatusSubscription_();
  if (liveEventSubscription_) liveEventSubscription_();
  if (failureCounting_) failureCounting_();
  liveStatusSubscription_ = nullptr;
  liveEventSubscription_ = nullptr;
  failureCounting_ = nullptr;
  if (poller_) poller_->setGapListener({});
  if (poller_) poller_->stop(false);
  if (sync_) sync_->stop();
}

const Json& ServiceLink::serverLiveSessions() const {
  static const Json kNone = Json::array();
  if (!syncDocument_) return kNone;
  const Json* list = common::field(*syncDocument_, "serverLiveSessions");
  return list && list->is_array() ? *list : kNone;
}

// ---------------------------------------------------------------------------------------------
// Account actions

void ServiceLink::signIn(std::string email, std::string password, std::function<void()> done) {
  if (!started_ || stopped_ || busy() || email.empty() || password.empty()) return;
  busy_ = true;
  parts_.shell.setErrorNotice("");
  std::weak_ptr<int> alive = alive_;
  client_->signIn(
      baseUrl_, email, password,
      [this, alive, origin = baseUrl_,
       done = std::move(done)](service::ServiceResult<service::ServerSession> result) {
        if (alive.expired() || stopped_) return;
        // The server changed while the sign-in ran: that session belongs to the old one.
        if (origin != baseUrl_) {
          busy_ = false;
          changed();
          return;
        }
        if (!result.ok() || !result.value) {
          busy_ = false;
          showError(parts_.shell, result.error, kSignInFallback, "message.signInFailed");
          return;
        }
        try {
          service::saveSession(parts_.store, parts_.secrets, *result.value);
        } catch (const std::exception& error) {
          // Not persisted means not signed in: a restart would lose the session silently.
          busy_ = false;
          parts_.shell.setErrorNotice(error.what());
          return;
        }
        session_ = std::move(*result.value);
        sessionRecord_ = session_->record();
        engine::writeLogQuietly(
            parts_.logs, "info", "auth",
            "Desktop signed in as " + common::textField(session_->user, "email") + ".");
        std::string name = i18n::isolate(common::textField(session_->user, "creatorName"));
        parts_.shell.setStatusMessage(i18n::LocalText("message.connected", {{"name", name}}));
        if (done) done();
        restartSyncSoon();
        capture_->followAccount();
        capture_->restartAutoStart();
        client_->fetchDesktopSync(
            baseUrl_, *session_,
            [this, alive, origin = baseUrl_,
             token = session_->token](service::ServiceResult<Json> reply) {
              if (alive.expired() || stopped_) return;
              if (!session_ || session_->token != token || origin != baseUrl_) {
                // Signed out or switched servers meanwhile: the document is not applied.
                busy_ = false;
                changed();
                return;
              }
              if (reply.ok() && reply.value) {
                applySyncDocument(*reply.value);
              } else {
                // Still signed in, with the connected message.
                showError(parts_.shell, reply.error, kSyncFallback, "message.syncFailed");
              }
              busy_ = false;
              changed();
            });
        changed();
      });
  changed();
}

void ServiceLink::dropSession() {
  try {
    service::clearSession(parts_.store, parts_.secrets);
  } catch (const std::exception& error) {
    note(std::string("stored session not cleared: ") + error.what());
  }
  session_.reset();
  sessionRecord_ = nullptr;
  syncDocument_.reset();
  if (documentChanged_) documentChanged_();
}

void ServiceLink::signOut() {
  if (!started_ || stopped_) return;
  dropSession();
  engine::writeLogQuietly(parts_.logs, "info", "auth", "Desktop signed out.");
  parts_.shell.setStatusMessage(i18n::LocalText("message.signedOut"));
  restartSyncSoon();
  // The live token field still holds the last synced token, so the capture poll may go on.
  widgetTokenMaybeChanged();
  capture_->restartAutoStart();
  changed();
}

void ServiceLink::syncNow() {
  if (!started_ || stopped_ || !session_ || busy()) return;
  sync_->syncNow();
}

void ServiceLink::uploadNow() {
  if (!started_ || stopped_) return;
  std::weak_ptr<int> alive = alive_;
  sync_->uploadPending([this, alive](std::optional<std::string> failure) {
    if (alive.expired() || stopped_) return;
    // The button reports nothing itself; the failure goes where unhandled failures go.
    if (failure) parts_.logs.reportUnhandledFailure(*failure);
  });
}

bool ServiceLink::proposeOrigin(std::string origin) {
  std::string proposed = service::normalizeServiceOrigin(origin, service::ServiceSettings{});
  if (proposed == baseUrl_) {
    pendingOrigin_.reset();
    setOrigin(std::move(proposed));
    return false;
  }
  pendingOrigin_ = std::move(proposed);
  changed();
  return true;
}

void ServiceLink::keepOrigin() {
  if (!pendingOrigin_) return;
  std::string refused = std::move(*pendingOrigin_);
  pendingOrigin_.reset();
  engine::writeLogQuietly(parts_.logs, "info", "settings",
                          "Server change from a settings backup declined; kept " + baseUrl_ + ".",
                          Json{{"declined", refused}});
  parts_.shell.setStatusMessage(
      i18n::LocalText("message.originKept", {{"origin", i18n::isolate(baseUrl_)}}));
  changed();
}

void ServiceLink::confirmOrigin() {
  if (!pendingOrigin_ || !started_ || stopped_) return;
  std::string origin = std::move(*pendingOrigin_);
  pendingOrigin_.reset();
  std::string previous = baseUrl_;
  // Everything the old server gave stays with it: the session, its sync document and the widget
  // token (synced or typed), and the live input polling it.
  if (poller_ && liveInput_.running) stopLiveInput();
  liveToken_.clear();
  busy_ = false;
  dropSession();
  setOrigin(origin);
  engine::writeLogQuietly(parts_.logs, "info", "auth",
                          "Desktop signed out: the server changed to " + baseUrl_ + ".",
                          Json{{"previous", previous}});
  parts_.shell.setStatusMessage(
      i18n::LocalText("message.originChanged", {{"origin", i18n::isolate(baseUrl_)}}));
  restartSyncSoon();
  widgetTokenMaybeChanged();
  capture_->restartAutoStart();
  changed();
}

void ServiceLink::logsWritten() {
  if (started_ && !stopped_) sync_->logsWritten();
}

void ServiceLink::setOrigin(std::string origin) {
  service::saveServiceOrigin(parts_.store, origin, service::ServiceSettings{});
  // Used as given for this run, even a retired origin: only the next start replaces that.
  std::string stored = service::normalizeServiceOrigin(origin, service::ServiceSettings{});
  if (stored == baseUrl_) return;
  baseUrl_ = std::move(stored);
  restartSyncSoon();
  changed();
}

void ServiceLink::refreshSessionFromSync(const Json& document) {
  // An absent expiry is "no known expiry" on both sides, so an unchanged account rewrites nothing.
  if (!session_ || !service::refreshSessionFromDocument(*session_, document)) return;
  try {
    service::saveSession(parts_.store, parts_.secrets, *session_);
  } catch (const std::exception& error) {
    note(std::string("refreshed session not stored: ") + error.what());
  }
  sessionRecord_ = session_->record();
  restartSyncSoon();
  changed();
}

// ---------------------------------------------------------------------------------------------
// What the service features read and write

std::string ServiceLink::statusMessage() const {
  return parts_.shell.statusMessage();
}

std::string ServiceLink::translate(std::string_view key) const {
  return parts_.translator.translate(key);
}

std::string ServiceLink::widgetToken() const {
  if (syncDocument_) {
    const Json* delivery = common::field(*syncDocument_, "delivery");
    std::string token = delivery ? common::textField(*delivery, "overlayToken") : std::string();
    if (!token.empty()) return token;
  }
  return liveToken_;
}

Json ServiceLink::runtimeSummary() const {
  return summarySource_ ? summarySource_() : Json::object();
}

Json ServiceLink::liveInputSummary() const {
  return Json{{"running", liveInput_.running},
              {"connection", liveInput_.connection},
              {"events", liveInput_.eventsReceived},
              {"reconnects", liveInput_.reconnects}};
}

void ServiceLink::setSyncState(std::string syncState) {
  if (syncState == syncState_) return;
  syncState_ = std::move(syncState);
  // The heartbeat reports how the last cycle ended, never the cycle under way.
  if (syncState_ != "syncing") summarySyncState_ = syncState_;
  changed();
}

void ServiceLink::setStatusMessage(std::string text) {
  parts_.shell.setStatusMessage(std::move(text));
}

void ServiceLink::setStatusKey(std::string_view key) {
  parts_.shell.setStatusMessage(i18n::LocalText(std::string(key)));
}

void ServiceLink::setRuntimeStatus(std::string status) {
  if (status == status_) return;
  status_ = std::move(status);
  restartSyncSoon();
  changed();
}

void ServiceLink::setErrorNotice(std::string text) {
  parts_.shell.setErrorNotice(std::move(text));
}

void ServiceLink::setBusy(bool busy) {
  busy_ = busy;
  changed();
}

void ServiceLink::setSettingsSaving(bool saving) {
  settingsSaving_ = saving;
  changed();
}

void ServiceLink::applySyncDocument(const Json& document) {
  bool first = !syncDocument_;
  syncDocument_ = document;
  refreshSessionFromSync(document);
  // Only a document that carries a rule set replaces the local one: a document without `actions`
  // (or with a value that is no rule set) keeps the rules the creator has, rather than wiping them
  // until the next good sync. An empty rule set that is sent still empties them.
  const Json* actions = common::field(document, "actions");
  if (actions != nullptr && actions->is_object()) {
    parts_.engine.rules().applyActionsConfig(*actions);
  } else if (actions != nullptr && !actions->is_null()) {
    note("sync document's actions are not a rule set; the current rules stay");
  }
  const Json* delivery = common::field(document, "delivery");
  liveToken_ = delivery ? common::textField(*delivery, "overlayToken") : std::string();
  if (documentChanged_) documentChanged_();
  // The capture username follows the document's handle before a new token can start a capture.
  bool renamed = capture_->followAccount();
  widgetTokenMaybeChanged();
  // The first document of a session is what the automatic start waits for.
  if ((first || renamed) && started_ && !stopped_) capture_->restartAutoStart();
  changed();
}

void ServiceLink::setLocalActionsPaused(bool paused) {
  parts_.engine.rules().setPaused(paused);
  changed();
}

void ServiceLink::refreshRecordLists() {
  // The log store and the archive tell their listeners themselves.
}

void ServiceLink::setLiveToken(std::string token) {
  if (token == liveToken_) return;
  liveToken_ = std::move(token);
  widgetTokenMaybeChanged();
  changed();
}

void ServiceLink::widgetTokenMaybeChanged() {
  std::string token = widgetToken();
  if (token == polledWidgetToken_) return;
  polledWidgetToken_ = std::move(token);
  if (!started_ || stopped_) return;
  capture_->restartStatusPoll();
  capture_->restartAutoStart();
}

void ServiceLink::restartSyncSoon() {
  if (!started_ || stopped_ || syncRestartTimer_.pending()) return;
  // After the current core task, so that a change made inside one of the loop's own replies never
  // re-enters it, and several changes in one task give one restart.
  syncRestartTimer_ = parts_.scheduler.callAfter(0, [this] {
    syncRestartTimer_ = runtime::Timer();
    if (!stopped_) sync_->restart();
  });
}

// ---------------------------------------------------------------------------------------------
// Live input

void ServiceLink::startLiveInput() {
  if (!started_ || stopped_) return;
  std::string token = widgetToken();
  if (token.empty()) {
    parts_.shell.setStatusMessage(i18n::LocalText("token.required"));
    engine::writeLogQuietly(parts_.logs, "warning", "live-input",
                            "Live input blocked because no widget token is synced.");
    return;
  }
  // A live that goes on in its record after a restart is taken up after the newest event that
  // record holds, so what the service sent meanwhile is still delivered.
  std::optional<double> resumeAfter;
  try {
    resumeAfter = records::lastActivityIdOf(parts_.sessions.startLiveSession(token));
  } catch (const std::exception& error) {
    // The input still runs; only the archive misses this session.
    note(std::string("live session not started: ") + error.what());
  }
  engine::writeLogQuietly(parts_.logs, "info", "live-input", "Live input started.",
                          Json{{"token", service::tokenPrefix(token)}});
  poller_->start(baseUrl_, token, resumeAfter);
  setRuntimeStatus("running");
}

void ServiceLink::stopLiveInput() {
  if (!started_ || stopped_) return;
  poller_->stop(true);
  try {
    parts_.sessions.endLiveSession();
  } catch (const std::exception& error) {
    note(std::string("live session not ended: ") + error.what());
  }
  engine::writeLogQuietly(parts_.logs, "info", "live-input", "Live input stopped.");
  setRuntimeStatus("ready");
}

void ServiceLink::onLiveStatus(const service::LiveInputStatus& status) {
  bool moved = status.error != liveInput_.error || status.reconnects != liveInput_.reconnects;
  liveInput_ = status;
  // One report per distinct text: a streak of the same failure is one line, one count.
  if (moved && !status.error.empty() && status.error != lastReportedLiveError_) {
    lastReportedLiveError_ = status.error;
    try {
      parts_.sessions.recordLiveError();
    } catch (const std::exception& error) {
      note(std::string("live error not counted: ") + error.what());
    }
    Json meta = Json{{"reconnects", status.reconnects}};
    // What the service really answered stays in the log, never in the creator's status line.
    if (!status.errorDetail.empty()) meta["detail"] = status.errorDetail;
    engine::writeLogQuietly(parts_.logs, "warning", "live-input", status.error, std::move(meta));
  }
  changed();
}

void ServiceLink::onInputGap(const service::InputGap& gap) {
  try {
    parts_.sessions.recordInputGap(gap.from, gap.to, gap.missed);
  } catch (const std::exception& error) {
    note(std::string("input gap not recorded: ") + error.what());
  }
  Json meta = Json{{"from", common::formatIsoUtc(gap.from)}, {"to", common::formatIsoUtc(gap.to)}};
  if (gap.missed >= 0) meta["missed"] = gap.missed;
  engine::writeLogQuietly(parts_.logs, "warning", "live-input",
                          gap.missed >= 0
                              ? "Live events were skipped after a restart."
                              : "Live input was interrupted; events may have been missed.",
                          std::move(meta));
}

void ServiceLink::feedPolledEvent(const Json& event) {
  std::size_t count = parts_.engine.feed().feedLiveEvent(event);
  // A failure here fails the poll that delivered the event, as the poller reports it.
  const service::LiveSnapshotPoller::Delivery& delivery = poller_->delivery();
  parts_.sessions.recordLiveEvent(static_cast<int>(count), &event, delivery.activityId,
                                  delivery.late);
  engine::logFedEvent(parts_.logs, engine::FeedOrigin::kLive, event, count);
}

}  // namespace kavro::shell::app
