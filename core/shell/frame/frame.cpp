/*
 * Builds the JSON that describes the window around a page: either the sign-in screen or the
 * signed-in frame with sidebar, top bar, header, tabs and stage dock. buildShell() is the entry
 * point and chooses between them by the service's signed-in state; the view helpers below it read
 * the service, the engine and the shared ShellState and return JSON. User input comes back through
 * the intents registered in addIntents(), which change that state, store the typed credentials or
 * call the service. Figures drawn from stored records are cached and handed down, while alerts are
 * read anew for each build.
 */
#include "core/shell/frame/frame.hpp"

#include <algorithm>
#include <utility>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

constexpr std::string_view kBrandName = "KAVRO";
// Upper limit on the log records copied into RecordFigures and so on the lines in the notification
// popover.
constexpr std::size_t kRecentLogCount = 5;
// notificationsView() spells out "99+" as text, so a change here needs the same change there.
constexpr std::size_t kCountDisplayLimit = 99;

// Used at the top level of the shell and again in the top bar, so the language can be switched on
// the sign-in screen too.
Json languageToggle(const i18n::Translator& t) {
  Json out = Json::object();
  out["label"] = t.translate("topbar.language");
  out["title"] = t.translate("title.interfaceLanguage");
  out["icon"] = "globe";
  out["intent"] = intentJson("toggleLocale");
  return out;
}

Json notificationEntry(std::string_view id, std::string_view tone, std::string title,
                       std::string detail) {
  Json out = Json::object();
  out["id"] = id;
  out["tone"] = tone;
  out["title"] = std::move(title);
  out["detail"] = std::move(detail);
  return out;
}

}  // namespace

// The two pending counts are taken over as given, so they survive even when logs is not an array.
RecordFigures recordFiguresFromLogs(const Json& logs, std::size_t pendingLogs,
                                    std::size_t pendingSessions) {
  RecordFigures figures;
  figures.pendingLogs = pendingLogs;
  figures.pendingSessions = pendingSessions;
  if (!logs.is_array()) return figures;
  for (const Json& record : logs) {
    // Errors and warnings are counted over the whole array, but only the first five records of any
    // level are kept, in the order given. With 8 records, 3 of them errors or warnings, the count
    // is 3 and recentLogs holds 5.
    std::string level = common::textField(record, "level");
    if (level == "error" || level == "warning") ++figures.errorsAndWarnings;
    if (figures.recentLogs.size() < kRecentLogCount) figures.recentLogs.push_back(record);
  }
  return figures;
}

// Pending logs count for at most 50 and pending sessions for at most 20, so a long upload backlog
// cannot swamp the number. With 3 errors or warnings, 120 pending logs, 25 sessions, an OBS error
// and 2 failed jobs the result is 3 + 50 + 20 + 1 + 2 = 76.
std::size_t notificationCount(const RecordFigures& records, const AlertFigures& alerts) {
  std::size_t count = records.errorsAndWarnings + std::min<std::size_t>(records.pendingLogs, 50) +
                      std::min<std::size_t>(records.pendingSessions, 20);
  if (alerts.liveInputError) ++count;
  if (alerts.obsError) ++count;
  return count + static_cast<std::size_t>(alerts.failedJobs);
}

// The name from the synced account setup wins over the one in the session record. An empty text
// counts as missing, and the translated default comes last, so the top bar has something to show
// before any sync.
std::string creatorDisplayName(const Json* syncDocument, const Json& session,
                               const i18n::Translator& translator) {
  std::string synced = textOf(jsonPath(syncDocument, {"setup", "account", "displayName"}));
  if (!synced.empty()) return synced;
  std::string name = textOf(jsonPath(&session, {"user", "creatorName"}));
  if (!name.empty()) return name;
  return translator.translate("brand.defaultCreator");
}

std::string avatarInitials(std::string_view name) {
  // Two characters, never half of one: stop at the third code point's lead byte.
  std::size_t end = 0;
  int characters = 0;
  while (end < name.size()) {
    auto byte = static_cast<unsigned char>(name[end]);
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a code point. In
    // "Éloi", É takes two bytes but counts once, l is the second, and o stops the loop with end at
    // 3, which keeps "Él". An empty name gives an empty result.
    bool lead = (byte & 0xC0) != 0x80;
    if (lead && ++characters > 2) break;
    ++end;
  }
  return common::toUpper(name.substr(0, end));
}

