/*
 * Turns the application state into the JSON that is drawn on screen: buildShellView gives what
 * surrounds a page, buildPageView the content of the current page. Both only read the state, and
 * the view functions above them each return one nested part that is moved into its parent. Log
 * figures are gathered beforehand by recordFiguresFromLogs and passed to the shell view, where
 * they feed the notifications. Members of the synced document and the capture session may be
 * absent or of another type, so they are read through helpers that fall back to empty text, zero
 * or an empty list. Buttons carry intents, a name with arguments, instead of callbacks.
 */
#include "core/shell/app/view_models.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/engine/live_feed.hpp"
#include "core/service/cloud_capture.hpp"
#include "core/shell/app/pages.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"

namespace kavro::shell::app {
namespace {

constexpr std::string_view kBrandName = "KAVRO";
constexpr std::string_view kLogoLabel = "KAVRO desktop overview";
// Limits only the log lines copied for the popover; the count of errors and warnings still covers
// the whole list given to recordFiguresFromLogs.
constexpr std::size_t kRecentLogCount = 5;
// The highest count written as a number beside the notifications: 99 gives "99", while 100 and
// above give "99+".
constexpr std::size_t kCountDisplayLimit = 99;
constexpr std::size_t kRecentLiveEventCount = 10;
// Applies to each of the three snapshot lists in the live-capture panel separately. The live-test
// panel has its own, smaller limit of 3 for recent activity.
constexpr std::size_t kSnapshotRows = 6;

Json navigateIntent(std::string_view page) {
  Json args = Json::object();
  args["page"] = page;
  return intentJson("navigate", std::move(args));
}

Json openExternalIntent(std::string_view url) {
  Json args = Json::object();
  args["url"] = url;
  return intentJson("openExternal", std::move(args));
}

Json action(std::string_view id, std::string label, std::string_view icon, bool enabled,
            Json intent) {
  return actionJson(id, std::move(label), icon, enabled, std::move(intent));
}

// Returns a pointer into the document it was given, not a copy, so the result must be used before
// that document changes. A missing link ends the walk with null, and nonEmptyText accepts that
// null, which is why the two are chained without a check in between.
const Json* path(const Json* value, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (!value) return nullptr;
    value = common::field(*value, key);
  }
  return value;
}

// Null, a value that is not a string and an empty string all come back as empty text. Callers test
// for empty and move on to their next source, so a blank name in the synced document does not hide
// a usable one in the session.
std::string nonEmptyText(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Decides between the sign-in screen and the application frame, and also gates the sync and upload
// buttons. It looks only at whether a session is stored, not at what the session contains.
bool signedIn(const AppState& state) {
  return state.session.has_value();
}

std::string_view pageIcon(std::string_view pageId) {
  const PageInfo* page = findPage(pageId);
  return page ? page->icon : std::string_view("circle");
}

Json languageToggle(const i18n::Translator& t) {
  Json out = Json::object();
  out["label"] = t.translate("topbar.language");
  out["title"] = t.translate("title.interfaceLanguage");
  out["icon"] = "globe";
  out["intent"] = intentJson("toggleLocale");
  return out;
}

// Built only while no session exists. Edits to the two fields go out under their own intent names,
// and the typed values come back through the state on the next build, which is what the submit
// button is enabled from.
Json signInView(const AppState& state, const i18n::Translator& t) {
  Json email = Json::object();
  email["label"] = t.translate("account.email");
  email["value"] = state.signInEmail;
  email["autofocus"] = true;
  email["intent"] = "signIn.email";

  Json password = Json::object();
  password["label"] = t.translate("account.password");
  // The password itself is left out of the view: the field carries only this generation number,
  // unlike the e-mail, whose text is sent back as its value.
  password["generation"] = state.passwordGeneration;
  password["intent"] = "signIn.password";

  // Needs both fields filled and nothing in progress, so a second submit is not offered while a
  // sign-in is running. The texts are tested as typed: a single space counts as filled here.
  bool canSubmit = !state.busy && !state.signInEmail.empty() && !state.signInPassword.empty();
  Json submit = Json::object();
  submit["id"] = "signIn";
  submit["label"] = t.translate("account.connect");
  submit["enabled"] = canSubmit;
  submit["intent"] = intentJson("signIn.submit");

  Json out = Json::object();
  out["brandName"] = kBrandName;
  out["brandSubtitle"] = t.translate("brand.subtitle");
  out["title"] = t.translate("account.connect");
  out["errorNotice"] = state.errorNotice;
  out["email"] = std::move(email);
  out["password"] = std::move(password);
  out["submit"] = std::move(submit);
  return out;
}

// One page of the sidebar or of a tab group: its label, icon, address and whether it is open.
Json pageLink(const GroupPage& entry, const AppState& state, const i18n::Translator& t) {
  Json item = Json::object();
  item["id"] = entry.id;
  item["label"] = t.translate(entry.labelKey);
  item["icon"] = pageIcon(entry.id);
  item["href"] = "#" + std::string(entry.id);
  // Compared by id, so no entry is marked active when the current page is not among the entries
  // being listed.
  item["active"] = entry.id == state.page;
  item["intent"] = navigateIntent(entry.id);
  return item;
}

Json sidebarView(const AppState& state, const i18n::Translator& t) {
  Json entries = Json::array();
  for (const GroupPage& entry : sidebarEntries()) {
    entries.push_back(pageLink(entry, state, t));
  }
  Json logo = Json::object();
  logo["href"] = "#overview";
  logo["label"] = kLogoLabel;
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

std::string_view captureTone(std::string_view status) {
  if (status == "connected") return "ok";
  if (status == "connecting") return "warning";
  if (status == "error") return "danger";
  // A status outside the three above, the empty one included, is drawn as idle.
  return "idle";
}

// The compact capture control of the top bar. One button under one id switches between stop and
// start according to the status, whereas the live-capture panel shows both buttons side by side.
Json captureView(const AppState& state, const i18n::Translator& t) {
  // Connecting already counts as running, so the button offers stop during the attempt and the
  // creator can abandon it.
  bool running = state.captureStatus == "connected" || state.captureStatus == "connecting";
  Json out = Json::object();
  out["running"] = running;
  if (running) {
    out["button"] = action("capture", t.translate("capture.stop"), "square", !state.captureBusy,
                           intentJson("capture.stop"));
  } else {
    // Trimmed first, so a name made of blanks does not enable the button. Stopping has no such
    // condition: clearing the name field during a capture must not take the stop button away.
    bool hasName = !common::trim(state.captureUsername).empty();
    out["button"] = action("capture", t.translate("account.connect"), "play",
                           hasName && !state.captureBusy, intentJson("capture.start"));
  }
  Json username = Json::object();
  username["label"] = t.translate("capture.username");
  username["placeholder"] = t.translate("capture.usernamePlaceholder");
  username["value"] = state.captureUsername;
  username["intent"] = "capture.username";
  out["username"] = std::move(username);
  Json status = Json::object();
  status["status"] = state.captureStatus;
  status["label"] = captureStatusLabel(t, state.captureStatus);
  status["tone"] = captureTone(state.captureStatus);
  out["status"] = std::move(status);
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

// Lists four fixed entries (uploads, live input, action engine, OBS) whatever their condition;
// trouble changes an entry's tone and detail, not its presence. The count is passed in by
// notificationsView so that the badge here and the number outside come from the same calculation.
Json notificationPopover(const AppState& state, const i18n::Translator& t, const RecordFigures& figures,
                         std::size_t count) {
  Json out = Json::object();
  out["title"] = t.translate("notifications.title");
  out["subtitle"] = t.translate("notifications.subtitle");
  std::string countText = std::to_string(count);
  // Uses the exact number, without the "99+" shortening: with 150 notifications the closed control
  // shows "99+" and this badge is given "150". At zero the badge is empty text.
  out["badge"] = count > 0 ? t.translate("notifications.badge", {{"count", countText}}) : "";

  Json entries = Json::array();
  std::string logs = std::to_string(figures.pendingLogs);
  std::string sessions = std::to_string(figures.pendingSessions);
  // Either kind of waiting record is enough. The same flag sets the warning tone below and,
  // together with being signed in, enables the upload button at the end of the popover.
  bool pending = figures.pendingLogs > 0 || figures.pendingSessions > 0;
  entries.push_back(notificationEntry(
      "pendingUploads", pending ? "warning" : "ok", t.translate("notifications.pendingUploads"),
      t.translate("notifications.pendingUploadsDetail", {{"logs", logs}, {"sessions", sessions}})));
  // An error outranks the running flag, so an input that still runs but reports an error is shown
  // as danger. The detail follows the same order: the error if there is one, otherwise the last
  // event.
  std::string_view liveTone =
      !state.liveInputError.empty() ? "danger" : (state.liveInputRunning ? "ok" : "idle");
  entries.push_back(notificationEntry(
      "liveInput", liveTone, t.translate("notifications.liveInput"),
      liveInputStatusText(
          t, !state.liveInputError.empty() ? state.liveInputError : state.liveInputLastEvent)));
  // Failures come before busy: with one failed action and others still running the tone is danger,
  // not warning.
  std::string_view engineTone =
      state.engine.failed > 0 ? "danger" : (state.engine.busy ? "warning" : "ok");
  entries.push_back(notificationEntry("actionEngine", engineTone,
                                      t.translate("notifications.actionEngine"),
                                      translateEngineMessage(t, state.engine.lastMessage)));
  std::string_view obsTone =
      !state.obsError.empty() ? "danger" : (state.obsConnected ? "ok" : "idle");
  // The OBS error text is shown as it is. Without one the label is chosen from the connected and
  // connecting flags, while the tone looks at connected alone, so a connection being set up is
  // drawn as idle.
  entries.push_back(notificationEntry(
      "obs", obsTone, t.translate("notifications.obs"),
      !state.obsError.empty() ? state.obsError
                              : obsConnectionLabel(t, state.obsConnected, state.obsConnecting)));
  out["entries"] = std::move(entries);

  out["recentLogsTitle"] = t.translate("notifications.recentLogs");
  Json recent = Json::array();
  // Only level and message are copied; the rest of a log record stays out of the view. The number
  // of lines was already limited when the figures were collected.
  for (const Json& record : figures.recentLogs) {
    Json line = Json::object();
    line["level"] = common::textField(record, "level");
    line["message"] = common::textField(record, "message");
    recent.push_back(std::move(line));
  }
  out["recentLogs"] = std::move(recent);
  out["empty"] = t.translate("notifications.empty");

  Json actions = Json::array();
  Json diagnostics = action("viewDiagnostics", t.translate("notifications.viewDiagnostics"),
                            pageIcon("sync"), true, navigateIntent("sync"));
  diagnostics["href"] = "#sync";
  actions.push_back(std::move(diagnostics));
  actions.push_back(action("uploadNow", t.translate("notifications.uploadNow"), "upload",
                           signedIn(state) && pending, intentJson("uploadNow")));
  out["actions"] = std::move(actions);
  return out;
}

Json notificationsView(const AppState& state, const i18n::Translator& t, const RecordFigures& figures) {
  // Counted even while the popover is closed, because the number beside the control is always part
  // of the view.
  std::size_t count = notificationCount(state, figures);
  Json out = Json::object();
  out["title"] = t.translate("title.notifications");
  out["count"] = count;
  out["countText"] =
      count == 0 ? std::string() : (count > kCountDisplayLimit ? "99+" : std::to_string(count));
  out["open"] = state.notificationsOpen;
  out["intent"] = intentJson("notifications.toggle");
  // The popover is null while closed, so its entries and log lines are translated and copied only
  // when they are going to be seen.
  out["popover"] =
      state.notificationsOpen ? notificationPopover(state, t, figures, count) : Json(nullptr);
  return out;
}

// The status in the synced document wins over the local one when it is a non-empty string. If the
// document says "running" while the local status is "ready", the badge shows "running"; without a
// document, or with the member missing, it shows "ready".
std::string runtimeBadgeStatus(const AppState& state) {
  if (state.syncDocument) {
    std::string reported = nonEmptyText(path(&*state.syncDocument, {"runtime", "status"}));
    if (!reported.empty()) return reported;
  }
  return state.status;
}

Json topbarView(const AppState& state, const i18n::Translator& t, const RecordFigures& figures) {
  const PageInfo* page = findPage(state.page);
  std::string creator = creatorDisplayName(state, t);
  Json out = Json::object();
  out["kicker"] = t.translate("topbar.kicker");
  // The overview shows the application's title instead of a page title. An unknown page borrows
  // the overview's title, which requires the page table to contain "overview", since that lookup
  // is dereferenced without a check.
  out["title"] = state.page == "overview"
                     ? t.translate("app.title")
                     : t.translate(page ? page->titleKey : findPage("overview")->titleKey);
  out["creatorName"] = creator;
  out["capture"] = captureView(state, t);
  out["languageToggle"] = languageToggle(t);
  std::string status = runtimeBadgeStatus(state);
  Json badge = Json::object();
  badge["status"] = status;
  badge["label"] = runtimeStatusLabel(t, status);
  out["runtimeBadge"] = std::move(badge);
  Json pill = Json::object();
  pill["state"] = state.syncState;
  pill["label"] = syncStateLabel(t, state.syncState);
  out["syncPill"] = std::move(pill);
  out["notifications"] = notificationsView(state, t, figures);
  // Made from the same name as creatorName above, so the initials follow the name whichever source
  // it came from.
  out["avatar"] = avatarInitials(creator);
  return out;
}

Json headerView(const AppState& state, const i18n::Translator& t) {
  const PageInfo* page = findPage(state.page);
  // An unknown page is given the overview's title and description, while its icon further down
  // becomes the neutral circle. The overview entry must exist in the page table, because its
  // pointer is dereferenced here.
  const PageInfo& shown = page ? *page : *findPage("overview");
  SectionPosition position = sectionPosition(state.page);
  // A page outside every section group has a null group, so a general label takes the place of the
  // group's name.
  std::string groupLabel =
      position.group ? t.translate(position.group->labelKey) : t.translate("page.current");

  Json progress = Json::object();
  progress["groupLabel"] = groupLabel;
  progress["text"] = sectionProgressText(t, state.page);
  progress["current"] = position.current;
  progress["total"] = position.total;

  Json actions = Json::array();
  actions.push_back(action("overview", t.translate("page.overview"), pageIcon("overview"), true,
                           navigateIntent("overview")));
  std::string webPath = webPathForPage(state.page);
  // An empty path means the page has no counterpart on the web, and the button is then left out,
  // not shown disabled.
  if (!webPath.empty()) {
    std::string url = serviceUrl(state.baseUrl, webPath);
    Json openWeb = action("openWeb", t.translate("page.openWeb"), "external-link", true,
                          openExternalIntent(url));
    // The same address is in the intent and in href, so both ways of following the button lead to
    // one place.
    openWeb["href"] = url;
    actions.push_back(std::move(openWeb));
  }
  actions.push_back(action("syncNow", t.translate("runtime.syncNow"), "refresh-cw",
                           signedIn(state) && !state.busy, intentJson("syncNow")));

  Json out = Json::object();
  out["icon"] = page ? page->icon : std::string_view("circle");
  out["groupLabel"] = groupLabel;
  out["title"] = t.translate(shown.titleKey);
  out["description"] = t.translate(shown.descriptionKey);
  out["progress"] = std::move(progress);
  out["actions"] = std::move(actions);
  return out;
}

Json tabGroup(const SectionGroup& group, const AppState& state, const i18n::Translator& t) {
  Json pages = Json::array();
  for (const GroupPage& entry : group.pages) {
    pages.push_back(pageLink(entry, state, t));
  }
  Json out = Json::object();
  out["id"] = group.id;
  out["label"] = t.translate(group.labelKey);
  out["pages"] = std::move(pages);
  return out;
}

// A page that belongs to a group shows that group's tabs only. A page without a group shows the
// tabs of every group, so there is still a way to move on from it.
Json tabsView(const AppState& state, const i18n::Translator& t) {
  Json groups = Json::array();
  SectionPosition position = sectionPosition(state.page);
  if (position.group) {
    groups.push_back(tabGroup(*position.group, state, t));
  } else {
    for (const SectionGroup& group : sectionGroups()) groups.push_back(tabGroup(group, state, t));
  }
  Json out = Json::object();
  out["label"] = t.translate("aria.sidebar");
  out["groups"] = std::move(groups);
  return out;
}

// The overview has neither header nor tabs: both are null there. Every other page, an unknown one
// included, gets both.
Json frameView(const AppState& state, const i18n::Translator& t, const RecordFigures& figures) {
  bool overview = state.page == "overview";
  Json out = Json::object();
  out["sidebar"] = sidebarView(state, t);
  out["topbar"] = topbarView(state, t, figures);
  out["errorNotice"] = state.errorNotice;
  out["header"] = overview ? Json(nullptr) : headerView(state, t);
  out["tabs"] = overview ? Json(nullptr) : tabsView(state, t);
  return out;
}

// Decides whether a web module can also be opened inside the application. The module's path is
// made into a full address, reduced to its path again, and mapped to a page id; if the page table
// knows that id, the link offers the local page as well as the web one.
Json moduleLinkView(const ModuleLink& module, const AppState& state, const i18n::Translator& t) {
  std::string url = serviceUrl(state.baseUrl, module.path);
  // If no path can be taken from the address, the whole address stands in for it, so the path
  // member and the page lookup below always have some text to work with.
  std::string linkPath = urlPath(url).value_or(url);
  std::string localPage = pageFromLocation(linkPath);
  const PageInfo* local = findPage(localPage);

  Json actions = Json::array();
  Json web = action("web", t.translate("dashboard.openWeb"), "external-link", true,
                    openExternalIntent(url));
  web["href"] = url;
  // With a local page there are two buttons, the local one first. Without one there is a single
  // button under the id "open", and the web action prepared above is not used.
  if (local) {
    actions.push_back(action("local", t.translate("dashboard.openLocal"), "monitor", true,
                             navigateIntent(local->id)));
    actions.push_back(std::move(web));
  } else {
    Json open = action("open", t.translate("dashboard.open"), "external-link", true,
                       openExternalIntent(url));
    open["href"] = url;
    actions.push_back(std::move(open));
  }
  Json out = Json::object();
  out["path"] = linkPath;
  out["url"] = url;
  out["label"] = t.translate(module.labelKey);
  out["icon"] = local ? local->icon : std::string_view("external-link");
  out["actions"] = std::move(actions);
  return out;
}

// Sorts the module links into their groups. The buckets run parallel to moduleGroups(), one for
// each group, so a bucket's index is also the index of its group's texts; within a bucket the
// links keep the order of moduleLinks().
Json webDashboardView(const AppState& state, const i18n::Translator& t) {
  std::vector<Json> grouped(moduleGroups().size(), Json::array());
  for (const ModuleLink& module : moduleLinks()) {
    Json link = moduleLinkView(module, state, t);
    // The path is copied out to choose the bucket before push_back takes over the link's contents.
    // moduleGroupOf must return an index below the number of groups, since the vector is indexed
    // without a range check.
    grouped[moduleGroupOf(link["path"].get<std::string>())].push_back(std::move(link));
  }
  Json groups = Json::array();
  for (std::size_t i = 0; i < grouped.size(); ++i) {
    // Groups that received no link are left out, so a heading is never shown over nothing.
    if (grouped[i].empty()) continue;
    const ModuleGroup& group = moduleGroups()[i];
    Json item = Json::object();
    item["id"] = group.id;
    item["label"] = t.translate(group.labelKey);
    item["description"] = t.translate(group.descriptionKey);
    item["links"] = std::move(grouped[i]);
    groups.push_back(std::move(item));
  }
  Json out = Json::object();
  out["id"] = "web-dashboard";
  out["kind"] = "web-dashboard";
  out["title"] = t.translate("dashboard.title");
  // Placeholders for the panels that come with their own features.
  out["widgetLinks"] = nullptr;
  out["quickStart"] = nullptr;
  out["archive"] = nullptr;
  out["moduleGroups"] = std::move(groups);
  out["help"] = t.translate("dashboard.help");
  return out;
}

// A field of a page form: each edit sends {"name": intent, "args": {"field": id, "value": …}}.
Json formField(std::string_view id, std::string_view type, std::string label, Json value,
               bool enabled, std::string_view intent) {
  Json out = Json::object();
  out["id"] = id;
  out["type"] = type;
  out["label"] = std::move(label);
  out["value"] = std::move(value);
  // Starts empty for every field; a caller that has a hint overwrites it afterwards, as the
  // country field of the simulator does.
  out["placeholder"] = "";
  out["enabled"] = enabled;
  out["intent"] = intent;
  return out;
}

Json figure(std::string_view id, std::string label, std::string value) {
  Json out = Json::object();
  out["id"] = id;
  out["label"] = std::move(label);
  out["value"] = std::move(value);
  return out;
}

// Two independent parts: the connection, which is null when signed out, and the runtime controls,
// which are built either way.
Json accountView(const AppState& state, const i18n::Translator& t) {
  Json out = Json::object();
  out["id"] = "account";
  out["kind"] = "account";
  Json connection = nullptr;
  if (signedIn(state)) {
    std::string email;
    if (state.syncDocument) {
      // The synced account's address is preferred. The one stored with the session fills in before
      // the first sync document arrives, or when the document has no e-mail text.
      email = nonEmptyText(path(&*state.syncDocument, {"setup", "account", "email"}));
    }
    if (email.empty()) email = nonEmptyText(path(&*state.session, {"user", "email"}));
    connection = Json::object();
    connection["title"] = t.translate("sidebar.accountConnection");
    connection["displayName"] = creatorDisplayName(state, t);
    connection["email"] = email;
    connection["origin"] = state.baseUrl;
    connection["signOut"] =
        action("signOut", t.translate("account.signOut"), "log-out", true, intentJson("signOut"));
  }
  out["connection"] = std::move(connection);

  Json statuses = Json::array();
  for (std::string_view status : {"idle", "ready", "running", "error"}) {
    Json args = Json::object();
    args["status"] = status;
    Json button = action(status, runtimeStatusLabel(t, status), "circle", true,
                         intentJson("runtimeStatus.set", std::move(args)));
    // Compared with the local status, which these buttons set, and not with the synced status that
    // the top bar's badge prefers. The two can therefore differ for a while.
    button["selected"] = state.status == status;
    statuses.push_back(std::move(button));
  }
  Json message = Json::object();
  message["label"] = t.translate("runtime.statusMessage");
  message["value"] = state.message;
  message["intent"] = "statusMessage.set";
  Json runtime = Json::object();
  runtime["title"] = t.translate("runtime.title");
  runtime["statuses"] = std::move(statuses);
  runtime["message"] = std::move(message);
  runtime["syncNow"] = action("syncNow", t.translate("runtime.syncNow"), "refresh-cw",
                              signedIn(state) && !state.busy, intentJson("syncNow"));
  out["runtime"] = std::move(runtime);
  return out;
}

std::string liveNetworkText(const i18n::Translator& t, std::string_view connection) {
  // "reconnecting" has no dictionary entry: it is shown as the plain word.
  return liveNetworkLabel(t, connection);
}

// Three parts in one panel: the live input's own state, the simulator form for local test events,
// and the list of recent events. The first reads state.liveInput, the second state.simulator and
// the third state.liveEvents.
Json liveInputView(const AppState& state, const i18n::Translator& t) {
  const service::LiveInputStatus& live = state.liveInput;
  Json out = Json::object();
  out["id"] = "live-input";
  out["kind"] = "live-input";
  out["title"] = t.translate("live.title");

  Json token = Json::object();
  token["label"] = t.translate("live.token");
  token["placeholder"] = t.translate("live.tokenPlaceholder");
  token["value"] = state.liveToken;
  token["intent"] = "liveToken.set";
  out["token"] = std::move(token);

  // Start and stop share the id "liveInput", so this is one button whose label, icon and intent
  // follow the running flag.
  out["toggle"] = live.running ? action("liveInput", t.translate("live.stopInput"), "square", true,
                                        intentJson("liveInput.stop"))
                               : action("liveInput", t.translate("live.startInput"), "play", true,
                                        intentJson("liveInput.start"));

  Json figures = Json::array();
  figures.push_back(figure("input", t.translate("live.input"),
                           t.translate(live.running ? "live.listening" : "live.stopped")));
  figures.push_back(
      figure("network", t.translate("live.network"), liveNetworkText(t, live.connection)));
  figures.push_back(figure("events", t.translate("live.events"),
                           i18n::formatCount(static_cast<double>(live.eventsReceived))));
  figures.push_back(figure("seq", t.translate("live.seq"), i18n::formatCount(live.lastSeq)));
  figures.push_back(figure("reconnects", t.translate("live.reconnects"),
                           i18n::formatCount(static_cast<double>(live.reconnects))));
  // Reports the token held by the live input status, not the text in the field above. After an
  // edit the two may differ.
  figures.push_back(figure("token", t.translate("live.tokenMetric"),
                           t.translate(live.token.empty() ? "live.missing" : "live.ready")));
  out["figures"] = std::move(figures);
  // An error replaces the last event and is shown in its own words; the tone below is chosen by
  // the same test, so text and colour agree.
  out["statusLine"] = live.error.empty() ? liveInputStatusText(t, live.lastEvent) : live.error;
  out["statusTone"] = live.error.empty() ? "idle" : "danger";

  const engine::SimulatorForm& form = state.simulator;
  Json kindField =
      formField("kind", "select", t.translate("live.event"), form.kind, true, "simulator.set");
  Json options = Json::array();
  for (std::string_view kind : {"gift", "comment", "like", "follow", "join", "superfan"}) {
    Json option = Json::object();
    option["value"] = kind;
    option["label"] = eventKindLabel(t, kind);
    options.push_back(std::move(option));
  }
  kindField["options"] = std::move(options);
  // The form keeps coins either as text or as a number. Text is passed back exactly as typed, so a
  // half-finished entry is not rewritten under the cursor; a number such as 25 becomes "25";
  // anything else gives an empty field.
  Json coins = form.coins.is_string()   ? form.coins
               : form.coins.is_number() ? Json(common::numberToText(form.coins.get<double>()))
                                        : Json("");
  Json fields = Json::array();
  fields.push_back(std::move(kindField));
  fields.push_back(formField("username", "text", t.translate("live.username"), form.username, true,
                             "simulator.set"));
  // Fields that do not matter for the chosen kind stay visible but disabled. For "like" the gift
  // name and the comment are disabled and the coins field is enabled, because it also holds the
  // number of likes; for "follow" all three are disabled.
  fields.push_back(formField("giftName", "text", t.translate("live.gift"), form.giftName,
                             form.kind == "gift", "simulator.set"));
  Json coinsField = formField("coins", "number", t.translate("live.coinsLikes"), coins,
                              form.kind == "gift" || form.kind == "like", "simulator.set");
  coinsField["min"] = 0;
  fields.push_back(std::move(coinsField));
  fields.push_back(formField("comment", "text", t.translate("live.comment"), form.comment,
                             form.kind == "comment", "simulator.set"));
  Json country = formField("country", "text", t.translate("live.country"), form.country, true,
                           "simulator.set");
  country["placeholder"] = t.translate("live.countryPlaceholder");
  fields.push_back(std::move(country));
  Json simulator = Json::object();
  simulator["title"] = t.translate("live.simulator");
  simulator["help"] = t.translate("live.simulatorHelp");
  simulator["simulate"] = action("simulate", t.translate("live.simulate"), "zap", true,
                                 intentJson("simulator.simulate"));
  simulator["fields"] = std::move(fields);
  out["simulator"] = std::move(simulator);

  Json entries = Json::array();
  const Json& list = state.liveEvents;
  // The array test comes first in the condition, so a value of another type gives no rows. At most
  // the first ten entries are taken, in the order the list already has.
  for (std::size_t i = 0; list.is_array() && i < list.size() && i < kRecentLiveEventCount; ++i) {
    const Json& entry = list[i];
    std::string name = common::textField(entry, "displayName");
    // The display name is preferred and the username fills in when it is missing or empty. Unlike
    // the activity rows of the capture panel, there is no third choice, so the name can stay
    // empty.
    if (name.empty()) name = common::textField(entry, "username");
    Json row = Json::object();
    row["id"] = common::textField(entry, "id");
    row["kind"] = common::textField(entry, "kind");
    row["kindLabel"] = eventKindLabel(t, common::textField(entry, "kind"));
    row["name"] = std::move(name);
    row["detail"] = common::textField(entry, "detail");
    row["country"] = common::textField(entry, "country");
    double actions = common::numberField(entry, "actions", 0);
    row["actions"] = i18n::formatCount(actions) + " " + t.translate("live.actionsCount");
    row["time"] = i18n::formatClock(common::textField(entry, "at"));
    entries.push_back(std::move(row));
  }
  // Taken before the entries are moved into the panel, because the moved-from value could no
  // longer be relied on. The clear button is enabled only when there is something to clear.
  bool empty = entries.empty();
  Json recent = Json::object();
  recent["title"] = t.translate("live.recent");
  recent["clear"] = action("clearEvents", t.translate("live.clearEvents"), "trash-2", !empty,
                           intentJson("liveEvents.clear"));
  recent["entries"] = std::move(entries);
  recent["emptyTitle"] = t.translate("live.noEvents");
  recent["emptyHelp"] = t.translate("live.noEventsHelp");
  out["recent"] = std::move(recent);
  return out;
}

// The widget token in use: the sync document's delivery token, else the live token field.
std::string widgetTokenOf(const AppState& state) {
  if (state.syncDocument) {
    std::string token = nonEmptyText(path(&*state.syncDocument, {"delivery", "overlayToken"}));
    if (!token.empty()) return token;
  }
  return state.liveToken;
}

// A snapshot count: absent or not a number counts 0.
std::string snapshotCount(const Json* snapshot, std::string_view key) {
  const Json* value = snapshot ? common::field(*snapshot, key) : nullptr;
  return i18n::formatCount(value && value->is_number() ? value->get<double>() : 0);
}

// Null both when nothing has been synced and when the member is not an object. The snapshot
// helpers accept that null and give zeros and empty lists, so the panels keep their full layout
// without a snapshot.
const Json* liveSnapshotOf(const AppState& state) {
  if (!state.syncDocument) return nullptr;
  const Json* snapshot = common::field(*state.syncDocument, "liveSnapshot");
  return snapshot && snapshot->is_object() ? snapshot : nullptr;
}

// Returns a reference, so the caller's loop reads the document in place without copying the list.
// The fallback has to be static for the reference to remain valid after the call.
const Json& listField(const Json* object, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json* value = object ? common::field(*object, key) : nullptr;
  return value && value->is_array() ? *value : kEmpty;
}

// One row shape serves all three snapshot lists; side holds a gift count, a time or a rank
// depending on the list that fills it.
Json snapshotRow(std::string label, std::string name, std::string text, std::string side) {
  return {{"label", std::move(label)},
          {"name", std::move(name)},
          {"text", std::move(text)},
          {"side", std::move(side)}};
}

Json snapshotList(std::string_view id, std::string title, std::string empty, Json rows) {
  return {{"id", id},
          {"title", std::move(title)},
          {"empty", std::move(empty)},
          {"rows", std::move(rows)}};
}

// Shows two sources next to each other: the capture session controlled from here, and the live
// snapshot from the last sync document. They are updated separately, so the capture can be running
// while the snapshot still says offline, and the other way round.
Json liveCaptureView(const AppState& state, const i18n::Translator& t) {
  const Json& session = state.captureSession;
  std::string status = state.captureStatus;
  bool running = status == "connected" || status == "connecting";
  // The session may be null when no capture exists, so each text is read through this test and
  // becomes empty instead of being looked up in a value that is not an object.
  auto sessionText = [&](std::string_view key) {
    return session.is_object() ? common::textField(session, key) : std::string();
  };
  std::string none = t.translate("capture.none");

  Json capture = Json::object();
  capture["title"] = t.translate("capture.title");
  capture["headline"] = t.translate(running ? "capture.running" : "capture.notRunning");
  capture["subtitle"] = t.translate("capture.subtitle");
  capture["status"] = {
      {"status", status}, {"label", captureStatusLabel(t, status)}, {"tone", captureTone(status)}};
  capture["username"] = {{"label", t.translate("capture.username")},
                         {"placeholder", t.translate("capture.usernamePlaceholder")},
                         {"value", state.captureUsername},
                         {"intent", "capture.username"}};
  capture["token"] = {{"label", t.translate("capture.token")},
                      {"value", widgetTokenOf(state)},
                      {"help", t.translate("capture.tokenHelp")}};
  Json actions = Json::array();
  actions.push_back(action("start", t.translate("capture.start"), "play",
                           !state.captureBusy && !running, intentJson("capture.start")));
  // Depends on a session record being present, not on the status. A session that ended up in
  // "error" can therefore still be stopped, although the start button is enabled at the same time.
  actions.push_back(action("stop", t.translate("capture.stop"), "square",
                           !state.captureBusy && session.is_object(), intentJson("capture.stop")));
  actions.push_back(action("refresh", t.translate("capture.refresh"), "refresh-cw",
                           !state.captureBusy, intentJson("capture.refresh")));
  capture["actions"] = std::move(actions);

  std::string room = sessionText("roomId");
  std::string lastEvent = sessionText("lastEvent");
  double events = session.is_object() ? common::numberField(session, "eventsReceived", 0) : 0;
  const Json* updatedAt = session.is_object() ? common::field(session, "updatedAt") : nullptr;
  Json figures = Json::array();
  figures.push_back(figure("status", t.translate("capture.status"), captureStatusLabel(t, status)));
  // Only the exact value "session" selects the session label. A missing session or any other mode
  // is shown as anonymous.
  figures.push_back(figure(
      "auth", t.translate("capture.auth"),
      t.translate(sessionText("authMode") == "session" ? "capture.session" : "capture.anonymous")));
  figures.push_back(figure("room", t.translate("capture.room"), room.empty() ? none : room));
  figures.push_back(figure("events", t.translate("capture.events"), i18n::formatCount(events)));
  figures.push_back(
      figure("lastEvent", t.translate("capture.lastEvent"), lastEvent.empty() ? none : lastEvent));
  figures.push_back(figure("updated", t.translate("capture.updated"),
                           i18n::formatClock(i18n::TimeValue::fromJson(updatedAt), none)));
  capture["figures"] = std::move(figures);
  // An error held in the application state comes first; the session's own error is used only when
  // that is empty. With neither, the text is empty.
  std::string error = state.captureError.empty() ? sessionText("error") : state.captureError;
  capture["error"] = error;

  const Json* snap = liveSnapshotOf(state);
  // Live only when isLive is a real boolean true. A missing member, a string "true" or the number
  // 1 all count as offline.
  bool live = snap && common::field(*snap, "isLive") &&
              common::field(*snap, "isLive")->is_boolean() &&
              common::field(*snap, "isLive")->get<bool>();
  double seq = snap ? common::numberField(*snap, "seq", 0) : 0;
  Json snapshot = Json::object();
  snapshot["title"] = t.translate("snapshot.title");
  snapshot["live"] = live;
  snapshot["headline"] = t.translate(live ? "hero.liveNow" : "hero.offline");
  snapshot["subtitle"] = t.translate("snapshot.subtitle");
  snapshot["seq"] = "seq " + common::numberToText(seq);
  const Json& supporters = listField(snap, "topSupporters");
  Json snapFigures = Json::array();
  snapFigures.push_back(
      figure("viewers", t.translate("hero.viewers"), snapshotCount(snap, "viewers")));
  // Counts the whole list, while the rows below stop at six: with nine supporters the figure says
  // 9 and the rows run from #1 to #6.
  snapFigures.push_back(figure("supporters", t.translate("snapshot.supporters"),
                               i18n::formatCount(static_cast<double>(supporters.size()))));
  snapFigures.push_back(
      figure("giftCoins", t.translate("snapshot.giftCoins"), snapshotCount(snap, "totalGifts")));
  snapFigures.push_back(
      figure("likes", t.translate("overview.likes"), snapshotCount(snap, "totalLikes")));
  snapFigures.push_back(
      figure("followers", t.translate("overview.followers"), snapshotCount(snap, "newFollowers")));
  snapshot["figures"] = std::move(snapFigures);

  auto grouped = [](const Json& item, std::string_view key) {
    return engine::groupThousands(common::numberField(item, key, 0));
  };
  Json supporterRows = Json::array();
  // The rank is the position in the list, so the order received from the service is what is shown;
  // nothing is sorted here. A supporter with 1200 points gets the formatted points first, then a
  // slash and the coins, with the gift count in the side column.
  for (std::size_t i = 0; i < supporters.size() && i < kSnapshotRows; ++i) {
    const Json& item = supporters[i];
    std::string points = t.translate("snapshot.points", {{"count", grouped(item, "points")}});
    supporterRows.push_back(
        snapshotRow("#" + std::to_string(i + 1), common::textField(item, "name"),
                    points + " / " + grouped(item, "giftCoins") + " " + t.translate("event.coins"),
                    grouped(item, "giftCount")));
  }
  Json activityRows = Json::array();
  const Json& activity = listField(snap, "recentActivity");
  for (std::size_t i = 0; i < activity.size() && i < kSnapshotRows; ++i) {
    const Json& item = activity[i];
    std::string kindLabel = eventKindLabel(t, common::textField(item, "kind"));
    std::string name = common::textField(item, "displayName");
    if (name.empty()) name = common::textField(item, "username");
    // The last resort is the translated kind, so an event without any user still has a name to
    // show in its row.
    if (name.empty()) name = kindLabel;
    activityRows.push_back(
        snapshotRow(kindLabel, name, common::textField(item, "message"),
                    i18n::formatClock(i18n::TimeValue::fromJson(common::field(item, "at")))));
  }
  Json commentRows = Json::array();
  const Json& comments = listField(snap, "recentComments");
  for (std::size_t i = 0; i < comments.size() && i < kSnapshotRows; ++i) {
    const Json& item = comments[i];
    // Accepts only a boolean true, so a missing flag or one of another type leaves the comment
    // unmarked.
    auto flag = [&](std::string_view key) {
      const Json* value = common::field(item, key);
      return value && value->is_boolean() && value->get<bool>();
    };
    // Super fan is tested first: someone with both flags gets the super fan label, and the top fan
    // label needs the first flag to be unset.
    std::string label = t.translate(flag("isSuperFan") ? "event.superfan"
                                    : flag("isTopFan") ? "trigger.topFanEmote"
                                                       : "event.comment");
    std::string name = common::textField(item, "displayName");
    if (name.empty()) name = common::textField(item, "username");
    std::string rank = common::textField(item, "supporterRank");
    // The number sign is added only in front of a rank that exists: "3" becomes "#3", and no rank
    // leaves the side column empty instead of showing a lone sign.
    commentRows.push_back(snapshotRow(label, name, common::textField(item, "comment"),
                                      rank.empty() ? "" : "#" + rank));
  }
  Json lists = Json::array();
  lists.push_back(snapshotList("topSupporters", t.translate("snapshot.topSupporters"),
                               t.translate("snapshot.noSupporters"), std::move(supporterRows)));
  lists.push_back(snapshotList("recentActivity", t.translate("snapshot.recentActivity"),
                               t.translate("snapshot.noActivity"), std::move(activityRows)));
  lists.push_back(snapshotList("recentComments", t.translate("snapshot.recentComments"),
                               t.translate("snapshot.noComments"), std::move(commentRows)));
  snapshot["lists"] = std::move(lists);

  Json out = Json::object();
  out["id"] = "live-capture";
  out["kind"] = "live-capture";
  out["capture"] = std::move(capture);
  out["snapshot"] = std::move(snapshot);
  return out;
}

// Reads the same snapshot as the live-capture panel but offers test buttons beside it. The local
// part only summarises the simulator form; editing it happens on the live-input page that the link
// leads to.
Json liveTestView(const AppState& state, const i18n::Translator& t) {
  const Json* snap = liveSnapshotOf(state);
  const Json* isLive = snap ? common::field(*snap, "isLive") : nullptr;
  bool live = isLive && isLive->is_boolean() && isLive->get<bool>();
  Json out = Json::object();
  out["id"] = "live-test";
  out["kind"] = "live-test";
  out["title"] = t.translate("liveTest.title");
  out["cloudTitle"] = t.translate("liveTest.cloud");
  out["subtitle"] = t.translate("liveTest.subtitle");
  std::string url = serviceUrl(state.baseUrl, "/dashboard/live-test");
  Json urlArgs = Json::object();
  urlArgs["url"] = url;
  Json open = action("open", t.translate("liveTest.open"), "external-link", true,
                     intentJson("openExternal", std::move(urlArgs)));
  open["href"] = url;
  out["open"] = std::move(open);

  Json figures = Json::array();
  figures.push_back(figure("status", t.translate("live.status"),
                           t.translate(live ? "overview.live" : "overview.offline")));
  figures.push_back(
      figure("viewers", t.translate("overview.viewers"), snapshotCount(snap, "viewers")));
  figures.push_back(
      figure("gifts", t.translate("overview.gifts"), snapshotCount(snap, "totalGifts")));
  figures.push_back(
      figure("likes", t.translate("overview.likes"), snapshotCount(snap, "totalLikes")));
  figures.push_back(
      figure("followers", t.translate("overview.followers"), snapshotCount(snap, "newFollowers")));
  // The token is masked here, where it only serves to recognise which one is in use. The
  // live-capture panel gives the value in full.
  figures.push_back(
      figure("token", t.translate("widgetLinks.token"), service::maskToken(widgetTokenOf(state))));
  out["figures"] = std::move(figures);

  const engine::SimulatorForm& form = state.simulator;
  double coins = common::toNumber(form.coins, 0);
  // Raises anything below 1, and a value that is not a number, to 1: a form with 0 coins and no
  // gift name reads "Rose / 1", and one with 25 coins reads "Rose / 25". Only the summary changes;
  // the form keeps what was entered.
  if (std::isnan(coins) || coins < 1) coins = 1;
  Json local = Json::object();
  local["title"] = t.translate("liveTest.local");
  local["user"] = form.username.empty() ? "viewer" : form.username;
  local["gift"] = (form.giftName.empty() ? std::string("Rose") : form.giftName) + " / " +
                  common::numberToText(coins);
  Json pageArgs = Json::object();
  pageArgs["page"] = "live-input";
  Json link = action("liveInput", t.translate("sidebar.liveInput"), "radio", true,
                     intentJson("navigate", std::move(pageArgs)));
  link["href"] = "#live-input";
  local["link"] = std::move(link);
  out["local"] = std::move(local);

  Json buttons = Json::array();
  const std::pair<std::string_view, std::string_view> kinds[] = {{"gift", "liveTest.sendGift"},
                                                                 {"likes", "liveTest.sendLikes"},
                                                                 {"follow", "liveTest.sendFollow"},
                                                                 {"reset", "liveTest.resetAll"}};
  // The first of each pair is sent back as the kind argument and also serves as the button's id;
  // the second is the label's dictionary key. Here the kind is "likes", whereas the simulator form
  // uses "like", so the two sets of names are not interchangeable.
  for (const auto& [kind, key] : kinds) {
    Json args = Json::object();
    args["kind"] = kind;
    Json button = action(kind, t.translate(key), kind == "reset" ? "trash-2" : "zap", true,
                         intentJson("liveTest.send", std::move(args)));
    // Reset is the only button marked as dangerous, and it also gets the bin icon, so that it
    // stands apart from the three that send an event.
    button["danger"] = kind == "reset";
    buttons.push_back(std::move(button));
  }
  out["buttons"] = std::move(buttons);

  Json entries = Json::array();
  const Json& activity = listField(snap, "recentActivity");
  for (std::size_t i = 0; i < activity.size() && i < 3; ++i) {
    const Json& item = activity[i];
    std::string name = common::textField(item, "displayName");
    if (name.empty()) name = common::textField(item, "username");
    // Falls back to the raw kind, such as "follow", and not to its translated label as the capture
    // panel does.
    if (name.empty()) name = common::textField(item, "kind");
    entries.push_back({{"name", std::move(name)}, {"message", common::textField(item, "message")}});
  }
  out["snapshot"] = {{"title", t.translate("liveTest.snapshot")},
                     {"entries", std::move(entries)},
                     {"empty", t.translate("live.noEvents")}};
  return out;
}

}  // namespace

// Collects what the notifications need in one pass over the logs. The recent lines are the first
// five records, so the caller decides by the order of the list which ones count as recent; errors
// and warnings are counted to the end, including those after the fifth.
RecordFigures recordFiguresFromLogs(const Json& logs, std::size_t pendingLogs,
                                    std::size_t pendingSessions) {
  RecordFigures figures;
  figures.pendingLogs = pendingLogs;
  figures.pendingSessions = pendingSessions;
  // The pending counts are set before this test, so they survive even when the logs are not a
  // list; only the log figures stay at their defaults.
  if (!logs.is_array()) return figures;
  for (const Json& record : logs) {
    std::string level = common::textField(record, "level");
    if (level == "error" || level == "warning") ++figures.errorsAndWarnings;
    if (figures.recentLogs.size() < kRecentLogCount) figures.recentLogs.push_back(record);
  }
  return figures;
}

std::size_t notificationCount(const AppState& state, const RecordFigures& figures) {
  // Pending records are capped, 50 for logs and 20 for sessions, so a long upload queue cannot
  // swamp the other causes. With 3 errors or warnings, 120 pending logs, 2 pending sessions and an
  // OBS error the sum is 3 + 50 + 2 + 1 = 56, before failed engine actions are added.
  std::size_t count = figures.errorsAndWarnings + std::min<std::size_t>(figures.pendingLogs, 50) +
                      std::min<std::size_t>(figures.pendingSessions, 20);
  if (!state.liveInputError.empty()) ++count;
  if (!state.obsError.empty()) ++count;
  return count + static_cast<std::size_t>(state.engine.failed);
}

// Tries the synced account first, then the name stored with the session, then a translated
// default. Each step is skipped when its text is missing or empty, so the result depends on the
// current language only in the last case.
std::string creatorDisplayName(const AppState& state, const i18n::Translator& translator) {
  if (state.syncDocument) {
    std::string synced =
        nonEmptyText(path(&*state.syncDocument, {"setup", "account", "displayName"}));
    if (!synced.empty()) return synced;
  }
  if (state.session) {
    std::string name = nonEmptyText(path(&*state.session, {"user", "creatorName"}));
    if (!name.empty()) return name;
  }
  return translator.translate("brand.defaultCreator");
}

std::string avatarInitials(std::string_view name) {
  // Two characters, never half of one: stop at the third code point's lead byte.
  std::size_t end = 0;
  int characters = 0;
  while (end < name.size()) {
    auto byte = static_cast<unsigned char>(name[end]);
    // In UTF-8 every byte after the first of a character has the form 10xxxxxx, so any other
    // pattern starts a new one. "viewer" stops at the third letter with end at 2 and gives "VI"; a
    // name in two-byte letters stops with end at 4.
    bool lead = (byte & 0xC0) != 0x80;
    // The counter moves only on lead bytes, because the second test is skipped for the others.
    // Breaking before end is advanced keeps the third character out entirely; a name of one
    // character simply runs to its end.
    if (lead && ++characters > 2) break;
    ++end;
  }
  return common::toUpper(name.substr(0, end));
}

std::string sectionProgressText(const i18n::Translator& translator, std::string_view pageId) {
  SectionPosition position = sectionPosition(pageId);
  std::string current = std::to_string(position.current);
  std::string total = std::to_string(position.total);
  return translator.translate("page.sectionProgress", {{"current", current}, {"total", total}});
}

Json intentJson(std::string_view name, Json args) {
  Json out = Json::object();
  out["name"] = name;
  // A value that is not an object is replaced by an empty one, so every intent leaves here with an
  // args object, also when none was given.
  out["args"] = args.is_object() ? std::move(args) : Json::object();
  return out;
}

Json actionJson(std::string_view id, std::string label, std::string_view icon, bool enabled,
                Json intent) {
  Json out = Json::object();
  out["id"] = id;
  out["label"] = std::move(label);
  out["icon"] = icon;
  out["enabled"] = enabled;
  out["intent"] = std::move(intent);
  return out;
}

Json labelledJson(std::string_view id, std::string label, std::string value) {
  return Json{{"id", id}, {"label", std::move(label)}, {"value", std::move(value)}};
}

// Exactly one of signIn and frame is filled and the other is null, both following the same flag as
// screen. The figures are used only in the frame, so they have no effect while signed out.
Json buildShellView(const AppState& state, const i18n::Translator& translator,
                    const RecordFigures& figures) {
  bool app = signedIn(state);
  Json out = Json::object();
  out["screen"] = app ? "app" : "signIn";
  out["locale"] = localeCode(state.locale);
  out["direction"] = textDirection(state.locale);
  out["page"] = state.page;
  out["location"] = state.location;
  out["busy"] = state.busy;
  out["errorNotice"] = state.errorNotice;
  out["statusMessage"] = state.message;
  // Also set outside the frame, so the language can be changed on the sign-in screen, where there
  // is no top bar.
  out["languageToggle"] = languageToggle(translator);
  out["signIn"] = app ? Json(nullptr) : signInView(state, translator);
  out["frame"] = app ? frameView(state, translator, figures) : Json(nullptr);
  return out;
}

Json buildPageView(const AppState& state, const i18n::Translator& translator) {
  // Checked before the dispatch below, so a page needs an entry in the page table as well as a
  // branch here; with the branch alone it would still end as "fallback". The page id is returned
  // unchanged, which tells the two cases apart: "fallback" for an unknown page, "empty" for a
  // known one without a view of its own.
  if (!findPage(state.page)) {
    Json out = Json::object();
    out["id"] = state.page;
    out["kind"] = "fallback";
    return out;
  }
  if (state.page == "web-dashboard") return webDashboardView(state, translator);
  if (state.page == "account") return accountView(state, translator);
  if (state.page == "live-input") return liveInputView(state, translator);
  if (state.page == "live-capture") return liveCaptureView(state, translator);
  if (state.page == "live-test") return liveTestView(state, translator);
  // Pages whose content has not landed yet: header and tabs over an empty panel.
  Json out = Json::object();
  out["id"] = state.page;
  out["kind"] = "empty";
  return out;
}

}  // namespace kavro::shell::app
