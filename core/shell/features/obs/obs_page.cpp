/*
 * Lets the creator control OBS from one page: connect, switch scenes, show or hide the overlay
 * source, and create or update it. Intents call the methods here, which send commands to the OBS
 * client; results come back through guarded completions, and connection state comes through a
 * subscription that fills status_. Settings are held in settings_ and written to the store as they
 * change, except the password, which goes to the credential store. Failures collect in error_,
 * which the next command clears, and the changed hook tells the outside that buildView would now
 * give a different page.
 */
#include "core/shell/features/obs/obs_page.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <utility>

#include "core/common/note.hpp"
#include "core/common/uuid.hpp"
#include "core/i18n/labels.hpp"
#include "core/obs/detail/ws_url.hpp"
#include "core/store/keys.hpp"

namespace kavro::shell::app {
namespace {

// OBS on this computer: a loopback address or "localhost".
bool isLoopbackObsUrl(std::string_view url) {
  // Decides from the text alone and looks no name up: a URL that does not parse, or any host name
  // other than "localhost", counts as not local.
  const obs::detail::ParsedWsUrl parsed = obs::detail::parseWsUrl(url);
  if (!parsed.address) return false;
  const std::string& host = parsed.address->host;
  // Tested apart because "localhost" is a name, which make_address would reject.
  if (host == "localhost") return true;
  boost::system::error_code error;
  // The overload with an error code reports a host that is no IP address without throwing. Both
  // the IPv4 and IPv6 loopback addresses pass.
  const auto address = boost::asio::ip::make_address(host, error);
  return !error && address.is_loopback();
}

// An empty stored value is treated like a missing one. The constructor reads the scene without
// this helper, since an empty scene is a valid state meaning that none is chosen yet.
std::string storedOr(const store::KeyValueStore& store, std::string_view key,
                     std::string_view fallback) {
  std::optional<std::string> value = store.get(key);
  if (!value || value->empty()) return std::string(fallback);
  return *value;
}

Json intent(std::string_view name, Json args = Json::object()) {
  return Json{{"name", name}, {"args", std::move(args)}};
}

// The icon key is left out when no icon is given. The intent carries empty arguments; the scene
// buttons, which need one, call intent() directly.
Json action(std::string_view id, std::string label, bool enabled, std::string_view intentName,
            std::string_view icon = {}) {
  Json out{{"id", id},
           {"label", std::move(label)},
           {"enabled", enabled},
           {"intent", intent(intentName)}};
  if (!icon.empty()) out["icon"] = icon;
  return out;
}

}  // namespace

ObsPage::ObsPage(runtime::Scheduler& scheduler, store::KeyValueStore& store,
                 service::CredentialStore& secrets, records::LogStore& logs, obs::ObsClient& client,
                 const i18n::Translator& translator, std::string localOverlayUrl, Hooks hooks)
    : scheduler_(scheduler),
      store_(store),
      secrets_(secrets),
      logs_(logs),
      client_(client),
      translator_(translator),
      localOverlayUrl_(std::move(localOverlayUrl)),
      hooks_(std::move(hooks)),
      self_(std::make_shared<ObsPage*>(this)) {
  settings_.url = storedOr(store_, store::keys::kObsUrl, kDefaultObsUrl);
  settings_.scene = store_.get(store::keys::kObsScene).value_or("");
  settings_.source = storedOr(store_, store::keys::kObsSource, kDefaultObsSource);
  // The password is read from the credential store and is deliberately absent from the write-back
  // below, which puts plain settings into the ordinary store.
  settings_.password = secrets_.get(kObsPasswordEntry).value_or("");
  passwordPersistent_ = secrets_.persistent();
  // The settings are written back once at start, so the defaults are what the store holds.
  persist(store::keys::kObsUrl, settings_.url);
  persist(store::keys::kObsScene, settings_.scene);
  persist(store::keys::kObsSource, settings_.source);

  // The first call comes at once with the current status; only later changes are news.
  unsubscribe_ = client_.subscribe([this](const obs::ObsStatus& status) {
    // Must be worked out before status_ is overwritten, because it compares the old status with
    // the new one. Going from connected to not connected counts as a loss only if following_ is
    // set and ownChange_ is not: the same change during disconnect() leads to a plain notify.
    bool lost = following_ && !ownChange_ && status_.connected && !status.connected;
    status_ = status;
    // connectionLost notifies by itself, so returning here avoids a second call for the same
    // change.
    if (lost) return connectionLost();
    if (following_) notify();
  });
  // Set only after subscribe has returned, so the immediate first call fills status_ without
  // notifying anyone.
  following_ = true;
}

// The shared cell is emptied first, so a completion that still arrives finds null and does
// nothing. Then the status subscription, whose callback holds this, is ended.
ObsPage::~ObsPage() {
  *self_ = nullptr;
  if (unsubscribe_) unsubscribe_();
}

// Wraps a result handler so that it may outlive the page. The completion holds only a weak pointer
// to the cell in self_, and the handler receives the page as an argument, which spares it from
// capturing this.
template <class T>
obs::Completion<T> ObsPage::guarded(std::function<void(ObsPage&, obs::Result<T>)> handler) {
  return
      [weak = std::weak_ptr<ObsPage*>(self_), handler = std::move(handler)](obs::Result<T> result) {
        // Two tests are needed: the lock fails once the cell is gone, and the null covers a cell
        // that still exists after the destructor has begun.
        auto self = weak.lock();
        if (!self || *self == nullptr) return;
        handler(**self, std::move(result));
      };
}

void ObsPage::notify() {
  if (hooks_.changed) hooks_.changed();
}

// Callers change settings_ before calling this, so a failed write leaves the new value in use.
// Only StoreError is caught; anything else passes through.
void ObsPage::persist(std::string_view key, const std::string& value) {
  try {
    store_.set(key, value);
  } catch (const store::StoreError& error) {
    // The setting stays in effect for this run; only its survival of a restart is lost.
    common::operatorNote("obs", "could not store " + std::string(key) + ": " + error.what());
  }
}

// A log entry that cannot be written must not stop the action that wanted it:
// createOrUpdateSource, for one, still has to notify after this call.
void ObsPage::writeLog(std::string_view message, std::optional<Json> meta) {
  try {
    logs_.writeLog("info", "obs", message, std::move(meta));
  } catch (const store::StoreError& error) {
    common::operatorNote("obs", std::string("could not write the log entry: ") + error.what());
  }
}

// An empty text falls back to the given translation key, so error_ is not left empty just because
// the client gave no words. buildView takes a filled error_ as the sign of a failure.
void ObsPage::fail(std::string text, std::string_view fallbackKey) {
  error_ = text.empty() ? translator_.translate(fallbackKey) : std::move(text);
  notify();
}

template <class T>
void ObsPage::failWith(const obs::Result<T>& result, std::string_view fallbackKey,
                       std::string_view source) {
  // Failures with a known code get wording of their own; the rest show the client's text. The
  // source name is used only in the message about the wrong kind of source.
  if (result.errorCode() == obs::kAuthenticationFailed) {
    return fail(translator_.translate("obs.passwordRefused"), fallbackKey);
  }
  if (result.errorCode() == obs::kNotBrowserSource) {
    return fail(translator_.translate("obs.notBrowserSource", {{"source", i18n::isolate(source)}}),
                fallbackKey);
  }
  fail(result.error(), fallbackKey);
}

void ObsPage::connectionLost() {
  // Said as a failure, in the status line, the notifications and the frame's notice; the notice
  // replaces whatever success was shown last, which no longer holds.
  error_ = translator_.translate("obs.connectionLost");
  if (hooks_.setFailureMessage) hooks_.setFailureMessage(i18n::LocalText("obs.connectionLost"));
  notify();
}

bool ObsPage::namesSet() const {
  return !settings_.scene.empty() && !settings_.source.empty();
}

bool ObsPage::canCommand() const {
  return status_.connected;
}

// --- actions ---

void ObsPage::connect() {
  // A second connect while one runs would only restart the attempt; the button is disabled.
  if (status_.connecting) return;
  // The old error is removed and the page told before the attempt begins, so a past failure does
  // not stand beside the new state.
  error_.clear();
  notify();
  // The flag covers only status changes reported while the call itself is running. If the client
  // drops an old connection at that point, it is not announced as lost. A drop that comes later
  // finds the flag cleared and is.
  ownChange_ = true;
  client_.connect(settings_.url, settings_.password,
                  guarded<std::monostate>([](ObsPage& page, obs::Result<> result) {
                    if (!result.ok()) page.failWith(result, "obs.connectFailed");
                  }));
  ownChange_ = false;
}

// Marks the change as the page's own, so the subscription does not report a wanted disconnect as a
// lost connection.
void ObsPage::disconnect() {
  ownChange_ = true;
  client_.disconnect();
  ownChange_ = false;
}

void ObsPage::refreshScenes() {
  error_.clear();
  notify();
  // The list in a successful result is not used here: the scenes on the page come from status_,
  // which only the subscription sets.
  client_.refreshScenes(guarded<std::vector<std::string>>(
      [](ObsPage& page, obs::Result<std::vector<std::string>> result) {
        if (!result.ok()) page.fail(result.error(), "obs.commandFailed");
      }));
}

// Takes the scene from the settings and does not check it. The rule in addIntents asks for a
// connection and a chosen scene before this runs.
void ObsPage::switchScene() {
  error_.clear();
  notify();
  client_.setCurrentScene(settings_.scene,
                          guarded<std::monostate>([](ObsPage& page, obs::Result<> result) {
                            if (!result.ok()) page.fail(result.error(), "obs.commandFailed");
                          }));
}

void ObsPage::setSourceVisible(bool visible) {
  error_.clear();
  notify();
  client_.setSourceVisible(settings_.scene, settings_.source, visible,
                           guarded<std::monostate>([](ObsPage& page, obs::Result<> result) {
                             if (!result.ok()) page.fail(result.error(), "obs.commandFailed");
                           }));
}

void ObsPage::createOrUpdateSource() {
  // Needed because the intent's rule asks only for a connection and names, so a second press
  // during a running update gets this far.
  if (sourceBusy_) return;
  sourceBusy_ = true;
  error_.clear();
  notify();
  obs::BrowserSourceOptions options;
  options.sceneName = settings_.scene;
  options.sourceName = settings_.source;
  options.url = localOverlayUrl_;
  // Without the hook the sound is taken to play on this PC only.
  const std::string place = hooks_.soundOutput ? hooks_.soundOutput() : "pc";
  // "pc" keeps audio out of OBS and leaves the monitor type unset. "both" routes audio with
  // monitoring off, and "overlay" routes it with monitoring and output.
  options.routeAudio = place != "pc";
  // With "both" this PC already plays every sound: OBS must not play it here a second time.
  if (place == "both") options.monitorType = "OBS_MONITORING_TYPE_NONE";
  if (place == "overlay") options.monitorType = "OBS_MONITORING_TYPE_MONITOR_AND_OUTPUT";
  // The names are copied into the handler because the settings may be edited before OBS answers;
  // the log and any error then name the source that was really asked for.
  client_.ensureBrowserSource(
      options, guarded<std::string>([scene = options.sceneName, source = options.sourceName](
                                        ObsPage& page, obs::Result<std::string> result) {
        // Cleared before the result is looked at, so success and failure both free the button
        // again.
        page.sourceBusy_ = false;
        // Set only when OBS does not know the input kind, which makes buildView add the
        // instructions for setting the source up by hand. Any other result, success included,
        // takes them away again.
        page.manualSource_ = !result.ok() && result.errorCode() == obs::kInvalidInputKind;
        if (!result.ok()) {
          page.failWith(result, "obs.commandFailed", source);
          return;
        }
        // The outcome text becomes part of a translation key, so every value the client can return
        // needs an entry under "obs.result.".
        const std::string& outcome = result.value();
        if (page.hooks_.setStatusMessage) {
          page.hooks_.setStatusMessage(
              i18n::LocalText("obs.sourceResult").label("result", "obs.result." + outcome));
        }
        page.writeLog("OBS browser source " + outcome + ".",
                      Json{{"scene", scene}, {"source", source}});
        page.notify();
      }));
}

void ObsPage::useScene(std::string_view scene) {
  setScene(std::string(scene));
}

void ObsPage::copyUrl() {
  if (hooks_.copyText) hooks_.copyText(localOverlayUrl_);
  if (hooks_.setStatusMessage) hooks_.setStatusMessage(i18n::LocalText("obs.sourceCopied"));
  notify();
}

void ObsPage::testOverlay() {
  writeLog("OBS overlay test triggered.", std::nullopt);
  if (hooks_.publishOverlay) {
    hooks_.publishOverlay(Json{{"id", common::randomUuid()},
                               {"type", "message"},
                               {"title", translator_.translate("obs.testTitle")},
                               {"message", translator_.translate("obs.testMessage")},
                               {"position", "center"}});
  }
  if (hooks_.setStatusMessage) hooks_.setStatusMessage(i18n::LocalText("obs.testTriggered"));
  // Each test clears after its own delay, whatever was published in between.
  std::erase_if(overlayClears_, [](const runtime::Timer& timer) { return !timer.pending(); });
  // Publishing null takes the test message down. The timer is kept in overlayClears_, and the
  // erase above drops those that have already fired, so repeated tests do not make the list grow.
  overlayClears_.push_back(scheduler_.callAfter(kTestOverlayMs, [this] {
    if (hooks_.publishOverlay) hooks_.publishOverlay(nullptr);
  }));
  notify();
}

// Only stores the address; a connection that is already open is left alone, and the next connect()
// uses the new value.
void ObsPage::setUrl(std::string value) {
  settings_.url = std::move(value);
  persist(store::keys::kObsUrl, settings_.url);
  notify();
}

void ObsPage::setPassword(std::string value) {
  // An unchanged password causes neither a write nor a notify. The other setters write in any
  // case, which restoreBackup counts on.
  if (value == settings_.password) return;
  settings_.password = std::move(value);
  // Clearing the field removes the entry instead of storing an empty one. The flag then shows
  // whether the store is persistent at all.
  if (settings_.password.empty()) {
    secrets_.remove(kObsPasswordEntry);
    passwordPersistent_ = secrets_.persistent();
  } else {
    // A refused write keeps the password for this run only; the page says so.
    passwordPersistent_ =
        secrets_.set(kObsPasswordEntry, settings_.password) && secrets_.persistent();
  }
  notify();
}

void ObsPage::setScene(std::string value) {
  settings_.scene = std::move(value);
  persist(store::keys::kObsScene, settings_.scene);
  notify();
}

void ObsPage::setSource(std::string value) {
  settings_.source = std::move(value);
  persist(store::keys::kObsSource, settings_.source);
  notify();
}

// --- intents ---

void ObsPage::addIntents(IntentTable& table) {
  // Field edits: {"value": text}.
  using Setter = void (ObsPage::*)(std::string);
  // Ties each field intent to its setter. buildView puts the same intent names into the form, so a
  // rename has to be made in both places.
  static constexpr std::pair<std::string_view, Setter> kFields[] = {
      {"obs.url", &ObsPage::setUrl},
      {"obs.password", &ObsPage::setPassword},
      {"obs.scene", &ObsPage::setScene},
      {"obs.source", &ObsPage::setSource},
  };
  for (const auto& [name, setter] : kFields) {
    // The setter is captured by value, because the loop's binding is gone by the time the handler
    // runs.
    table.add(std::string(name), {{"value"}}, [this, setter](const IntentArgs& args) {
      (this->*setter)(args.text("value"));
      return IntentResult::done();
    });
  }

  // Buttons, each with the rule that enables it.
  auto button = [&](std::string name, std::function<bool()> enabled, std::function<void()> run) {
    // The rule is evaluated when the button is pressed, not when it is registered. If it fails,
    // nothing runs and the intent still reports done, so a press from an outdated page is dropped
    // silently.
    table.add(std::move(name), {},
              [enabled = std::move(enabled), run = std::move(run)](const IntentArgs&) {
                if (enabled()) run();
                return IntentResult::done();
              });
  };
  auto connected = [this] { return status_.connected; };
  auto withScene = [this] { return status_.connected && !settings_.scene.empty(); };
  auto withNames = [this] { return status_.connected && namesSet(); };
  auto always = [] { return true; };
  // This rule lets a press through while an attempt is running; connect() itself returns early in
  // that case.
  button(
      "obs.connect", [this] { return !status_.connected; }, [this] { connect(); });
  button("obs.disconnect", always, [this] { disconnect(); });
  button("obs.refreshScenes", connected, [this] { refreshScenes(); });
  button("obs.switchScene", withScene, [this] { switchScene(); });
  button("obs.showSource", withNames, [this] { setSourceVisible(true); });
  button("obs.hideSource", withNames, [this] { setSourceVisible(false); });
  button("obs.createUpdateSource", withNames, [this] { createOrUpdateSource(); });
  button("obs.copyUrl", always, [this] { copyUrl(); });
  button("obs.testOverlay", always, [this] { testOverlay(); });
  table.add("obs.useScene", {{"scene"}}, [this](const IntentArgs& args) {
    std::string scene = args.text("scene");
    // Checked against the full current list, not just the scenes shown as buttons. Unlike the
    // buttons above, a scene that has since vanished gives a refusal.
    if (std::ranges::find(status_.scenes, scene) == status_.scenes.end()) {
      return IntentResult::refuse("the scene is not listed");
    }
    useScene(scene);
    return IntentResult::done();
  });
}

void ObsPage::addDiagnostics(records::DiagnosticsInputs& in) {
  in.obsStatus = status_.toJson();
  in.obsScene = settings_.scene;
  in.obsSource = settings_.source;
}

// The password is not among the backed-up values, so a restore leaves the current one in place.
void ObsPage::addBackup(records::SettingsBackupInputs& in) {
  in.obsUrl = settings_.url;
  in.obsScene = settings_.scene;
  in.obsSource = settings_.source;
}

void ObsPage::restoreBackup(const records::RestoredSettings& restored) {
  // Written even when unchanged: the backup's values are what the store holds afterwards.
  // A member of the wrong type keeps the current value.
  if (restored.obsUrl && !restored.keeps("obs.url")) {
    // A backup file may come from anyone: an OBS address elsewhere would be sent the OBS
    // password. Such an address is kept out (the creator can still type one on the page).
    if (isLoopbackObsUrl(*restored.obsUrl)) {
      setUrl(*restored.obsUrl);
    } else {
      // Logs directly and not through writeLog, which always uses the "info" level; the same guard
      // keeps a failed entry from ending the restore before scene and source are handled.
      try {
        logs_.writeLog("warning", "obs",
                       "OBS address from a settings backup refused: only OBS on this computer "
                       "is taken from a backup; kept " +
                           settings_.url + ".",
                       Json{{"refused", *restored.obsUrl}});
      } catch (const store::StoreError& error) {
        common::operatorNote("obs", std::string("could not write the log entry: ") + error.what());
      }
    }
  }
  // Scene and source pass through their setters, so each one is stored and announced. An empty
  // scene from the backup is taken over as well.
  if (!restored.keeps("obs.scene")) setScene(restored.obsScene);
  if (!restored.keeps("obs.source")) setSource(restored.obsSource);
}

// --- view ---

Json ObsPage::buildView(const i18n::Translator& t) const {
  const bool connected = status_.connected;
  const bool connecting = status_.connecting;
  const bool names = namesSet();

  Json view;
  view["id"] = "obs";
  view["kind"] = "obs";
  view["title"] = t.translate("obs.title");
  // Connected wins over connecting if both are set.
  view["connection"] = {
      {"state", connected ? "connected" : (connecting ? "connecting" : "disconnected")},
      {"label", i18n::obsConnectionLabel(t, connected, connecting)}};
  view["copyUrl"] = action("copyUrl", t.translate("obs.copyUrl"), true, "obs.copyUrl");
  view["testOverlay"] =
      action("testOverlay", t.translate("obs.testOverlay"), true, "obs.testOverlay", "play");

  // Picks the detail by readiness. The source step is always ready, so its empty second key is
  // never translated.
  auto step = [&](std::string_view id, std::string_view label, bool ready,
                  std::string_view readyKey, std::string_view todoKey) {
    return Json{{"id", id},
                {"label", t.translate(label)},
                {"ready", ready},
                {"detail", t.translate(ready ? readyKey : todoKey)}};
  };
  view["readiness"] = {
      {"title", t.translate("obs.readyTitle")},
      {"help", t.translate("obs.readyHelp")},
      {"steps", Json::array({step("source", "obs.stepSource", true, "obs.stepSourceReady", ""),
                             step("connection", "obs.stepConnection", connected,
                                  "obs.stepConnectionReady", "obs.stepConnectionTodo"),
                             step("scene", "obs.stepScene", names, "obs.stepSceneReady",
                                  "obs.stepSceneTodo")})},
      {"urlLabel", t.translate("obs.localSourceUrl")},
      {"url", localOverlayUrl_}};

  view["form"] = {{"url",
                   {{"label", t.translate("obs.websocketUrl")},
                    {"value", settings_.url},
                    {"intent", "obs.url"}}},
                  // The password itself never leaves the core: only whether one is set and kept.
                  {"password",
                   {{"label", t.translate("obs.password")},
                    {"placeholder", t.translate("obs.passwordPlaceholder")},
                    {"isSet", !settings_.password.empty()},
                    {"persistent", passwordPersistent_},
                    {"intent", "obs.password"}}},
                  {"scene",
                   {{"label", t.translate("obs.scene")},
                    {"value", settings_.scene},
                    {"placeholder", status_.scenes.empty() ? t.translate("obs.scenePlaceholder")
                                                           : status_.scenes.front()},
                    {"intent", "obs.scene"}}},
                  {"source",
                   {{"label", t.translate("obs.source")},
                    {"value", settings_.source},
                    {"intent", "obs.source"}}}};

  Json actions = Json::array();
  // Connect and disconnect share the first place in the row. While an attempt runs, connect stays
  // visible but disabled.
  if (connected) {
    actions.push_back(
        action("disconnect", t.translate("obs.disconnect"), true, "obs.disconnect", "square"));
  } else {
    actions.push_back(
        action("connect", t.translate("obs.connect"), !connecting, "obs.connect", "play"));
  }
  // The enabled flags from here on repeat the rules given to button() in addIntents. Change both
  // together, or a button may look active and do nothing.
  actions.push_back(action("refreshScenes", t.translate("obs.refreshScenes"), connected,
                           "obs.refreshScenes", "refresh-cw"));
  actions.push_back(action("switchScene", t.translate("obs.switchScene"),
                           connected && !settings_.scene.empty(), "obs.switchScene", "monitor"));
  actions.push_back(
      action("showSource", t.translate("obs.showSource"), connected && names, "obs.showSource"));
  actions.push_back(
      action("hideSource", t.translate("obs.hideSource"), connected && names, "obs.hideSource"));
  // While an update runs, the label and icon change and the button is disabled, until the
  // completion clears sourceBusy_.
  actions.push_back(
      action("createUpdateSource",
             t.translate(sourceBusy_ ? "obs.updatingSource" : "obs.createUpdateSource"),
             connected && names && !sourceBusy_, "obs.createUpdateSource",
             sourceBusy_ ? "loader-circle" : "layers"));
  view["actions"] = std::move(actions);
  view["busy"] = sourceBusy_;

  view["note"] = {{"label", t.translate("obs.browserSource")}, {"url", localOverlayUrl_}};
  if (manualSource_) {
    view["manualSource"] = {{"title", t.translate("obs.manualTitle")},
                            {"help", t.translate("obs.manualHelp")},
                            {"url", localOverlayUrl_}};
  }
  // A failure of the page's own hides the client's status message until error_ is cleared. The
  // client's message is translated with the scene and source names; error_ already holds finished
  // text.
  view["statusLine"] = {
      {"text", error_.empty() ? i18n::translateObsMessage(t, status_.message, settings_.scene,
                                                          settings_.source)
                              : error_},
      {"error", !error_.empty()}};

  // No scenes gives null, not an object with an empty list.
  if (status_.scenes.empty()) {
    view["scenes"] = nullptr;
  } else {
    Json entries = Json::array();
    // Only the first kSceneButtons scenes become buttons. A scene further down can still be typed
    // into the scene field.
    const std::size_t shown = std::min(status_.scenes.size(), kSceneButtons);
    for (std::size_t i = 0; i < shown; ++i) {
      const std::string& scene = status_.scenes[i];
      // The selected mark compares exact names, so a typed scene that OBS does not list leaves
      // every button unmarked.
      entries.push_back({{"name", scene},
                         {"selected", scene == settings_.scene},
                         {"title", t.translate("obs.selectScene")},
                         {"intent", intent("obs.useScene", Json{{"scene", scene}})}});
    }
    view["scenes"] = {{"label", t.translate("obs.scenesFound")}, {"entries", std::move(entries)}};
  }
  return view;
}

Json ObsPage::summary() const {
  return Json{
      {"connected", status_.connected}, {"scene", settings_.scene}, {"source", settings_.source}};
}

}  // namespace kavro::shell::app