// The position is worked out from the page id here, and headerView() sends the same two numbers
// beside this text.
std::string sectionProgressText(const i18n::Translator& translator, std::string_view pageId) {
  SectionPosition position = sectionPosition(pageId);
  std::string current = std::to_string(position.current);
  std::string total = std::to_string(position.total);
  return translator.translate("page.sectionProgress", {{"current", current}, {"total", total}});
}

// ---------------------------------------------------------------------------------------------

Frame::Frame(FeatureContext& context, ShellState& shell, std::function<ObsIndicator()> obs)
    : context_(context), shell_(shell), obs_(std::move(obs)) {}

// The handlers capture this, so the Frame must outlive any use of the table. The two field
// handlers only store what was typed; submit carries no arguments and uses the stored values, so
// the field intents have to arrive before it.
void Frame::addIntents(IntentTable& table) {
  table.add("signIn.email", {{"value"}}, [this](const IntentArgs& args) {
    email_ = args.text("value");
    return IntentResult::done();
  });
  table.add("signIn.password", {{"value"}}, [this](const IntentArgs& args) {
    password_ = args.text("value");
    return IntentResult::done();
  });
  table.add("signIn.submit", {}, [this](const IntentArgs&) {
    signIn();
    return IntentResult::done();
  });
  table.add("notifications.toggle", {}, [this](const IntentArgs&) {
    shell_.notificationsOpen = !shell_.notificationsOpen;
    return IntentResult::done();
  });
  // Separate from the toggle because it sets a fixed state: a close that arrives when the popover
  // is already shut leaves it shut.
  table.add("notifications.close", {}, [this](const IntentArgs&) {
    shell_.notificationsOpen = false;
    return IntentResult::done();
  });
  table.add("stage.toggle", {}, [this](const IntentArgs&) {
    shell_.stageOpen = !shell_.stageOpen;
    return IntentResult::done();
  });
  table.add("uploadNow", {}, [this](const IntentArgs&) {
    context_.service().uploadNow();
    return IntentResult::done();
  });
}

// Hands the stored credentials to the service. The callback wipes the password, raises the
// generation and reports the change so that the view is built again; the email is kept for another
// try. The callback captures this, so the Frame must still exist when it runs.
void Frame::signIn() {
  context_.service().signIn(email_, password_, [this] {
    password_.clear();
    // signInView() sends this number in place of the password text, so the number is what tells
    // the view that the field was reset.
    ++passwordGeneration_;
    context_.viewChanged();
  });
}

// Returns a reference into figures_, valid until that cache is reset or replaced; buildShell()
// uses it only while it builds one frame.
const RecordFigures& Frame::recordFigures() {
  // Kept until the records change: a view push must not walk 300 records each time.
  if (!figures_) {
    // A failed read of logs or sessions must not stop the window from being built. It yields zero
    // counts and no recent logs, and that result is cached like any other until figures_ is reset.
    try {
      figures_ = recordFiguresFromLogs(context_.logs().logs(), context_.logs().pendingLogs().size(),
                                       context_.liveSessions().pendingLiveSessions().size());
    } catch (const std::exception&) {
      figures_ = RecordFigures{};
    }
  }
  return *figures_;
}

// Not cached, unlike the record figures: the live input, OBS and engine states are asked again on
// each call, so the badge follows them without a record change.
AlertFigures Frame::alertFigures() const {
  AlertFigures alerts;
  alerts.liveInputError = !context_.service().liveInput().error.empty();
  alerts.obsError = !obsIndicator().error.empty();
  alerts.failedJobs = context_.engine().summary().failed;
  return alerts;
}

std::string Frame::displayName() const {
  ServiceLink& service = context_.service();
  return creatorDisplayName(service.syncDocument(), service.sessionRecord(), context_.translator());
}

