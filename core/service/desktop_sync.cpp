/*
 * Keeps a signed-in desktop in step with its service through chains of asynchronous calls: status
 * post, upload of pending records, fetch of the sync document and, in the timed cycle, remote
 * commands. Each step starts from the previous step's reply, and a failure before the commands
 * ends the chain as "offline". Replies first test a weak pointer to alive_, so one that arrives
 * after destruction touches nothing. inProgress_ keeps timed cycles from overlapping; the manual
 * sync runs the same first three steps under the host's busy flag. Between cycles, log writes can
 * start an upload of their own through a posted check.
 */
#include "core/service/desktop_sync.hpp"

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/service/cloud_capture.hpp"

namespace kavro::service {
namespace {

// The fallback covers both a missing error and an error with an empty message, so a failure is not
// reported as blank text.
std::string errorText(const std::optional<ServiceError>& error, const char* fallback) {
  return (error && !error->message.empty()) ? error->message : fallback;
}

// What the transfer or the parser said behind a plain error sentence, as log meta.
std::optional<Json> detailMeta(const std::optional<ServiceError>& error) {
  if (!error || error->detail.empty()) return std::nullopt;
  return Json{{"detail", error->detail}};
}

// Whether the service's answer to an upload says it took the records. The service always answers
// a stored upload with `ok` true and the numbers of records it took; an answer without `ok` true
// (an empty object from a proxy or a half-deployed service), or one that counts fewer records
// than were sent, took nothing that may be marked, so the records stay pending.
bool uploadTaken(const Json& answer, const Json& logs, const Json& sessions) {
  // `ok` must be a real boolean: the number 1 or the string "true" counts as a refusal.
  const Json* ok = common::field(answer, "ok");
  if (ok == nullptr || !ok->is_boolean() || !ok->get<bool>()) return false;
  for (const auto& [key, sent] : {std::pair<const char*, const Json*>{"logs", &logs},
                                  std::pair<const char*, const Json*>{"sessions", &sessions}}) {
    // Only a smaller number refuses the upload; a count that is missing or not a number is passed
    // over. With 50 logs sent, "logs": 49 is refused, while "logs": 50 or no "logs" at all is
    // accepted.
    const Json* count = common::field(answer, key);
    if (count != nullptr && count->is_number() &&
        count->get<double>() < static_cast<double>(sent->size())) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> idsOf(const Json& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(common::textField(record, "id"));
  return ids;
}

}  // namespace

// A token of 40 characters gives its first 12; one of 5 comes back whole.
std::string tokenPrefix(std::string_view token) {
  return std::string(token.substr(0, std::min<std::size_t>(12, token.size())));
}

DesktopSync::DesktopSync(runtime::Scheduler& scheduler, ServiceHost& host, ServiceClient& client,
                         records::LogStore& logs, records::LiveSessionStore& sessions)
    : scheduler_(scheduler), host_(host), client_(client), logs_(logs), sessions_(sessions) {}

// False when signed out, after a sign-in with another token, or when the origin changed. Of the
// session only the token is compared, so a change to its other data does not discard a reply.
bool DesktopSync::stillCurrent(const std::string& origin, const ServerSession& session) const {
  const ServerSession* now = host_.session();
  return now != nullptr && now->token == session.token && host_.serviceOrigin() == origin;
}

DesktopSync::~DesktopSync() {
  *alive_ = false;
}

void DesktopSync::restart() {
  // Cancelled first, so repeated calls leave one timer chain, not several side by side.
  timer_.cancel();
  if (host_.session() == nullptr) {
    stop();
    return;
  }
  // Does nothing when a cycle is already under way; the timer is still set anew and counts from
  // this moment.
  runSyncCycle();
  scheduleNext();
}

// Only the timer is cancelled: requests already sent still get their replies handled.
void DesktopSync::stop() {
  timer_.cancel();
  host_.setSyncState("offline");
}

// A one-shot timer that sets itself again after starting a cycle. The interval therefore runs from
// start to start, and a tick that falls into a cycle still waiting for replies is skipped by
// inProgress_.
void DesktopSync::scheduleNext() {
  timer_ = scheduler_.callAfter(kIntervalMs, [this] {
    runSyncCycle();
    scheduleNext();
  });
}

void DesktopSync::runSyncCycle() {
  if (inProgress_) return;
  const ServerSession* session = host_.session();
  if (session == nullptr) return;
  // From here every ending has to reset this flag, or no later cycle could start: fail, finish and
  // the branch for a changed account each do so.
  inProgress_ = true;
  // The heartbeat carries the summary from before this cycle, never "syncing".
  Json summary = host_.runtimeSummary();
  host_.setSyncState("syncing");
  std::string origin = host_.serviceOrigin();
  // A copy, because the replies arrive later and the host may hold another session by then. The
  // fetches below use this copy, and stillCurrent compares against it.
  ServerSession signedIn = *session;
  std::weak_ptr<bool> alive = alive_;

  // Logs a warning but shows no error notice, unlike the manual sync; the timer brings the next
  // attempt.
  auto fail = [this, alive](std::string text, std::optional<Json> meta = std::nullopt) {
    if (alive.expired()) return;
    host_.setSyncState("offline");
    logs_.writeLog("warning", "sync", text, std::move(meta));
    host_.refreshRecordLists();
    inProgress_ = false;
  };
  auto finish = [this, alive] {
    if (alive.expired()) return;
    clearNotice();
    host_.setSyncState("online");
    inProgress_ = false;
  };

  client_.postRuntimeStatus(
      origin, signedIn, host_.runtimeStatus(), host_.statusMessage(), summary,
      [=, this](ServiceResult<Json> status) {
        if (alive.expired()) return;
        if (!status.ok()) {
          return fail(errorText(status.error, "Desktop sync failed."), detailMeta(status.error));
        }
        // If nobody is signed in by now, the upload reports no error and the chain goes on to the
        // fetch, whose document stillCurrent then turns away.
        uploadAllPending([=, this](std::optional<std::string> uploadError) {
          if (alive.expired()) return;
          if (uploadError) return fail(*uploadError);
          client_.fetchDesktopSync(origin, signedIn, [=, this](ServiceResult<Json> sync) {
            if (alive.expired()) return;
            if (!sync.ok()) {
              return fail(errorText(sync.error, "Desktop sync failed."), detailMeta(sync.error));
            }
            // The account or the server changed while the cycle ran: its document is not ours.
            if (!stillCurrent(origin, signedIn)) {
              // Reset by hand, since neither fail nor finish runs on this path.
              inProgress_ = false;
              return;
            }
            host_.applySyncDocument(*sync.value);
            client_.fetchDesktopCommands(origin, signedIn, [=, this](ServiceResult<Json> commands) {
              if (alive.expired()) return;
              if (!commands.ok()) {
                // Unreadable commands do not fail the cycle: the document is already applied, so
                // this leaves a warning and ends "online".
                logs_.writeLog("warning", "desktop-control",
                               errorText(commands.error, "Could not read desktop commands."),
                               detailMeta(commands.error));
                return finish();
              }
              // Shared ownership keeps the list alive, without copying it, until the last command
              // has answered.
              runCommands(std::make_shared<Json>(std::move(*commands.value)), 0, finish);
            });
          });
        });
      });
}

// Handles one command per call and posts the next index once that command has answered. Two
// commands run as index 0 and 1, then index 2 flushes the held log lines and calls `done`; an
// empty list gets there at once.
void DesktopSync::runCommands(std::shared_ptr<Json> commands, std::size_t index,
                              std::function<void()> done) {
  if (index >= commands->size()) {
    flushCommandLogs();
    return done();
  }
  batchingLogs_ = true;
  std::weak_ptr<bool> alive = alive_;
  applyDesktopCommand((*commands)[index], [this, alive, commands, index, done] {
    if (alive.expired()) return;
    // Never called from here: commands that finish at once would nest one frame per command,
    // and between two commands the engine and the views get their turn.
    scheduler_.post([this, alive, commands, index, done] {
      // Tested again because the object may have gone between the post and this turn.
      if (!alive.expired()) runCommands(commands, index + 1, done);
    });
  });
}

// Outside a command list, a line goes straight to the journal and the views are refreshed for it
// alone.
void DesktopSync::writeCommandLog(std::string_view level, std::string message, Json meta) {
  if (!batchingLogs_) {
    logs_.writeLog(level, "desktop-control", message, std::move(meta));
    host_.refreshRecordLists();
    return;
  }
  commandLogs_.push_back(PendingLog{std::string(level), std::move(message), std::move(meta)});
}

void DesktopSync::flushCommandLogs() {
  // Switched off before writing, so a command line logged from now on is not held back with no
  // flush to follow.
  batchingLogs_ = false;
  std::vector<PendingLog> lines = std::move(commandLogs_);
  // A moved-from vector has no guaranteed content; clearing makes sure the next list starts empty.
  commandLogs_.clear();
  if (lines.empty()) return;
  // The journal keeps its newest records only: lines older than that would be cut again by
  // the very next write, so they are not written at all.
  std::size_t first = lines.size() > records::kLogCap ? lines.size() - records::kLogCap : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    logs_.writeLog(lines[i].level, "desktop-control", lines[i].message, std::move(lines[i].meta));
  }
  host_.refreshRecordLists();
}

// Fetches no commands and leaves inProgress_ alone. Once busy is set, each ending has to release
// it: failure, changed account and success.
void DesktopSync::syncNow() {
  const ServerSession* session = host_.session();
  if (session == nullptr) return;
  host_.setBusy(true);
  host_.setErrorNotice("");
  std::string origin = host_.serviceOrigin();
  ServerSession signedIn = *session;
  std::weak_ptr<bool> alive = alive_;
  auto fail = [this, alive](std::string text, std::optional<Json> meta = std::nullopt) {
    if (alive.expired()) return;
    host_.setErrorNotice(text);
    // Marks the notice as a sync failure, which lets a later successful cycle remove it through
    // clearNotice.
    noticeShown_ = true;
    host_.setSyncState("offline");
    logs_.writeLog("error", "sync", text, std::move(meta));
    host_.refreshRecordLists();
    host_.setBusy(false);
  };
  client_.postRuntimeStatus(
      origin, signedIn, host_.runtimeStatus(), host_.statusMessage(), host_.runtimeSummary(),
      [=, this](ServiceResult<Json> status) {
        if (alive.expired()) return;
        if (!status.ok())
          return fail(errorText(status.error, "Could not sync."), detailMeta(status.error));
        uploadAllPending([=, this](std::optional<std::string> uploadError) {
          if (alive.expired()) return;
          if (uploadError) return fail(*uploadError);
          client_.fetchDesktopSync(origin, signedIn, [=, this](ServiceResult<Json> sync) {
            if (alive.expired()) return;
            if (!sync.ok())
              return fail(errorText(sync.error, "Could not sync."), detailMeta(sync.error));
            if (!stillCurrent(origin, signedIn)) {
              host_.setBusy(false);
              return;
            }
            host_.applySyncDocument(*sync.value);
            clearNotice();
            host_.setStatusKey("message.synced");
            host_.setSyncState("online");
            host_.setBusy(false);
          });
        });
      });
}

void DesktopSync::clearNotice() {
  // The service answers again: a failure it caused is no longer so.
  if (!noticeShown_) return;
  noticeShown_ = false;
  host_.setErrorNotice("");
}

// Sends one batch. Being signed out or having nothing pending counts as success, and `done` then
// runs before this call returns, so callers must be ready for that.
void DesktopSync::uploadPending(std::function<void(std::optional<std::string>)> done) {
  const ServerSession* session = host_.session();
  if (session == nullptr) return done(std::nullopt);
  Json logs = logs_.pendingLogs(records::kPendingLogBatch);
  Json sessions = sessions_.pendingLiveSessions(records::kPendingSessionBatch);
  if (logs.empty() && sessions.empty()) return done(std::nullopt);
  std::weak_ptr<bool> alive = alive_;
  client_.uploadDesktopLogs(
      host_.serviceOrigin(), *session, logs, sessions,
      [this, alive, logs, sessions, done](ServiceResult<Json> result) {
        if (alive.expired()) return;
        if (!result.ok()) return done(errorText(result.error, "Could not upload desktop logs."));
        if (!uploadTaken(*result.value, logs, sessions)) {
          return done(std::string("Could not upload desktop logs."));
        }
        // Marks just the records in the captured copies: lines written while the request ran were
        // not sent and stay pending.
        logs_.markLogsUploaded(idsOf(logs));
        sessions_.markLiveSessionsUploaded(sessions);
        host_.refreshRecordLists();
        done(std::nullopt);
      });
}

void DesktopSync::uploadAllPending(std::function<void(std::optional<std::string>)> done) {
  uploadRounds(0, std::move(done));
}

// `full` is worked out before sending, by asking for one record more than a batch. Were the batch
// 100 lines, 250 pending would go out as 100, 100 and 50, and exactly 100 would take a single
// round.
void DesktopSync::uploadRounds(std::size_t round,
                               std::function<void(std::optional<std::string>)> done) {
  // Whether the batch about to go out is a full one: only then can more be waiting behind it.
  bool full = logs_.pendingCount(records::kPendingLogBatch + 1) > records::kPendingLogBatch ||
              sessions_.pendingLiveSessions(records::kPendingSessionBatch + 1).size() >
                  records::kPendingSessionBatch;
  std::weak_ptr<bool> alive = alive_;
  uploadPending([this, alive, round, full, done](std::optional<std::string> error) {
    if (alive.expired()) return;
    // Rounds count from 0, so a limit of 8 allows rounds 0 to 7. Stopping at the limit or on
    // sign-out is no error; records left over wait for a later upload.
    if (error || !full || round + 1 >= kMaxUploadRounds || host_.session() == nullptr) {
      return done(std::move(error));
    }
    uploadRounds(round + 1, done);
  });
}

// However many lines one turn writes, they share one posted check. The flag drops before the check
// runs, so later lines can ask for another.
void DesktopSync::logsWritten() {
  if (pressureCheckPosted_) return;
  pressureCheckPosted_ = true;
  // After the writer's turn: the check reads the journal, and an upload must not run inside a
  // write of it.
  std::weak_ptr<bool> alive = alive_;
  scheduler_.post([this, alive] {
    if (alive.expired()) return;
    pressureCheckPosted_ = false;
    uploadUnderPressure();
  });
}

void DesktopSync::uploadUnderPressure() {
  // A running cycle does its own upload, so none is started beside it.
  if (pressureUpload_ || inProgress_ || host_.session() == nullptr) return;
  // Zero means no such upload was made yet, so the first is not held back. After that, 1999 ms
  // since the last start is too soon and 2000 ms is enough.
  if (lastPressureUploadMs_ != 0 && scheduler_.nowMs() - lastPressureUploadMs_ < kPressureGapMs) {
    return;
  }
  // 149 pending lines wait for the cycle; 150 start the upload.
  if (logs_.pendingCount(kPressureLines) < kPressureLines) return;
  pressureUpload_ = true;
  lastPressureUploadMs_ = scheduler_.nowMs();
  std::weak_ptr<bool> alive = alive_;
  // A failure is left to the next cycle, which reports it: logging it here would write the very
  // lines that start the next upload.
  uploadAllPending([this, alive](const std::optional<std::string>&) {
    if (!alive.expired()) pressureUpload_ = false;
  });
}

void DesktopSync::commandApplied(const Json& command, const std::string& name,
                                 std::function<void()> done) {
  // The id goes into the log as the service sent it, whatever its JSON type, or as null when
  // absent.
  const Json* id = common::field(command, "id");
  writeCommandLog("info", "Admin command " + name + " applied.",
                  Json{{"commandId", id ? *id : Json()}});
  done();
}

void DesktopSync::commandFailed(const Json& command, const std::string& name,
                                const std::string& text, std::function<void()> done) {
  std::string message = text.empty() ? "Admin command " + name + " failed." : text;
  // Matches regardless of case, so a failed "startCapture" or "stopCapture" also shows its message
  // on the capture feature.
  if (common::toLower(name).find("capture") != std::string::npos && capture_ != nullptr) {
    capture_->setCaptureError(message);
  }
  const Json* id = common::field(command, "id");
  writeCommandLog("error", message, Json{{"commandId", id ? *id : Json()}, {"command", name}});
  // A failed command calls `done` like an applied one, so the rest of the list still runs.
  done();
}

// Each path has to end in `applied` or `failed`, exactly once: runCommands waits for `done`, and
// without it the list and its cycle would never finish. An entry that is not an object is treated
// as an empty one.
void DesktopSync::applyDesktopCommand(const Json& commandIn, std::function<void()> done) {
  Json command = commandIn.is_object() ? commandIn : Json::object();
  std::string name = common::textField(command, "command");
  const Json* payloadField = common::field(command, "payload");
  Json payload = (payloadField && payloadField->is_object()) ? *payloadField : Json::object();
  std::weak_ptr<bool> alive = alive_;
  auto applied = [this, alive, command, name, done] {
    if (!alive.expired()) commandApplied(command, name, done);
  };
  auto failed = [this, alive, command, name, done](const std::string& text) {
    if (!alive.expired()) commandFailed(command, name, text, done);
  };

  if (name == "sync") {
    const ServerSession* session = host_.session();
    if (session == nullptr) return failed(host_.translate("token.required"));
    std::string origin = host_.serviceOrigin();
    client_.fetchDesktopSync(
        origin, *session,
        [this, alive, applied, failed, origin, signedIn = *session](ServiceResult<Json> sync) {
          if (alive.expired()) return;
          if (!sync.ok()) return failed(sync.error->message);
          // The document is left unapplied, yet the command counts as done so the list can go on.
          if (!stillCurrent(origin, signedIn)) return applied();
          host_.applySyncDocument(*sync.value);
          host_.setStatusKey("message.synced");
          applied();
        });
    return;
  }
  if (name == "pauseActions" || name == "resumeActions") {
    bool pause = name == "pauseActions";
    host_.setLocalActionsPaused(pause);
    host_.setStatusKey(pause ? "engine.paused" : "engine.armed");
    return applied();
  }
  if (name == "setStatus") {
    std::string status = common::textField(payload, "status");
    // Any other status is ignored without an error, and the message below is still handled.
    if (status == "idle" || status == "ready" || status == "running" || status == "error") {
      host_.setRuntimeStatus(status);
    }
    if (const Json* message = common::field(payload, "message"); message && message->is_string()) {
      std::string trimmed = common::trim(message->get<std::string>());
      // A blank message leaves the current one in place; a long one is cut to 240 UTF-16 units.
      if (!trimmed.empty()) host_.setStatusMessage(common::truncateUtf16(trimmed, 240));
    }
    return applied();
  }
  if (name == "stopCapture") {
    std::string token = host_.widgetToken();
    // With no widget token or no capture feature there is nothing to stop, which counts as
    // success.
    if (token.empty() || capture_ == nullptr) return applied();
    capture_->stopForCommand([applied, failed](std::optional<std::string> error) {
      if (error) return failed(*error);
      applied();
    });
    return;
  }
  if (name == "startCapture") {
    // The name comes from the payload, else from the capture feature; if that gives nothing, from
    // the account in the last sync document.
    std::string username = common::fieldSet(payload, "username")
                               ? common::textField(payload, "username")
                               : (capture_ ? capture_->username() : std::string());
    if (username.empty()) {
      if (const Json* document = host_.lastSyncDocument()) {
        if (const Json* setup = common::field(*document, "setup")) {
          if (const Json* account = common::field(*setup, "account")) {
            username = common::textField(*account, "tiktokHandle");
          }
        }
      }
    }
    // "@shop " becomes "shop": one leading @ goes first, then the outer blanks.
    if (!username.empty() && username.front() == '@') username.erase(0, 1);
    username = common::trim(username);
    // Checked before the capture feature, so a missing token or name is reported even where no
    // capture is set; the token comes first when both are missing.
    if (host_.widgetToken().empty()) return failed(host_.translate("token.required"));
    if (username.empty()) return failed(host_.translate("capture.usernameRequired"));
    if (capture_ == nullptr) return applied();
    // The command ends when the capture answers, so the next one in the list does not start before
    // that.
    capture_->startForCommand(username, [applied, failed](std::optional<std::string> error) {
      if (error) return failed(*error);
      applied();
    });
    return;
  }
  // A name not handled above also ends here, so it cannot hold up the list.
  applied();
}

}  // namespace kavro::service
