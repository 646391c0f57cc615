#include "core/shell/app/application.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/gifts/gift_catalog.hpp"
#include "core/outputs/output_executor.hpp"
#include "core/outputs/view_ports.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/service/device.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_models.hpp"
#include "core/i18n/labels.hpp"
#include "core/store/keys.hpp"

#ifndef KAVRO_APP_VERSION
#define KAVRO_APP_VERSION "0.1.13"
#endif

namespace kavro::shell::app {
namespace {

// Transfers of the application's own HTTP client run on this many threads: the live poll, the
// sync loop and the capture poll are the only regular callers.
constexpr std::size_t kServiceThreads = 2;

// Operator-facing notes about input the core ignored; never shown to the creator.
void note(std::string_view what) {
  std::cerr << "kavro shell: " << what << '\n';
}

std::optional<std::string> readKey(const store::KeyValueStore& store, std::string_view key) {
  try {
    return store.get(key);
  } catch (const std::exception& error) {
    note(std::string("could not read ") + std::string(key) + ": " + error.what());
    return std::nullopt;
  }
}

// The text argument `name`, or nothing when it is missing or not text.
std::optional<std::string> textArg(const Json& args, std::string_view name) {
  const Json* value = common::field(args, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

Application::Application(runtime::Scheduler& scheduler, store::KeyValueStore& store,
                         records::LogStore& logs, server::ControlSender& sender,
                         runtime::NativeBridge* bridge, std::string localOverlayUrl)
    : scheduler_(scheduler),
      store_(store),
      logs_(logs),
      sender_(sender),
      bridge_(bridge),
      localOverlayUrl_(std::move(localOverlayUrl)),
      translator_(i18n::Locale::kAr),
      overlay_(store, scheduler),
      effects_(scheduler, sender),
      engine_(scheduler),
      rules_(store, engine_, logs),
      feed_(engine_, scheduler),
      sessions_(store, scheduler, [&store] { return service::getDeviceId(store); }) {
  // The recent events' detail lines in the interface language of the moment they arrive.
  engine::FeedText text;
  text.translate = [this](std::string_view key, const engine::TextValues& values) {
    std::vector<i18n::Placeholder> placeholders;
    placeholders.reserve(values.size());
    for (const auto& [name, value] : values) placeholders.push_back({name, value});
    return translator_.translate(key, i18n::Placeholders(placeholders));
  };
  feed_.setText(std::move(text));
}

Application::~Application() {
  stop();
  // Transfers still running end here; their replies are dropped with the parts below.
  if (ownWorkers_) ownWorkers_->shutdown();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Application::start() {
  if (started_) return;
  started_ = true;
  makeServiceParts();
  makeOutputs();
  loadState();
  modules_ = makePageModules(*this);
  startLoops();
  for (auto& module : modules_) module->started();
}

void Application::makeServiceParts() {
  if (!deps_.http) {
    ownWorkers_ = std::make_unique<runtime::WorkerPool>(scheduler_, kServiceThreads);
    ownHttp_ = std::make_unique<service::CurlHttpClient>(*ownWorkers_);
    deps_.http = ownHttp_.get();
  }
  if (!deps_.secrets) {
    ownSecrets_ = service::openCredentialStore();
    deps_.secrets = ownSecrets_.get();
  }
  client_ = std::make_unique<service::ServiceClient>(*deps_.http, store_);
  sync_ = std::make_unique<service::DesktopSync>(scheduler_, *this, *client_, logs_, sessions_);
  poller_ = std::make_unique<service::LiveSnapshotPoller>(scheduler_, *deps_.http);
  capture_ = std::make_unique<service::CloudCapture>(
      scheduler_, *this, *client_, logs_, [this] { captureChanged(); }, [this] { syncNow(); });
  sync_->setCapture(capture_.get());
  if (deps_.obs) makeObsPage(*deps_.obs);
}

void Application::makeOutputs() {
  // A speech limit can fall due after the application is gone; it then reaches no view.
  std::weak_ptr<int> alive = alive_;
  outputs::ViewEffects view;
  view.connected = [this, alive] { return !alive.expired() && !stopped_ && primaryClient() != 0; };
  view.request = [this, alive](std::string_view effect, Json args, std::int64_t timeoutMs,
                               std::function<void(const outputs::EffectAnswer&)> done) {
    if (alive.expired()) return;
    EffectRegistry::Callback callback;
    if (done) {
      callback = [done = std::move(done)](const EffectOutcome& outcome) {
        done(outputs::EffectAnswer{outcome.ok, outcome.message, outcome.timedOut});
      };
    }
    effects_.request(primaryClient(), effect, std::move(args), timeoutMs, std::move(callback));
  };
  service::HttpClient* http = deps_.http;
  auto sendHttp = [http](service::HttpRequest request,
                         std::function<void(service::HttpResult)> done) {
    http->send(std::move(request), std::move(done));
  };
  auto link = [this](std::string_view reference) { return viewMediaUrl(reference); };
  engine_.setExecutor(std::make_shared<outputs::OutputExecutor>(outputs::makeViewOutputPorts(
      std::move(view), bridge_, std::move(sendHttp), std::move(link))));
}

void Application::refreshControlTarget() {
  std::string token = widgetToken();
  std::optional<engine::ControlTarget> target;
  if (!token.empty()) target = engine::ControlTarget{state_.baseUrl, std::move(token)};
  if (engine_.controlTarget() != target) engine_.setControlTarget(std::move(target));
}

void Application::makeObsPage(obs::ObsClient& client) {
  obs::ObsPage::Hooks hooks;
  hooks.changed = [this] {
    state_.obsConnected = obsPage_->status().connected;
    state_.obsConnecting = obsPage_->status().connecting;
    state_.obsError = obsPage_->errorText();
    refreshRuntimeSummary();
    markDirty();
  };
  hooks.setStatusMessage = [this](std::string text) { setStatusMessage(std::move(text)); };
  hooks.publishOverlay = [this](Json record) { overlay_.publish(std::move(record)); };
  hooks.copyText = [this](std::string text) { copyText(std::move(text)); };
  obsPage_ = std::make_unique<obs::ObsPage>(scheduler_, store_, *deps_.secrets, logs_, client,
                                            translator_, localOverlayUrl_, std::move(hooks));
}

void Application::loadState() {
  // 1. Service origin, then the session.
  service::ServiceSettings serviceSettings;
  try {
    state_.baseUrl = service::loadServiceOrigin(store_, serviceSettings);
    // From the first moment on, the origin in use is the stored one.
    service::saveServiceOrigin(store_, state_.baseUrl, serviceSettings);
  } catch (const std::exception& error) {
    state_.baseUrl = serviceSettings.defaultOrigin;
    note(std::string("service origin not stored: ") + error.what());
  }
  try {
    session_ =
        service::loadSession(store_, *deps_.secrets, static_cast<double>(scheduler_.nowMs()));
    // The token stays with the credential store and session_; the state keeps the record.
    if (session_) state_.session = session_->record();
  } catch (const std::exception& error) {
    note(std::string("session unreadable: ") + error.what());
  }

  // 2. Locale: Arabic unless the user chose English; the first status message in that language.
  state_.locale = readKey(store_, store::keys::kLocale) == "en" ? i18n::Locale::kEn : i18n::Locale::kAr;
  translator_.setLocale(state_.locale);
  state_.message = translator_.translateIn(state_.locale, "message.ready");

  // 3. The action engine and the live poller exist for the whole run. The OBS client comes
  //    with its feature (PLACEHOLDER).

  // 4. The overlay channel's stored message.
  state_.overlayMessage = overlay_.read();

  // 5. OBS connection settings: PLACEHOLDER.

  // 6. Device id.
  try {
    state_.deviceId = service::getDeviceId(store_);
  } catch (const std::exception& error) {
    note(std::string("device id unavailable: ") + error.what());
  }

  // 7. Logs and live sessions are read by refreshRecordLists once the loops start.

  // 8. The current page comes from the first view's address (setLocation); until then the
  //    overview, as for an address without fragment and path.
  state_.page = "overview";
  state_.location = "#overview";

  // 9. Rule set, active screen and pause flag (the draft, gift list, speech settings and assets
  //    come with their features). The built-in gift list fills rules' missing gift pictures.
  rules_.setGiftPictureLookup(gifts::defaultGiftPictureLookup());
  rules_.load();

  // 10. Release check state.
  state_.releaseStatus = "idle";
  state_.releaseMessage = translator_.translateIn(state_.locale, "release.notRun");
}

void Application::setSimulator(engine::SimulatorForm form) {
  state_.simulator = std::move(form);
  markDirty();
}

void Application::reloadStoredSettings() {
  if (!started_ || stopped_) return;
  service::ServiceSettings serviceSettings;
  try {
    std::string origin = service::loadServiceOrigin(store_, serviceSettings);
    if (origin != state_.baseUrl) {
      state_.baseUrl = std::move(origin);
      restartSyncSoon();
    }
  } catch (const std::exception& error) {
    note(std::string("service origin not re-read: ") + error.what());
  }
  setLocale(readKey(store_, store::keys::kLocale) == "en" ? i18n::Locale::kEn : i18n::Locale::kAr);
  if (obsPage_) {
    const obs::ObsSettings& obs = obsPage_->settings();
    auto url = readKey(store_, store::keys::kObsUrl);
    auto scene = readKey(store_, store::keys::kObsScene);
    auto source = readKey(store_, store::keys::kObsSource);
    if (url && *url != obs.url) obsPage_->setUrl(*url);
    if (scene && *scene != obs.scene) obsPage_->setScene(*scene);
    if (source && *source != obs.source) obsPage_->setSource(*source);
  }
  // The rule set, the active screen and the pause flag, handed to the engine again.
  rules_.load();
  for (auto& module : modules_) module->reloadStored();
  refreshRuntimeSummary();
  markDirty();
}

void Application::startLoops() {
  persistLocale();

  if (bridge_) {
    std::weak_ptr<int> alive = alive_;
    bridge_->invoke("runtime_info", Json::object(), [this, alive](runtime::NativeReply reply) {
      if (alive.expired() || stopped_ || !reply.ok || !reply.value.is_object()) return;
      RuntimeInfo info;
      auto text = [&](std::string_view key) -> std::optional<std::string> {
        const Json* value = common::field(reply.value, key);
        if (!value || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
      };
      info.version = text("version");
      info.platform = text("platform");
      info.arch = text("arch");
      state_.runtimeInfo = std::move(info);
      markDirty();
    });
  }

  overlaySubscription_ =
      overlay_.subscribe([this](const OverlayMessage& message) { onOverlayMessage(message); });
  failureLogging_ = engine::logActionFailures(engine_, logs_);
  engineSubscription_ = engine_.subscribe(
      [this](const engine::EngineSnapshot& snapshot) { onEngineSnapshot(snapshot); });

  startServiceLoops();
  // The speech voices come with their feature (PLACEHOLDER).
}

void Application::startServiceLoops() {
  liveStatusSubscription_ =
      poller_->subscribe([this](const service::LiveInputStatus& status) { onLiveStatus(status); });
  liveEventSubscription_ = poller_->onEvent([this](const Json& event) { onLiveEvent(event); });
  // A failed job counts as an error of the live session under way.
  failureCounting_ = engine_.onError([this](const engine::ActionHistoryEntry&) {
    try {
      sessions_.recordLiveError();
    } catch (const std::exception& error) {
      note(std::string("live session error not counted: ") + error.what());
    }
    refreshRecordLists();
  });
  refreshRecordLists();
  refreshRuntimeSummary();
  sync_->restart();
  polledWidgetToken_ = widgetToken();
  capture_->followAccount();
  capture_->restartStatusPoll();
  capture_->restartAutoStart();
}

void Application::stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  flushTimer_.cancel();
  syncRestartTimer_.cancel();
  for (auto& module : modules_) module->stop();
  if (liveStatusSubscription_) liveStatusSubscription_();
  if (liveEventSubscription_) liveEventSubscription_();
  liveStatusSubscription_ = nullptr;
  liveEventSubscription_ = nullptr;
  if (poller_) poller_->stop(false);
  if (sync_) sync_->stop();
  if (failureCounting_) failureCounting_();
  failureCounting_ = nullptr;
  overlaySubscription_.reset();
  if (engineSubscription_) engineSubscription_();
  if (failureLogging_) failureLogging_();
  engineSubscription_ = nullptr;
  failureLogging_ = nullptr;
  engine_.clearQueue();
  pendingScrolls_.clear();
  clients_.clear();
}

void Application::persistLocale() {
  try {
    store_.set(store::keys::kLocale, localeCode(state_.locale));
  } catch (const std::exception& error) {
    // The language in memory stays in force; only the next start falls back to Arabic.
    note(std::string("locale not stored: ") + error.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Control channel

void Application::onClientConnected(server::ClientId client) {
  if (!started_ || stopped_) return;
  clients_.insert(client);
  sender_.send(client, buildHello());
  Json overlay = Json::object();
  overlay["type"] = "overlay";
  overlay["message"] = windowOverlay().toJson();
  sender_.send(client, overlay);
  sender_.send(client, buildView());
}

void Application::onClientClosed(server::ClientId client) {
  clients_.erase(client);
  effects_.clientClosed(client);
}

void Application::onClientMessage(server::ClientId client, const Json& message) {
  if (!started_ || stopped_) return;
  try {
    handleMessage(client, message);
  } catch (const std::exception& error) {
    // One bad message must never take the core down; the view simply sees no change.
    note(std::string("message from a view failed: ") + error.what());
  }
}

void Application::handleMessage(server::ClientId client, const Json& message) {
  const Json* type = common::field(message, "type");
  if (!type || !type->is_string()) {
    note("ignored a message without a type");
    return;
  }
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "intent") {
    handleIntent(client, message);
  } else if (kind == "effectDone") {
    effects_.complete(client, message);  // a late answer (timed out, unknown id) is dropped
  } else if (kind == "voices") {
    const Json* voices = common::field(message, "voices");
    if (!voices || !voices->is_array()) {
      note("ignored a voices message without a list");
      return;
    }
    state_.voices = *voices;
    markDirty();
  } else if (kind == "error") {
    auto field = [&](std::string_view key) {
      const Json* value = common::field(message, key);
      return value ? *value : Json(nullptr);
    };
    logs_.reportWindowError(common::textField(message, "message"), field("filename"), field("line"),
                            field("column"));
    markDirty();
  } else if (kind == "rejection") {
    logs_.reportUnhandledFailure(common::textField(message, "reason"));
    markDirty();
  } else if (kind != "auth") {
    note("ignored a message of unknown type " + kind);
  }
}

const std::vector<Application::IntentEntry>& Application::intentTable() {
  static const std::vector<IntentEntry> table = {
      {"navigate", &Application::intentNavigate},
      {"location", &Application::intentLocation},
      {"toggleLocale", &Application::intentToggleLocale},
      {"openExternal", &Application::intentOpenExternal},
      {"notifications.toggle", &Application::intentNotificationsToggle},
      {"signIn.email", &Application::intentSignInEmail},
      {"signIn.password", &Application::intentSignInPassword},
      {"signIn.submit", &Application::intentSignInSubmit},
      {"syncNow", &Application::intentSyncNow},
      {"uploadNow", &Application::intentUploadNow},
      {"capture.username", &Application::intentCaptureUsername},
      {"capture.start", &Application::intentCaptureStart},
      {"capture.stop", &Application::intentCaptureStop},
      {"statusMessage.set", &Application::intentStatusMessageSet},
      {"signOut", &Application::intentSignOut},
      {"runtimeStatus.set", &Application::intentRuntimeStatusSet},
      {"liveToken.set", &Application::intentLiveToken},
      {"liveInput.start", &Application::intentLiveInputStart},
      {"liveInput.stop", &Application::intentLiveInputStop},
      {"simulator.set", &Application::intentSimulatorSet},
      {"simulator.simulate", &Application::intentSimulatorSimulate},
      {"liveEvents.clear", &Application::intentLiveEventsClear},
      {"capture.refresh", &Application::intentCaptureRefresh},
      {"liveTest.send", &Application::intentLiveTestSend},
      {"liveData.reset", &Application::intentLiveDataReset},
  };
  return table;
}

void Application::handleIntent(server::ClientId client, const Json& message) {
  const Json* name = common::field(message, "name");
  if (!name || !name->is_string()) {
    note("ignored an intent without a name");
    return;
  }
  const Json* args = common::field(message, "args");
  static const Json kNoArgs = Json::object();
  if (args && args->is_null()) args = nullptr;
  if (args && !args->is_object()) {
    note("ignored intent " + name->get<std::string>() + ": its args are not an object");
    return;
  }
  const std::string& intent = name->get_ref<const std::string&>();
  if (obsPage_ && intent.starts_with("obs.") &&
      obsPage_->handleIntent(intent, args ? *args : kNoArgs)) {
    markDirty();
    return;
  }
  for (auto& module : modules_) {
    if (module->handleIntent(client, intent, args ? *args : kNoArgs)) {
      markDirty();
      return;
    }
  }
  for (const IntentEntry& entry : intentTable()) {
    if (entry.name == intent) {
      (this->*entry.handler)(client, args ? *args : kNoArgs);
      return;
    }
  }
  note("ignored unknown intent " + name->get<std::string>());
}

// ---------------------------------------------------------------------------------------------
// Intents

void Application::intentNavigate(server::ClientId, const Json& args) {
  auto page = textArg(args, "page");
  if (!page) return note("ignored intent navigate: page is not text");
  navigate(pageFromLocation(*page));
}

void Application::intentLocation(server::ClientId, const Json& args) {
  const Json* hash = common::field(args, "hash");
  const Json* path = common::field(args, "path");
  if ((hash && !hash->is_string() && !hash->is_null()) ||
      (path && !path->is_string() && !path->is_null())) {
    return note("ignored intent location: hash and path must be text");
  }
  setLocation(hash && hash->is_string() ? hash->get<std::string>() : "",
              path && path->is_string() ? path->get<std::string>() : "");
}

void Application::intentToggleLocale(server::ClientId, const Json&) {
  toggleLocale();
}

void Application::intentOpenExternal(server::ClientId client, const Json& args) {
  auto url = textArg(args, "url");
  if (!url) return note("ignored intent openExternal: url is not text");
  openExternal(*url, client);
}

void Application::intentNotificationsToggle(server::ClientId, const Json&) {
  state_.notificationsOpen = !state_.notificationsOpen;
  markDirty();
}

void Application::intentSignInEmail(server::ClientId, const Json& args) {
  auto value = textArg(args, "value");
  if (!value) return note("ignored intent signIn.email: value is not text");
  state_.signInEmail = std::move(*value);
  markDirty();
}

void Application::intentSignInPassword(server::ClientId, const Json& args) {
  auto value = textArg(args, "value");
  if (!value) return note("ignored intent signIn.password: value is not text");
  state_.signInPassword = std::move(*value);
  markDirty();
}

void Application::intentSignInSubmit(server::ClientId, const Json&) {
  signIn();
}

void Application::intentSyncNow(server::ClientId, const Json&) {
  syncNow();
}

void Application::intentUploadNow(server::ClientId, const Json&) {
  uploadNow();
}

void Application::intentCaptureUsername(server::ClientId, const Json& args) {
  auto value = textArg(args, "value");
  if (!value) return note("ignored intent capture.username: value is not text");
  capture_->setUsername(std::move(*value));
}

void Application::intentCaptureStart(server::ClientId, const Json&) {
  capture_->startCloudCapture();
}

void Application::intentCaptureStop(server::ClientId, const Json&) {
  capture_->stopCloudCapture();
}

void Application::intentCaptureRefresh(server::ClientId, const Json&) {
  capture_->refreshCloudCapture();
}

void Application::intentLiveTestSend(server::ClientId, const Json& args) {
  auto kind = textArg(args, "kind");
  if (!kind) return note("ignored intent liveTest.send: kind is not text");
  service::SimulatorFields fields{state_.simulator.username, state_.simulator.giftName,
                                  state_.simulator.coins};
  capture_->sendCloudLiveTest(*kind, fields);
}

void Application::intentLiveDataReset(server::ClientId, const Json& args) {
  auto metric = textArg(args, "metric");
  if (metric && *metric != "supporters" && *metric != "all") {
    return note("ignored intent liveData.reset: unknown metric");
  }
  capture_->resetLiveData(metric ? *metric : "supporters");
}

void Application::intentSignOut(server::ClientId, const Json&) {
  signOut();
}

void Application::intentRuntimeStatusSet(server::ClientId, const Json& args) {
  auto value = textArg(args, "status");
  if (!value ||
      (*value != "idle" && *value != "ready" && *value != "running" && *value != "error")) {
    return note("ignored intent runtimeStatus.set: not a runtime status");
  }
  setRuntimeStatus(std::move(*value));
}

void Application::intentLiveToken(server::ClientId, const Json& args) {
  auto value = textArg(args, "value");
  if (!value) return note("ignored intent liveToken.set: value is not text");
  setLiveToken(std::move(*value));
}

void Application::intentLiveInputStart(server::ClientId, const Json&) {
  startLiveInput();
}

void Application::intentLiveInputStop(server::ClientId, const Json&) {
  stopLiveInput();
}

void Application::intentSimulatorSet(server::ClientId, const Json& args) {
  auto field = textArg(args, "field");
  const Json* value = common::field(args, "value");
  if (!field || !value) return note("ignored intent simulator.set: field or value missing");
  engine::SimulatorForm& form = state_.simulator;
  if (*field == "coins") {
    // As typed; the event builder reads text or number.
    if (!value->is_string() && !value->is_number()) return note("ignored simulator coins");
    form.coins = *value;
  } else if (!value->is_string()) {
    return note("ignored intent simulator.set: value is not text");
  } else if (*field == "kind") {
    static constexpr std::string_view kKinds[] = {"gift",   "comment", "like",
                                                  "follow", "join",    "superfan"};
    std::string kind = value->get<std::string>();
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
      return note("ignored intent simulator.set: unknown kind");
    }
    form.kind = std::move(kind);
  } else if (*field == "username") {
    form.username = value->get<std::string>();
  } else if (*field == "giftName") {
    form.giftName = value->get<std::string>();
  } else if (*field == "comment") {
    form.comment = value->get<std::string>();
  } else if (*field == "country") {
    form.country = value->get<std::string>();
  } else {
    return note("ignored intent simulator.set: unknown field");
  }
  markDirty();
}

void Application::intentSimulatorSimulate(server::ClientId, const Json&) {
  simulateLiveEvent();
}

void Application::intentLiveEventsClear(server::ClientId, const Json&) {
  feed_.clear();
  markDirty();
}

void Application::intentStatusMessageSet(server::ClientId, const Json& args) {
  auto value = textArg(args, "value");
  if (!value) return note("ignored intent statusMessage.set: value is not text");
  setStatusMessage(std::move(*value));
}

// ---------------------------------------------------------------------------------------------
// Shell operations

void Application::setPage(std::string page) {
  if (page == state_.page) return;
  state_.page = std::move(page);
  // Every page change starts at the top, before the new page is painted.
  if (!clients_.empty()) pendingScrolls_.push_back(false);
  markDirty();
}

void Application::navigate(std::string_view pageId) {
  std::string page = resolvePage(pageId.empty() ? std::string_view("overview") : pageId);
  state_.location = "#" + page;
  state_.notificationsOpen = false;
  setPage(std::move(page));
  if (!clients_.empty()) pendingScrolls_.push_back(true);
  markDirty();
}

void Application::setLocation(std::string_view hash, std::string_view path) {
  // The address stays as the view has it: only navigate rewrites it. It is only ever a
  // fragment, so the view can hand it to history.replaceState as it is.
  state_.location =
      hash.empty() || hash.front() == '#' ? std::string(hash) : "#" + std::string(hash);
  state_.notificationsOpen = false;
  setPage(pageFromAddress(hash, path));
  markDirty();
}

void Application::setStatusMessage(std::string text) {
  if (text == state_.message) return;
  state_.message = std::move(text);
  // The heartbeat carries the message: a new one goes out at once.
  restartSyncSoon();
  markDirty();
}

void Application::setErrorNotice(std::string text) {
  state_.errorNotice = std::move(text);
  markDirty();
}

void Application::setLocale(i18n::Locale locale) {
  bool changed = locale != state_.locale;
  state_.locale = locale;
  translator_.setLocale(locale);
  persistLocale();
  if (!changed) return;
  // The capture status texts come back in the new language.
  if (capture_ && started_ && !stopped_) capture_->restartStatusPoll();
  // The dictionary and the direction travel in hello; texts made earlier keep their language.
  Json hello = buildHello();
  for (server::ClientId client : clients_) sender_.send(client, hello);
  markDirty();
}

void Application::toggleLocale() {
  setLocale(state_.locale == i18n::Locale::kAr ? i18n::Locale::kEn : i18n::Locale::kAr);
}

void Application::openExternal(std::string_view url, server::ClientId from) {
  std::string target(url);
  if (!bridge_) return openInWindow(target, from);
  Json args = Json::object();
  args["url"] = target;
  std::weak_ptr<int> alive = alive_;
  bridge_->invoke("open_external_url", std::move(args),
                  [this, alive, target, from](runtime::NativeReply reply) {
                    if (alive.expired() || stopped_ || reply.ok) return;
                    openInWindow(target, from);
                  });
}

void Application::openInWindow(std::string_view url, server::ClientId from) {
  // Only web pages: a script or file address opened by the view would run with its rights.
  if (!isWebUrl(url)) return note("not opening a link that is not a web page");
  server::ClientId client = clients_.count(from) ? from : primaryClient();
  if (client == 0) return note("no view connected to open the link");
  Json args = Json::object();
  args["url"] = url;
  effects_.request(client, "window.open", std::move(args));
}

server::ClientId Application::primaryClient() const {
  return clients_.empty() ? 0 : *clients_.begin();
}

std::string Application::viewMediaUrl(std::string_view reference) const {
  if (!deps_.linkMedia) return std::string(reference);
  return deps_.linkMedia(reference);
}

void Application::copyText(std::string text) {
  effects_.request(primaryClient(), "clipboard.write", Json{{"text", std::move(text)}});
}

Json Application::buildCurrentPage() {
  if (state_.page == "obs" && obsPage_) return obsPage_->buildView(translator_);
  for (auto& module : modules_) {
    if (module->ownsPage(state_.page)) return module->buildView(state_.page);
  }
  return buildPageView(state_, translator_);
}

// ---------------------------------------------------------------------------------------------
// Engine and overlay

void Application::onEngineSnapshot(const engine::EngineSnapshot& snapshot) {
  // Every job starts with an emit, so the job sees the origin and widget token of that moment.
  refreshControlTarget();
  state_.engine.failed = snapshot.failed;
  state_.engine.busy = snapshot.active != nullptr || !snapshot.queue.empty();
  state_.engine.lastMessage = snapshot.lastMessage;
  bool overlayChanged =
      snapshot.overlay != engineOverlay_ &&
      !(snapshot.overlay && engineOverlay_ && *snapshot.overlay == *engineOverlay_);
  engineOverlay_ = snapshot.overlay;
  refreshRuntimeSummary();
  if (overlayChanged) {
    state_.engine.overlay = engineOverlay_ ? engineOverlay_->toJson() : Json(nullptr);
    engineOverlayAt_ = scheduler_.nowMs();
    overlay_.publish(state_.engine.overlay);  // reaches onOverlayMessage
  }
  markDirty();
}

void Application::onOverlayMessage(const OverlayMessage& message) {
  state_.overlayMessage = message;
  // The overlay stream carries the channel as it is; nothing stored yet means nothing to send.
  if (message.overlay.is_object() || message.at != 0) sender_.publishOverlay(message.toJson());
  sendOverlayIfChanged();
}

OverlayMessage Application::windowOverlay() const {
  if (state_.engine.overlay.is_object()) return {state_.engine.overlay, engineOverlayAt_};
  return state_.overlayMessage;
}

void Application::sendOverlayIfChanged() {
  if (clients_.empty()) return;
  Json message = windowOverlay().toJson();
  if (lastSentOverlay_ && *lastSentOverlay_ == message) return;
  lastSentOverlay_ = message;
  Json out = Json::object();
  out["type"] = "overlay";
  out["message"] = std::move(message);
  for (server::ClientId client : clients_) sender_.send(client, out);
}

// ---------------------------------------------------------------------------------------------
// View pushes

void Application::markDirty() {
  if (!started_ || stopped_) return;
  dirty_ = true;
  if (flushTimer_.pending() || clients_.empty()) return;
  common::EpochMs now = scheduler_.nowMs();
  std::int64_t delay =
      lastPushMs_ ? std::max<std::int64_t>(0, *lastPushMs_ + kViewIntervalMs - now) : 0;
  flushTimer_ = scheduler_.callAfter(delay, [this] { flushView(); });
}

void Application::flushView() {
  if (stopped_ || clients_.empty()) {
    pendingScrolls_.clear();
    return;
  }
  if (!dirty_) return;
  Json view;
  try {
    view = buildView();
  } catch (const std::exception& error) {
    note(std::string("view not built: ") + error.what());
    dirty_ = false;
    return;
  }
  for (server::ClientId client : clients_) sender_.send(client, view);
  lastPushMs_ = scheduler_.nowMs();
  // Scrolls go after the view that shows the new page.
  std::vector<bool> scrolls = std::move(pendingScrolls_);
  pendingScrolls_.clear();
  for (bool smooth : scrolls) {
    for (server::ClientId client : clients_) {
      Json args = Json::object();
      args["smooth"] = smooth;
      effects_.request(client, "scroll.top", std::move(args));
    }
  }
}

Json Application::buildView() {
  dirty_ = false;
  static const RecordFigures kNoFigures;
  Json out = Json::object();
  out["type"] = "view";
  out["rev"] = ++rev_;
  // The recent live events, newest first, as the pages read them.
  state_.liveEvents = Json::array();
  for (const engine::LiveFeedEntry& entry : feed_.entries()) {
    state_.liveEvents.push_back(entry.toJson());
  }
  // Only the signed-in frame shows the notifications; the sign-in screen skips the reads.
  out["shell"] = buildShellView(state_, translator_, state_.session ? recordFigures() : kNoFigures);
  out["page"] = buildCurrentPage();
  return out;
}

const RecordFigures& Application::recordFigures() {
  // The journal is re-read only when its stored text changed: a view push must not copy 300
  // records each time.
  std::optional<std::string> text = readKey(store_, store::keys::kLogs);
  if (figures_ && text == figuresSource_) return *figures_;
  try {
    figures_ = recordFiguresFromLogs(logs_.readLogs(), logs_.pendingLogs().size(),
                                     sessions_.pendingLiveSessions().size());
  } catch (const std::exception& error) {
    note(std::string("logs unreadable for the notifications: ") + error.what());
    figures_ = RecordFigures{};
  }
  figuresSource_ = std::move(text);
  return *figures_;
}

const Json& Application::dictionaryJson(i18n::Locale locale) const {
  std::optional<Json>& cached = dictionaryCache_[locale == i18n::Locale::kAr ? 1 : 0];
  if (!cached) {
    // The active table with the English texts filled in where it has none, as lookups do.
    Json table = Json::object();
    for (const auto& entry : translator_.dictionary().entries(i18n::Locale::kEn)) {
      table[std::string(entry.key)] = entry.text;
    }
    if (locale != i18n::Locale::kEn) {
      for (const auto& entry : translator_.dictionary().entries(locale)) {
        table[std::string(entry.key)] = entry.text;
      }
    }
    cached = std::move(table);
  }
  return *cached;
}

Json Application::buildHello() const {
  Json out = Json::object();
  out["type"] = "hello";
  out["locale"] = localeCode(state_.locale);
  out["direction"] = textDirection(state_.locale);
  out["dictionary"] = dictionaryJson(state_.locale);
  out["version"] = KAVRO_APP_VERSION;
  out["bridge"] = bridge_ != nullptr;
  out["overlayUrl"] = localOverlayUrl_;
  return out;
}

}  // namespace kavro::shell::app