// Both "signIn" and "frame" are present in each result and exactly one of them is null, in step
// with "screen". The sign-in state is read once at the top so that these three cannot disagree
// within one build.
Json Frame::buildShell() {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  bool app = service.signedIn();
  Json out = Json::object();
  out["screen"] = app ? "app" : "signIn";
  out["locale"] = i18n::localeCode(shell_.locale);
  out["direction"] = i18n::textDirection(shell_.locale);
  out["page"] = shell_.page;
  out["location"] = shell_.location;
  out["busy"] = service.busy();
  out["errorNotice"] = shell_.errorNotice;
  out["statusMessage"] = shell_.message;
  out["languageToggle"] = languageToggle(t);
  out["signIn"] = app ? Json(nullptr) : signInView();
  if (app) {
    // Only the signed-in frame shows the notifications; the sign-in screen skips the reads.
    const RecordFigures& figures = recordFigures();
    bool overview = shell_.page == "overview";
    Json frame = Json::object();
    frame["sidebar"] = sidebarView();
    frame["topbar"] = topbarView(figures);
    frame["errorNotice"] = shell_.errorNotice;
    // Serial 0 means there has been no toast to show, and the view gets null.
    frame["toast"] = shell_.toast.serial == 0 ? Json(nullptr)
                                              : Json{{"serial", shell_.toast.serial},
                                                     {"text", shell_.toast.text},
                                                     {"failure", shell_.toast.failure}};
    // The overview page goes without the common header and tabs, so both are null there.
    frame["header"] = overview ? Json(nullptr) : headerView();
    frame["tabs"] = overview ? Json(nullptr) : tabsView();
    frame["stage"] = stageView();
    out["frame"] = std::move(frame);
  } else {
    out["frame"] = nullptr;
  }
  return out;
}

// The email is sent back with its current value, while the password is represented only by its
// generation, so its text does not enter the view JSON.
Json Frame::signInView() const {
  const i18n::Translator& t = context_.translator();
  Json email = Json::object();
  email["label"] = t.translate("account.email");
  email["value"] = email_;
  email["autofocus"] = true;
  email["intent"] = "signIn.email";

  Json password = Json::object();
  password["label"] = t.translate("account.password");
  password["generation"] = passwordGeneration_;
  password["intent"] = "signIn.password";

  // The button needs both fields filled and no service work under way. An email with an empty
  // password leaves it disabled, as does a sign-in already running. The fields are not trimmed, so
  // a single space counts as filled.
  bool canSubmit = !context_.service().busy() && !email_.empty() && !password_.empty();
  Json submit = Json::object();
  submit["id"] = "signIn";
  submit["label"] = t.translate("account.connect");
  submit["enabled"] = canSubmit;
  submit["intent"] = intentJson("signIn.submit");

  Json out = Json::object();
  out["brandName"] = kBrandName;
  out["brandSubtitle"] = t.translate("brand.subtitle");
  out["title"] = t.translate("account.connect");
  out["errorNotice"] = shell_.errorNotice;
  // Empty when the service can keep the sign-in; otherwise the user is told that it will not be
  // remembered.
  out["storageNotice"] =
      context_.service().keepsSignIn() ? std::string() : t.translate("account.signInNotKept");
  out["email"] = std::move(email);
  out["password"] = std::move(password);
  out["submit"] = std::move(submit);
  return out;
}

// One page of the sidebar or of a tab group: its label, icon, address and whether it is open.
Json Frame::pageLink(std::string_view id, std::string_view labelKey) const {
  Json item = Json::object();
  item["id"] = id;
  item["label"] = context_.translator().translate(labelKey);
  item["icon"] = pageIcon(id);
  item["href"] = "#" + std::string(id);
  // Compares with the page in ShellState by exact id, so the sidebar and the tabs mark the same
  // page as open.
  item["active"] = id == shell_.page;
  item["intent"] = navigateIntent(id);
  return item;
}

// The entries appear in the order of sidebarEntries() and are made by pageLink(), the same helper
// that tabsView() uses.
Json Frame::sidebarView() const {
  const i18n::Translator& t = context_.translator();
  Json entries = Json::array();
  for (const GroupPage& entry : sidebarEntries())
    entries.push_back(pageLink(entry.id, entry.labelKey));
  Json logo = Json::object();
  logo["href"] = "#overview";
  logo["label"] = t.translate("aria.logo");
  logo["wordmark"] = kBrandName;
  logo["subtitle"] = t.translate("brand.subtitle");
  logo["intent"] = navigateIntent("overview");

  Json card = Json::object();
  card["title"] = t.translate("sidebar.cardTitle");
  card["body"] = t.translate("sidebar.cardBody");

  Json out = Json::object();
  out["label"] = t.translate("aria.sidebar");
  out["logo"] = std::move(logo);
  out["groupLabel"] = t.translate("sidebar.main");
  out["entries"] = std::move(entries);
  out["card"] = std::move(card);
  return out;
}

