/*
 * Keeps the app's view of the service's TikTok capture current and sends the user's start, stop,
 * live-test and reset calls. Calls go out through client_, and the replies update state_ or the
 * open-call sets and then call notify() so that listeners redraw. Two timers run beside them: a
 * status poll every 3 s and an automatic start check every 45 s, both dependent on a widget token.
 * A user's start, stop or refresh ends in endCall(), which clears the busy flag and runs the
 * automatic start check again. Every reply handler tests a weak pointer to alive_ before it
 * touches the object.
 */
#include "core/service/cloud_capture.hpp"

#include <cmath>

#include "core/common/text.hpp"
#include "core/common/value.hpp"

namespace kavro::service {
namespace {

// One leading "@" removed, then trimmed.
std::string bareName(std::string text) {
  // The "@" goes before the spaces do, so "@ anna" gives "anna", while " @anna" keeps its "@" and
  // gives "@anna".
  if (!text.empty() && text.front() == '@') text.erase(0, 1);
  return common::trim(text);
}

// The comparison form of the automatic start: surrounding spaces and one "@" removed.
std::string comparableName(const std::string& text) {
  // Trimming comes first here, so " @anna ", "@ anna" and "anna" all compare as "anna".
  std::string trimmed = common::trim(text);
  if (!trimmed.empty() && trimmed.front() == '@') trimmed.erase(0, 1);
  return common::trim(trimmed);
}

}  // namespace

std::string CaptureState::status() const {
  // A null or otherwise non-object session counts as idle, so callers can compare the status
  // without testing the session first.
  if (!session.is_object()) return "idle";
  std::string status = common::textField(session, "status");
  return status;
}

CloudCapture::CloudCapture(runtime::Scheduler& scheduler, ServiceHost& host, ServiceClient& client,
                           records::LogStore& logs, std::function<void()> changed,
                           std::function<void()> syncNow)
    : scheduler_(scheduler),
      host_(host),
      client_(client),
      logs_(logs),
      changed_(std::move(changed)),
      syncNow_(std::move(syncNow)) {}

CloudCapture::~CloudCapture() {
  *alive_ = false;
}

void CloudCapture::notify() {
  if (changed_) changed_();
}

// The given name may not stay: followAccount() replaces it when the account supplies a different
// one. The automatic start is checked last, so it sees the name that finally holds.
void CloudCapture::setUsername(std::string username) {
  state_.username = std::move(username);
  followAccount();
  notify();
  restartAutoStart();
}

void CloudCapture::setCaptureError(std::string text) {
  state_.error = std::move(text);
  notify();
}

// Serves both the user's button and autoStartCheck(). The checks for name and token come before
// busy is set, so a blocked start leaves no flag behind and makes no call.
void CloudCapture::startCloudCapture() {
  std::string username = bareName(state_.username);
  if (username.empty()) {
    state_.error = host_.translate("capture.usernameRequired");
    host_.setStatusMessage(state_.error);
    return notify();
  }
  std::string token = host_.widgetToken();
  if (token.empty()) {
    state_.error = host_.translate("token.required");
    host_.setStatusMessage(state_.error);
    logs_.writeLog("warning", "cloud-capture",
                   "TikTok cloud capture blocked because no widget token is synced.",
                   Json{{"username", username}});
    host_.refreshRecordLists();
    return notify();
  }
  // Busy is set and announced before the call goes out. autoStartCheck() returns while it is set,
  // so no automatic start overlaps this call.
  state_.busy = true;
  state_.error.clear();
  notify();
  const ServerSession* session = host_.session();
  std::weak_ptr<bool> alive = alive_;
  client_.startLiveCapture(host_.serviceOrigin(), token, username, session,
                           [this, alive, username, token](ServiceResult<Json> result) {
                             if (alive.expired()) return;
                             Json meta = {{"username", username}, {"token", tokenPrefix(token)}};
                             if (result.ok()) {
                               state_.session = *result.value;
                               // Stores the name that was sent, without its leading "@", even if
                               // the field changed while the call was out.
                               state_.username = username;
                               logs_.writeLog("info", "cloud-capture",
                                              "TikTok cloud capture started.", meta);
                               host_.refreshRecordLists();
                               host_.setStatusKey("capture.started");
                             } else {
                               // A refusal can carry a session of its own, which is then shown.
                               // Without one, the session known so far stays.
                               if (!result.error->session.is_null())
                                 state_.session = result.error->session;
                               reportFailure(*result.error, meta);
                             }
                             // Runs on success and failure alike; otherwise busy would stay set
                             // and hold off every later automatic start.
                             endCall();
                           });
}

// The service's own message wins; the translated general text stands in only when that message is
// empty.
std::string CloudCapture::failureText(const ServiceError& error) const {
  return error.message.empty() ? host_.translate("capture.failed") : error.message;
}

// The detailed text goes to state_.error and the log, while the status line gets the general key.
void CloudCapture::reportFailure(const ServiceError& error, const Json& meta) {
  state_.error = failureText(error);
  logs_.writeLog("error", "cloud-capture", state_.error, meta);
  host_.refreshRecordLists();
  host_.setStatusKey("capture.failed");
}

void CloudCapture::endCall() {
  // Busy has to be cleared before restartAutoStart(), whose check returns at once while a call is
  // marked as running.
  state_.busy = false;
  notify();
  restartAutoStart();
}

void CloudCapture::stopCloudCapture() {
  std::string token = host_.widgetToken();
  if (token.empty()) {
    state_.error = host_.translate("token.required");
    host_.setStatusMessage(state_.error);
    return notify();
  }
  // From here the stop follows the same path as a start: busy on, old error cleared, call sent,
  // endCall() in the reply.
  state_.busy = true;
  state_.error.clear();
  notify();
  std::weak_ptr<bool> alive = alive_;
  client_.stopLiveCapture(
      host_.serviceOrigin(), token, [this, alive, token](ServiceResult<Json> result) {
        if (alive.expired()) return;
        Json meta = {{"token", tokenPrefix(token)}};
        if (result.ok()) {
          state_.session = *result.value;
          logs_.writeLog("info", "cloud-capture", "TikTok cloud capture stopped.", meta);
          host_.refreshRecordLists();
          host_.setStatusKey("capture.stopped");
        } else {
          if (!result.error->session.is_null()) state_.session = result.error->session;
          reportFailure(*result.error, meta);
        }
        endCall();
      });
}

// Reads the status once, outside the poll. The old error stays visible until a read succeeds, and
// a failed read changes only the error, not the session.
void CloudCapture::refreshCloudCapture() {
  std::string token = host_.widgetToken();
  if (token.empty()) {
    // Without a token no status can be read, so the last session is dropped rather than shown as
    // if it were current.
    state_.session = Json();
    state_.error = host_.translate("token.required");
    return notify();
  }
  state_.busy = true;
  notify();
  std::weak_ptr<bool> alive = alive_;
  client_.readLiveCaptureStatus(host_.serviceOrigin(), token,
                                [this, alive](ServiceResult<Json> result) {
                                  if (alive.expired()) return;
                                  if (result.ok()) {
                                    state_.session = *result.value;
                                    state_.error.clear();
                                  } else {
                                    state_.error = failureText(*result.error);
                                  }
                                  endCall();
                                });
}

// Passes the name to the client as given. The callback gets nullopt on success and the service's
// message on failure, which leaves state_ untouched. It is not called once this object is gone.
void CloudCapture::startForCommand(const std::string& username,
                                   std::function<void(std::optional<std::string>)> done) {
  const ServerSession* session = host_.session();
  std::weak_ptr<bool> alive = alive_;
  client_.startLiveCapture(host_.serviceOrigin(), host_.widgetToken(), username, session,
                           [this, alive, username, done](ServiceResult<Json> result) {
                             if (alive.expired()) return;
                             if (!result.ok()) return done(result.error->message);
                             state_.session = *result.value;
                             state_.username = username;
                             state_.error.clear();
                             notify();
                             done(std::nullopt);
                           });
}

// Reports through the callback in the same way as startForCommand(): nullopt means stopped, a
// string means refused, even if that string is empty.
void CloudCapture::stopForCommand(std::function<void(std::optional<std::string>)> done) {
  std::weak_ptr<bool> alive = alive_;
  client_.stopLiveCapture(host_.serviceOrigin(), host_.widgetToken(),
                          [this, alive, done](ServiceResult<Json> result) {
                            if (alive.expired()) return;
                            if (!result.ok()) return done(result.error->message);
                            state_.session = *result.value;
                            state_.error.clear();
                            notify();
                            done(std::nullopt);
                          });
}

void CloudCapture::restartStatusPoll() {
  pollTimer_.cancel();
  // Raising the generation makes replies to earlier reads stale. A read sent under generation 4
  // that is answered under 5 fails the comparison in sendStatusRead() and its result is dropped.
  ++pollGeneration_;
  // With no token the timer stays cancelled, so polling rests until this method is called again
  // with a token present.
  if (host_.widgetToken().empty()) {
    state_.session = Json();
    state_.error.clear();
    return notify();
  }
  pollOnce();
}

void CloudCapture::pollOnce() {
  // The timer is set again whether or not a read was sent. If a read takes 7 s, the ticks at 3 s
  // and 6 s send nothing and the one at 9 s sends the next.
  if (!statusReadOpen_) sendStatusRead();
  pollTimer_ = scheduler_.callAfter(kPollMs, [this] { pollOnce(); });
}

void CloudCapture::sendStatusRead() {
  // The generation is copied at sending time, so the reply can tell whether the poll was restarted
  // meanwhile.
  std::uint64_t generation = pollGeneration_;
  std::weak_ptr<bool> alive = alive_;
  statusReadOpen_ = true;
  client_.readLiveCaptureStatus(host_.serviceOrigin(), host_.widgetToken(),
                                [this, alive, generation](ServiceResult<Json> result) {
                                  if (alive.expired()) return;
                                  // Cleared before the generation test, because a stale reply also
                                  // ends the open read. Left set, it would keep every later tick
                                  // from sending.
                                  statusReadOpen_ = false;
                                  if (generation != pollGeneration_) {
                                    // Asked for an origin or token that is no longer current: ask
                                    // again for the new one.
                                    if (!host_.widgetToken().empty() && pollTimer_.pending())
                                      sendStatusRead();
                                    return;
                                  }
                                  if (result.ok()) {
                                    state_.session = *result.value;
                                    // A good read also clears an error left by an earlier start or
                                    // stop.
                                    state_.error.clear();
                                  } else if (state_.status() == "connected") {
                                    // A failed read shows an error only while the session counts
                                    // as connected; in other states it passes silently. The
                                    // session itself is kept either way.
                                    state_.error = failureText(*result.error);
                                  }
                                  notify();
                                  // Every current reply, good or failed, leads to a start check,
                                  // so a dropped capture is noticed at the next poll instead of
                                  // after 45 s.
                                  restartAutoStart();
                                });
}

// Takes the handle from setup.account in the last sync document and falls back to the session's
// creatorName only if that is empty. With neither, the field is left alone. It starts nothing
// itself; setUsername() calls restartAutoStart() afterwards.
bool CloudCapture::followAccount() {
  std::string followed;
  if (const Json* document = host_.lastSyncDocument()) {
    if (const Json* setup = common::field(*document, "setup")) {
      if (const Json* account = common::field(*setup, "account")) {
        followed = common::textField(*account, "tiktokHandle");
      }
    }
  }
  if (followed.empty()) {
    if (const ServerSession* session = host_.session()) {
      followed = common::textField(session->user, "creatorName");
    }
  }
  followed = bareName(followed);
  // Both sides are compared without the leading "@", so "@anna" in the field and "anna" from the
  // account count as equal and cause no notification.
  if (!followed.empty() && followed != bareName(state_.username)) {
    // The last automatic attempt stays: a new name must not buy a second start within 45 s.
    state_.username = followed;
    notify();
    return true;
  }
  return false;
}

void CloudCapture::restartAutoStart() {
  // Cancelled before the conditions are tested, so losing the session, document, token or name
  // also ends the repeating check.
  autoTimer_.cancel();
  // Until the session's first sync document the handle is unknown and the field holds the
  // display name at best: starting then would capture the wrong account.
  if (host_.session() == nullptr || host_.lastSyncDocument() == nullptr ||
      host_.widgetToken().empty() || bareName(state_.username).empty()) {
    return;
  }
  autoStartCheck();
  autoTimer_ = scheduler_.callAfter(kAutoStartMs, [this] {
    // The timer has just fired, so its handle is emptied before restartAutoStart() cancels and
    // sets it anew.
    autoTimer_ = runtime::Timer();
    restartAutoStart();
  });
}

// Decides whether a start is due: not while a call is running, not when this name is already being
// captured, and not too soon after the last attempt.
void CloudCapture::autoStartCheck() {
  if (state_.busy) return;
  std::string status = state_.status();
  // A running capture only counts if it is for the same name. One for "anna" does not hold back a
  // start once the field says "ben".
  if ((status == "connected" || status == "connecting") && state_.session.is_object() &&
      comparableName(common::textField(state_.session, "username")) ==
          comparableName(state_.username)) {
    return;
  }
  common::EpochMs now = scheduler_.nowMs();
  // Zero means no attempt yet, so the first check passes. After an attempt at 100000 ms, a check
  // at 120000 returns (20000 is below 45000) and one at 145000 goes ahead.
  if (state_.lastAutoAttempt != 0 && now - state_.lastAutoAttempt < kAutoStartMs) return;
  // Stamped before the start, so a failed attempt counts too. Its endCall() leads back into this
  // check, which finds the fresh stamp and returns instead of starting again in a loop.
  state_.lastAutoAttempt = now;
  startCloudCapture();
}

void CloudCapture::sendCloudLiveTest(std::string_view kind, const SimulatorFields& simulator) {
  std::string token = host_.widgetToken();
  if (token.empty()) {
    host_.setStatusKey("token.required");
    logs_.writeLog("warning", "live-test",
                   "Cloud live test blocked because no widget token is synced.");
    host_.refreshRecordLists();
    return;
  }
  const std::string& user = simulator.username;
  double n = common::toNumber(simulator.coins, 0);
  // The negated test also catches NaN, which fails every comparison. Thus NaN, 0, 0.5 and -3 all
  // become 1, while 250 stays 250.
  if (!(n >= 1)) n = std::isnan(n) || n == 0 ? 1 : std::max(1.0, n);
  Json amount = common::numberJson(n);
  Json fields = Json::object();
  std::string sentKind(kind);
  if (kind == "gift") {
    fields = {{"command", "addGiftCoins"},
              {"username", user},
              {"displayName", user},
              {"giftName", simulator.giftName.empty() ? "Rose" : simulator.giftName},
              {"giftCoins", amount},
              {"amount", amount}};
  } else if (kind == "likes") {
    // The amount of likes comes from the same coins field as a gift's; a follow ignores that field
    // and counts 1.
    fields = {
        {"command", "addLikes"}, {"username", user}, {"displayName", user}, {"amount", amount}};
  } else if (kind == "follow") {
    fields = {
        {"command", "addFollowers"}, {"username", user}, {"displayName", user}, {"amount", 1}};
  } else {
    // Any kind other than the three above is treated as "reset", so it shares that button's slot
    // in liveTestsOpen_.
    sentKind = "reset";
    fields = {{"command", "resetMetric"}, {"metric", "all"}};
  }
  // insert() reports false when the kind is already in the set, meaning its call is still out. The
  // reply erases it and frees the button.
  if (!liveTestsOpen_.insert(sentKind).second) return;
  notify();
  std::weak_ptr<bool> alive = alive_;
  client_.sendLiveTestControl(
      host_.serviceOrigin(), token, fields,
      [this, alive, sentKind, token, user](ServiceResult<Json> result) {
        if (alive.expired()) return;
        // Erased before notify(), so a listener that asks liveTestOpen() sees the button free
        // again.
        liveTestsOpen_.erase(sentKind);
        notify();
        if (result.ok()) {
          logs_.writeLog("info", "live-test", "Cloud live test " + sentKind + " sent.",
                         Json{{"token", tokenPrefix(token)}, {"username", user}});
          host_.refreshRecordLists();
          host_.setStatusKey("liveTest.sent");
          // A sync is requested only when signed in and when a sync callback was supplied.
          if (host_.session() != nullptr && syncNow_) syncNow_();
        } else {
          std::string text = result.error->message.empty() ? host_.translate("liveTest.failed")
                                                           : result.error->message;
          logs_.writeLog("error", "live-test", text,
                         Json{{"token", tokenPrefix(token)}, {"kind", sentKind}});
          host_.refreshRecordLists();
          host_.setStatusMessage(text);
        }
      });
}

bool CloudCapture::liveTestOpen(std::string_view kind) const {
  return liveTestsOpen_.find(kind) != liveTestsOpen_.end();
}

bool CloudCapture::resetOpen(std::string_view metric) const {
  return resetsOpen_.find(metric) != resetsOpen_.end();
}

void CloudCapture::resetLiveData(std::string_view metricIn) {
  // Copied because the reply handler needs the name after this method has returned, when the
  // caller's view may no longer be valid.
  std::string metric(metricIn);
  std::string token = host_.widgetToken();
  if (token.empty()) {
    host_.setStatusKey("token.required");
    logs_.writeLog("warning", "supporters",
                   "Live " + metric + " metric reset blocked because no widget token is synced.");
    host_.refreshRecordLists();
    return;
  }
  // The guard is per metric: a reset of one does not block a reset of another, and a repeat for
  // the same metric is ignored until the reply.
  if (!resetsOpen_.insert(metric).second) return;
  notify();
  std::weak_ptr<bool> alive = alive_;
  client_.resetLiveMetric(
      host_.serviceOrigin(), token, metric,
      [this, alive, metric, token](ServiceResult<Json> result) {
        if (alive.expired()) return;
        resetsOpen_.erase(metric);
        notify();
        if (result.ok()) {
          logs_.writeLog("warning", "supporters", "Live " + metric + " metric reset from desktop.",
                         Json{{"token", common::maskToken(token)}});
          host_.refreshRecordLists();
          host_.setStatusKey("supporters.resetDone");
          if (host_.session() != nullptr && syncNow_) syncNow_();
        } else {
          // The log gets the service's message or a fixed text, while the status line shows the
          // general failure key.
          logs_.writeLog("error", "supporters",
                         result.error->message.empty() ? "Could not reset supporter data."
                                                       : result.error->message);
          host_.refreshRecordLists();
          host_.setStatusKey("supporters.resetFailed");
        }
      });
}

}  // namespace kavro::service