Json Frame::captureView() const {
  const i18n::Translator& t = context_.translator();
  const service::CaptureState& capture = context_.service().captureState();
  std::string status = capture.status();
  // "connecting" counts as running, so an attempt that hangs can be stopped. Any other status,
  // whatever its text, offers the start button.
  bool running = status == "connected" || status == "connecting";
  Json out = Json::object();
  out["running"] = running;
  if (running) {
    out["button"] = actionJson("capture", t.translate("capture.stop"), "square", !capture.busy,
                               intentJson("capture.stop"));
  } else {
    // The name is trimmed for this check only: "   " keeps the button disabled, while the field
    // below still shows the text as it was typed.
    bool hasName = !common::trim(capture.username).empty();
    out["button"] = actionJson("capture", t.translate("account.connect"), "play",
                               hasName && !capture.busy, intentJson("capture.start"));
  }
  Json username = Json::object();
  username["label"] = t.translate("capture.username");
  username["placeholder"] = t.translate("capture.usernamePlaceholder");
  username["value"] = capture.username;
  username["intent"] = "capture.username";
  out["username"] = std::move(username);
  Json statusJson = Json::object();
  statusJson["status"] = status;
  statusJson["label"] = i18n::captureStatusLabel(t, status);
  statusJson["tone"] = captureTone(status);
  out["status"] = std::move(statusJson);
  // The service hears the live, but this PC does not take its events yet: say the next step
  // where "connected" is said, so the two never seem to disagree.
  const service::LiveInputStatus& input = context_.service().liveInput();
  if (status == "connected" && !input.running) {
    Json start = actionJson("startInput", t.translate("capture.takeEvents"), "play", true,
                            intentJson("liveInput.start"));
    start["hint"] = t.translate("capture.inputOff");
    out["startInput"] = std::move(start);
  } else {
    // The key stays present as null, so the view can tell that no next step is offered.
    out["startInput"] = nullptr;
  }
  return out;
}

// The count comes from the caller, so the badge in here and the number on the bell are one figure.
// The first four entries are fixed rows that also appear when all is well; the recent log lines
// follow in their own list.
Json Frame::notificationPopover(const RecordFigures& figures, std::size_t count) const {
  const i18n::Translator& t = context_.translator();
  Json out = Json::object();
  out["title"] = t.translate("notifications.title");
  out["subtitle"] = t.translate("notifications.subtitle");
  std::string countText = std::to_string(count);
  out["badge"] = count > 0 ? t.translate("notifications.badge", {{"count", countText}}) : "";

  Json entries = Json::array();
  std::string logs = std::to_string(figures.pendingLogs);
  std::string sessions = std::to_string(figures.pendingSessions);
  // Drives both the tone of the first row and the upload button at the end, so the button is
  // enabled only when that row shows a warning.
  bool pending = figures.pendingLogs > 0 || figures.pendingSessions > 0;
  entries.push_back(notificationEntry(
      "pendingUploads", pending ? "warning" : "ok", t.translate("notifications.pendingUploads"),
      t.translate("notifications.pendingUploadsDetail", {{"logs", logs}, {"sessions", sessions}})));
  const service::LiveInputStatus& live = context_.service().liveInput();
  // An error outranks the running flag: an input that runs but reports an error shows "danger",
  // not "ok". The text below follows the same order and shows the error instead of the last event.
  std::string_view liveTone = !live.error.empty() ? "danger" : (live.running ? "ok" : "idle");
  entries.push_back(notificationEntry(
      "liveInput", liveTone, t.translate("notifications.liveInput"),
      !live.error.empty()
          ? i18n::liveInputStatusText(t, live.error)
          : i18n::liveInputStatusText(t, live.lastEvent, live.lastEventKind, live.lastEventWho)));
  const EngineSummary& engine = context_.engine().summary();
  // Failed jobs come before current work, so a busy engine with one failure shows "danger".
  // Without failures, being busy gives "warning".
  std::string_view engineTone = engine.failed > 0 ? "danger" : (engine.busy ? "warning" : "ok");
  entries.push_back(notificationEntry("actionEngine", engineTone,
                                      t.translate("notifications.actionEngine"),
                                      i18n::translateEngineMessage(t, engine.lastMessage)));
  // Kept in a local because obsError below is a reference into it.
  ObsIndicator obs = obsIndicator();
  const std::string& obsError = obs.error;
  bool obsConnected = obs.connected;
  bool obsConnecting = obs.connecting;
  // Connecting has the same "idle" tone as disconnected; only the label tells them apart. An error
  // text is shown as it is, without translation.
  std::string_view obsTone = !obsError.empty() ? "danger" : (obsConnected ? "ok" : "idle");
  entries.push_back(notificationEntry(
      "obs", obsTone, t.translate("notifications.obs"),
      !obsError.empty() ? obsError : i18n::obsConnectionLabel(t, obsConnected, obsConnecting)));
  out["entries"] = std::move(entries);

  out["recentLogsTitle"] = t.translate("notifications.recentLogs");
  Json recent = Json::array();
  for (const Json& record : figures.recentLogs) {
    Json line = Json::object();
    line["level"] = common::textField(record, "level");
    line["message"] = common::textField(record, "message");
    recent.push_back(std::move(line));
  }
  out["recentLogs"] = std::move(recent);
  out["empty"] = t.translate("notifications.empty");

  Json actions = Json::array();
  Json diagnostics = actionJson("viewDiagnostics", t.translate("notifications.viewDiagnostics"),
                                pageIcon("sync"), true, navigateIntent("sync"));
  diagnostics["href"] = "#sync";
  actions.push_back(std::move(diagnostics));
  // Enabled only when signed in with something waiting, since otherwise there is nothing to send
  // or nowhere to send it.
  actions.push_back(actionJson("uploadNow", t.translate("notifications.uploadNow"), "upload",
                               context_.service().signedIn() && pending, intentJson("uploadNow")));
  out["actions"] = std::move(actions);
  return out;
}

// The count is worked out on each build because the bell shows it at all times; the popover's
// content is built only while it is open and is null otherwise.
Json Frame::notificationsView(const RecordFigures& figures) const {
  std::size_t count = notificationCount(figures, alertFigures());
  Json out = Json::object();
  out["title"] = context_.translator().translate("title.notifications");
  out["count"] = count;
  // 0 gives an empty text, 99 gives "99" and 100 gives "99+". The numeric count field is not
  // limited.
  out["countText"] =
      count == 0 ? std::string() : (count > kCountDisplayLimit ? "99+" : std::to_string(count));
  out["open"] = shell_.notificationsOpen;
  out["intent"] = intentJson("notifications.toggle");
  out["closeIntent"] = intentJson("notifications.close");
  out["popover"] = shell_.notificationsOpen ? notificationPopover(figures, count) : Json(nullptr);
  return out;
}

// Takes the record figures from buildShell() so that the cache is filled in one place and this
// method can stay const.
Json Frame::topbarView(const RecordFigures& figures) const {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  const PageInfo* page = findPage(shell_.page);
  // Fetched once and used for both the name and the avatar initials, which therefore always match.
  std::string creator = displayName();
  Json out = Json::object();
  out["kicker"] = t.translate("topbar.kicker");
  // The overview shows the application title. A page id that findPage() does not know falls back
  // to the overview's own title, so "overview" has to exist in the page table.
  out["title"] = shell_.page == "overview"
                     ? t.translate("app.title")
                     : t.translate(page ? page->titleKey : findPage("overview")->titleKey);
  out["creatorName"] = creator;
  out["capture"] = captureView();
  out["languageToggle"] = languageToggle(t);
  // The runtime status the service reports for this PC, else the local one.
  std::string status = textOf(jsonPath(service.syncDocument(), {"runtime", "status"}));
  if (status.empty()) status = service.status();
  Json badge = Json::object();
  badge["status"] = status;
  badge["label"] = i18n::runtimeStatusLabel(t, status);
  out["runtimeBadge"] = std::move(badge);
  Json pill = Json::object();
  pill["state"] = service.syncState();
  pill["label"] = i18n::syncStateLabel(t, service.syncState());
  out["syncPill"] = std::move(pill);
  out["missedEvents"] = missedEventsView();
  out["notifications"] = notificationsView(figures);
  out["avatar"] = avatarInitials(creator);
  return out;
}

// Null hides the notice. It appears only while the input is running and a gap has been recorded;
// in the time fields 0 stands for "not set". A stopped input is no gap here, because captureView()
// covers that case with its start action.
Json Frame::missedEventsView() const {
  const service::LiveInputStatus& input = context_.service().liveInput();
  if (!input.running || input.gapSince == 0) return nullptr;
  const i18n::Translator& t = context_.translator();
  // The time comes from the scheduler, so the age shown follows the same clock as the app's
  // scheduled work.
  const common::EpochMs now = context_.scheduler().nowMs();
  Json out = Json::object();
  out["label"] = t.translate("topbar.eventsMissed");
  // A gap can exist before the first event has arrived. There is no age to show then, so a fixed
  // text takes its place.
  if (input.lastEventAt != 0) {
    const i18n::TimeValue last(input.lastEventAt);
    out["detail"] = t.translate("topbar.lastEventAgo",
                                {{"time", i18n::formatDuration(t, last, i18n::TimeValue(), now)}});
  } else {
    out["detail"] = t.translate("topbar.noEventYet");
  }
  return out;
}

Json Frame::stageView() const {
  const i18n::Translator& t = context_.translator();
  const LocalEngine& local = context_.engine();
  // This variable has the same name as the engine namespace. Lookup before :: ignores variables,
  // so engine::status and engine::EventFacts below still reach the namespace.
  const engine::ActionEngine& engine = local.engine();
  // Taken once, so the rows, the waiting count and the clear button all describe the same moment.
  engine::EngineSnapshot snapshot = engine.snapshot();
  auto row = [&](std::string_view state, std::string id, std::string rule, std::string user) {
    return Json{{"id", std::move(id)},
                {"state", state},
                {"stateLabel", i18n::engineWordLabel(t, state)},
                {"rule", std::move(rule)},
                {"user", std::move(user)}};
  };
  // A job may have no rule, and in userOf no event; both helpers then give an empty text instead
  // of following a null pointer.
  auto ruleName = [](const engine::ActionJob& job) {
    return job.rule ? job.rule->historyName : std::string();
  };
  auto userOf = [](const engine::ActionJob& job) {
    return job.event ? engine::EventFacts(*job.event).historyUser() : std::string();
  };

  // The queue as a dock shows it: what runs, the next few waiting, and the last that ended. Rows
  // are named by their place, not by job: the view keeps its rows while jobs move through.
  constexpr std::size_t kWaitingShown = 3;
  // With one job running, five waiting and a failed one in the history, the rows are "running",
  // "waiting-1" to "waiting-3" and "last". The waiting figure further down still says 5, as it
  // uses the full queue size.
  Json rows = Json::array();
  if (snapshot.active) {
    rows.push_back(row(engine::status::kRunning, "running", ruleName(*snapshot.active),
                       userOf(*snapshot.active)));
  }
  for (std::size_t i = 0; i < snapshot.queue.size() && i < kWaitingShown; ++i) {
    const engine::ActionJob& job = snapshot.queue[i];
    rows.push_back(row(engine::status::kQueued, "waiting-" + std::to_string(i + 1), ruleName(job),
                       userOf(job)));
  }
  // Takes the first completed or failed entry and stops, passing over entries with other statuses.
  // This gives the latest result only as long as the history is ordered newest first.
  for (const engine::ActionHistoryEntry& entry : snapshot.history) {
    if (entry.status != engine::status::kCompleted && entry.status != engine::status::kFailed) {
      continue;
    }
    rows.push_back(row(entry.status, "last", entry.ruleName, entry.username));
    break;
  }

  const bool paused = local.rules().paused();
  Json actions = Json::array();
  // The intent carries the wanted state, not a request to flip it. A button drawn while the engine
  // runs sends true, and pressing it twice before a redraw still leaves the engine paused.
  actions.push_back(actionJson("pause", t.translate(paused ? "stage.resume" : "stage.pause"),
                               paused ? "play" : "pause", true,
                               intentJson("engine.pause", Json{{"value", !paused}})));
  // Looks at the waiting jobs only; a job that is running with nothing behind it leaves the button
  // disabled.
  actions.push_back(actionJson("clearQueue", t.translate("engine.clearQueue"), "trash-2",
                               !snapshot.queue.empty(), intentJson("engine.clearQueue")));

  Json out = Json::object();
  out["title"] = t.translate("stage.title");
  out["open"] = shell_.stageOpen;
  out["toggle"] = actionJson("stage", t.translate(shell_.stageOpen ? "stage.hide" : "stage.show"),
                             shell_.stageOpen ? "chevron-down" : "chevron-up", true,
                             intentJson("stage.toggle"));
  out["screenLabel"] = t.translate("stage.screen");
  out["empty"] = t.translate("stage.nothing");
  out["queueTitle"] = t.translate("stage.queue");
  out["waiting"] = labelledJson("waiting", t.translate("engine.waiting"),
                                i18n::formatCount(t, static_cast<double>(snapshot.queue.size())));
  out["paused"] = paused;
  out["pausedLabel"] = t.translate("engine.paused");
  out["rows"] = std::move(rows);
  out["queueEmpty"] = t.translate("stage.queueEmpty");
  out["actions"] = std::move(actions);
  return out;
}

// Handles a page id without an entry in the page table: title and description come from the
// overview and the icon is "circle", so an unknown id still yields a complete header.
Json Frame::headerView() const {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  const PageInfo* page = findPage(shell_.page);
  const PageInfo& shown = page ? *page : *findPage("overview");
  SectionPosition position = sectionPosition(shell_.page);
  // A page outside the section groups has a null group and gets the general "current page" label.
  std::string groupLabel =
      position.group ? t.translate(position.group->labelKey) : t.translate("page.current");

  Json progress = Json::object();
  progress["groupLabel"] = groupLabel;
  progress["text"] = sectionProgressText(t, shell_.page);
  progress["current"] = position.current;
  progress["total"] = position.total;

  Json actions = Json::array();
  actions.push_back(actionJson("overview", t.translate("page.overview"), pageIcon("overview"), true,
                               navigateIntent("overview")));
  // An empty path means the page has no web counterpart, and the button is left out instead of
  // being disabled.
  std::string webPath = webPathForPage(shell_.page);
  if (!webPath.empty()) {
    std::string url = serviceUrl(service.serviceOrigin(), webPath);
    Json openWeb = actionJson("openWeb", t.translate("page.openWeb"), "external-link", true,
                              openExternalIntent(url));
    openWeb["href"] = url;
    actions.push_back(std::move(openWeb));
  }
  // Disabled while the service is busy, so that a sync is not requested on top of running work.
  actions.push_back(actionJson("syncNow", t.translate("runtime.syncNow"), "refresh-cw",
                               service.signedIn() && !service.busy(), intentJson("syncNow")));

  Json out = Json::object();
  out["icon"] = page ? page->icon : std::string_view("circle");
  out["groupLabel"] = groupLabel;
  out["title"] = t.translate(shown.titleKey);
  out["description"] = t.translate(shown.descriptionKey);
  out["progress"] = std::move(progress);
  out["actions"] = std::move(actions);
  return out;
}

// A page that belongs to a group shows just that group's tabs. Any other page shows all groups, so
// the user can still reach each section from there.
Json Frame::tabsView() const {
  const i18n::Translator& t = context_.translator();
  // Captures by reference and is used only inside this method. The tab order is that of
  // group.pages, and pageLink() marks the open page.
  auto tabGroup = [&](const SectionGroup& group) {
    Json pages = Json::array();
    for (const GroupPage& entry : group.pages) pages.push_back(pageLink(entry.id, entry.labelKey));
    Json out = Json::object();
    out["id"] = group.id;
    out["label"] = t.translate(group.labelKey);
    out["pages"] = std::move(pages);
    return out;
  };
  Json groups = Json::array();
  SectionPosition position = sectionPosition(shell_.page);
  if (position.group) {
    groups.push_back(tabGroup(*position.group));
  } else {
    for (const SectionGroup& group : sectionGroups()) groups.push_back(tabGroup(group));
  }
  Json out = Json::object();
  out["label"] = t.translate("aria.sidebar");
  out["groups"] = std::move(groups);
  return out;
}

}  // namespace kavro::shell::app
