#include "core/shell/app/application.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include "core/common/note.hpp"
#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/common/version.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/engine/job_executor.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/server/temporary_media.hpp"
#include "core/service/device.hpp"
#include "core/shell/app/pages.hpp"
#include "core/store/keys.hpp"

namespace kavro::shell::app {
namespace {

void note(std::string_view what) {
  common::operatorNote("shell", what);
}

std::optional<std::string> readKey(const store::KeyValueStore& store, std::string_view key) {
  try {
    return store.get(key);
  } catch (const std::exception& error) {
    note(std::string("could not read ") + std::string(key) + ": " + error.what());
    return std::nullopt;
  }
}

}  // namespace

Application::Application(runtime::Scheduler& scheduler, store::KeyValueStore& store,
                         records::LogStore& logs, server::ControlSender& sender,
                         runtime::NativeBridge* bridge, std::string localOverlayUrl)
    : scheduler_(scheduler),
      store_(store),
      logs_(logs),
      viewReports_(logs, scheduler),
      sender_(sender),
      bridge_(bridge),
      localOverlayUrl_(std::move(localOverlayUrl)),
      translator_(i18n::Locale::kAr),
      effects_(scheduler, sender),
      relay_(scheduler, store, sender, effects_, clients_),
      sessions_(store, scheduler, [&store] { return service::getDeviceId(store); }),
      engine_(scheduler, store, logs, translator_) {}

Application::~Application() {
  stop();
  // The log store and the store outlive the application: they must not call into it any more.
  logs_.setListener({});
  store_.setWriteListener({});
  if (deps_.secrets) deps_.secrets->setChangeListener({});
  features_.all.clear();
  // Transfers still running end here; their replies are dropped with the parts below.
  ownHttp_.reset();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Application::start() {
  if (started_) return;
  started_ = true;
  makeServiceParts();
  makeOutputs();

  // The stored state: the service origin and session, the language, the overlay channel's
  // message, the device id, the rule set with its screen and pause flag. The page comes from the
  // first view's address (setLocation); until then the overview.
  service_->load();
  shell_.locale =
      readKey(store_, store::keys::kLocale) == "en" ? i18n::Locale::kEn : i18n::Locale::kAr;
  translator_.setLocale(shell_.locale);
  translator_.setDigits(i18n::parseDigits(readKey(store_, store::keys::kDigits).value_or(""))
                            .value_or(i18n::Digits::kRegion));
  shell_.messageText = i18n::LocalText("message.ready");
  shell_.message = shell_.messageText.render(translator_);
  engine_.load();

  makeFeatures();
  startLoops();
  for (auto& feature : features_.all) feature->started();
  // Said on the next turn (the listener is called from inside a write, which must finish first),
  // from the latest outcome: a refusal and a success within one turn say what holds now.
  store_.setWriteListener([this](const std::optional<std::string>& refusal) {
    storageRefusal_ = refusal;
    if (!storageTimer_.pending()) {
      storageTimer_ = scheduler_.callAfter(0, [this] {
        std::optional<std::string> latest = storageRefusal_;
        storageWritesChanged(latest);
      });
    }
  });
}

void Application::storageWritesChanged(const std::optional<std::string>& refusal) {
  if (refusal) {
    // "Saving works again." never stands beside a refusal.
    if (shell_.messageText.key() == "message.storageRecovered") setStatusMessage(std::string());
    storageNotice_ = translator_.translate("message.storageRefused", {{"reason", *refusal}});
    setErrorNotice(i18n::LocalText("message.storageRefused", {{"reason", *refusal}}));
    engine::writeLogQuietly(logs_, "error", "storage", "Local storage refused a write.",
                            Json{{"reason", *refusal}});
    return;
  }
  // Recovery is said only after a refusal was.
  if (storageNotice_.empty()) return;
  if (shell_.errorText.key() == "message.storageRefused") setErrorNotice("");
  storageNotice_.clear();
  setStatusMessage(i18n::LocalText("message.storageRecovered"));
  engine::writeLogQuietly(logs_, "info", "storage", "Local storage accepts writes again.");
}

void Application::makeServiceParts() {
  if (!deps_.http) {
    ownHttp_ = std::make_unique<service::CurlHttpClient>(scheduler_);
    deps_.http = ownHttp_.get();
  }
  if (!deps_.secrets) {
    // The system store answers on a thread of its own: a keyring prompt never holds the core.
    ownSecrets_ = std::make_unique<service::QueuedCredentialStore>(
        scheduler_, [] { return service::openCredentialStore(); });
    deps_.secrets = ownSecrets_.get();
  }
  // Whether sign-ins survive a restart can turn out later (no keyring, a refused write).
  deps_.secrets->setChangeListener([this] { markDirty(); });
  service_ = std::make_unique<ServiceLink>(ServiceLink::Parts{scheduler_, store_, logs_, sessions_,
                                                              translator_, *deps_.http,
                                                              *deps_.secrets, engine_, *this});
  service_->setSummarySource([this] { return runtimeSummary(); });
  // The merged session list includes the synced sessions of the document.
  service_->setDocumentListener([this] { recordsChanged(); });
  engine_.setControlTargetSource([this]() -> std::optional<engine::ControlTarget> {
    std::string token = service_->widgetToken();
    if (token.empty()) return std::nullopt;
    return engine::ControlTarget{service_->serviceOrigin(), std::move(token)};
  });
}

void Application::makeOutputs() {
  // A speech limit can fall due after the application is gone; it then reaches no view.
  std::weak_ptr<int> alive = alive_;
  outputs::ViewEffects view;
  view.connected = [this, alive] { return !alive.expired() && !stopped_ && primaryView() != 0; };
  view.request = [this, alive](std::string_view effect, Json args, std::int64_t timeoutMs,
                               std::function<void(const outputs::EffectAnswer&)> done) {
    if (alive.expired()) return;
    EffectRegistry::Callback callback;
    if (done) {
      callback = [done = std::move(done)](const EffectOutcome& outcome) {
        done(outputs::EffectAnswer{outcome.ok, outcome.message, outcome.timedOut});
      };
    }
    effects_.request(primaryView(), effect, std::move(args), timeoutMs, std::move(callback));
  };
  view.overlayConnected = [this, alive] {
    return !alive.expired() && !stopped_ && relay_.pageConnected();
  };
  view.overlayRequest = [this, alive](std::string_view effect, Json args, std::int64_t timeoutMs,
                                      std::function<void(const outputs::EffectAnswer&)> done) {
    if (alive.expired()) return;
    EffectRegistry::Callback callback;
    if (done) {
      callback = [done = std::move(done)](const EffectOutcome& outcome) {
        done(outputs::EffectAnswer{outcome.ok, outcome.message, outcome.timedOut});
      };
    }
    relay_.requestOnPage(effect, std::move(args), timeoutMs, std::move(callback));
  };
  view.renderSpeech = [this, alive](const outputs::SpeechRequest& request,
                                    std::function<void(std::string)> done) {
    if (alive.expired()) return;
    renderSpeech(request, std::move(done));
  };
  view.speechPlayed = [this, alive](const std::string& url) {
    if (!alive.expired() && deps_.dropClip) deps_.dropClip(url);
  };
  view.scanCodes = [this] {
    try {
      return store_.get(store::keys::kKeyboardScanCodes) == "true";
    } catch (const std::exception&) {
      return false;  // an unreadable store leaves keys as they always went
    }
  };
  view.note = [this, alive](std::string_view text) {
    if (!alive.expired()) engine::writeLogQuietly(logs_, "warning", "outputs", std::string(text));
  };
  service::HttpClient* http = deps_.http;
  auto sendHttp = [http](service::HttpRequest request,
                         std::function<void(service::HttpResult)> done) {
    http->send(std::move(request), std::move(done));
  };
  auto link = [this](std::string_view reference) { return viewMediaUrl(reference); };
  engine_.makeOutputs(std::move(view), bridge_, std::move(sendHttp), std::move(link));
}

void Application::renderSpeech(const outputs::SpeechRequest& request,
                               std::function<void(std::string url)> done) {
  if (!deps_.serveClip || !deps_.clipFile) return done({});
  if (!speechWorker_) {
    synthesizer_ = outputs::makeSpeechSynthesizer();
    if (!synthesizer_) return done({});
    speechWorker_ = std::make_unique<runtime::WorkerPool>(scheduler_, 1);
  }
  std::weak_ptr<int> alive = alive_;
  // The clip lives as long as the speech may be waited for, and a little longer for the page.
  std::int64_t lifeMs = request.timeoutMs + 30'000;
  std::filesystem::path file = deps_.clipFile(".wav");
  // Rendered and written by the worker: the core thread never waits for the disk.
  speechWorker_->submit(
      [synthesizer = synthesizer_, request, file] {
        if (!server::TemporaryMedia::write(file, synthesizer->renderWav(request))) {
          throw std::runtime_error("the clip could not be written");
        }
      },
      [this, alive, lifeMs, file,
       done = std::move(done)](runtime::Outcome<std::monostate> outcome) {
        if (alive.expired() || stopped_) {
          std::error_code ignored;
          std::filesystem::remove(file, ignored);
          return;
        }
        if (!outcome.ok()) {
          std::string reason = engine::outputFailureReason(outcome.error);
          engine::writeLogQuietly(logs_, "warning", "tts",
                                  "Speech could not be rendered for the overlay page: " + reason);
          return done({});
        }
        done(deps_.serveClip(file, lifeMs));
      });
}

void Application::makeFeatures() {
  features_ = app::makeFeatures(
      *this, FeatureDeps{shell_, *deps_.secrets, deps_.obs, deps_.settingsHistory});
  router_.setOwner("shell");
  addShellIntents();
  for (auto& feature : features_.all) {
    const auto pages = feature->pages();
    router_.setOwner(pages.empty() ? "frame" : std::string(pages.front()));
    feature->addIntents(router_);
    for (std::string_view page : feature->pages()) {
      auto [it, inserted] = pageOwners_.try_emplace(std::string(page), feature.get());
      if (!inserted) throw std::logic_error("page " + it->first + " has two owners");
    }
  }
}

// The shell's own intents: navigation, the address, the language and external links.
void Application::addShellIntents() {
  router_.add("navigate", {{"page"}}, [this](const IntentArgs& args) {
    navigate(pageFromLocation(args.text("page")));
    return IntentResult::done();
  });
  router_.add("location", {{"hash", ArgType::kText, false}, {"path", ArgType::kText, false}},
              [this](const IntentArgs& args) {
                setLocation(args.text("hash"), args.text("path"));
                return IntentResult::done();
              });
  router_.add("toggleLocale", {}, [this](const IntentArgs&) {
    toggleLocale();
    return IntentResult::done();
  });
  router_.add("digits.set", {{"digits", ArgType::kText, true, {"region", "western", "arabic"}}},
              [this](const IntentArgs& args) {
                setDigits(i18n::parseDigits(args.text("digits")).value_or(i18n::Digits::kRegion));
                return IntentResult::done();
              });
  router_.add("openExternal", {{"url"}}, [this](const IntentArgs& args) {
    openExternal(args.text("url"), args.client());
    return IntentResult::unchanged();
  });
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
      info.window = text("window");
      runtimeInfo_ = std::move(info);
      markDirty();
    });
  }

  // The records tell the views when they change; nothing re-reads them on a push.
  auto recordsMoved = [this](const Json&) { recordsChanged(); };
  logs_.setListener([this](const Json&) {
    recordsChanged();
    if (service_) service_->logsWritten();
  });
  sessions_.setListener(recordsMoved);

  relay_.start();
  engine_.setListener([this](bool overlayChanged) { onEngineChanged(overlayChanged); });
  engine_.start();
  service_->start();
}

void Application::stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  flushTimer_.cancel();
  viewReports_.flushAll();
  for (auto& feature : features_.all) feature->stop();
  if (service_) service_->stop();
  logs_.setListener({});
  sessions_.setListener({});
  engine_.setListener({});
  engine_.stop();
  pendingScrolls_.clear();
  clients_.clear();
}

void Application::persistLocale() {
  try {
    store_.set(store::keys::kLocale, i18n::localeCode(shell_.locale));
  } catch (const std::exception& error) {
    // The language in memory stays in force; only the next start falls back to Arabic.
    note(std::string("locale not stored: ") + error.what());
  }
}

void Application::forEachFeature(const std::function<void(Feature&)>& visit) {
  for (auto& feature : features_.all) visit(*feature);
}

void Application::recordsChanged() {
  mergedSessions_.reset();
  for (auto& feature : features_.all) feature->recordsChanged();
  markDirty();
}

const Json& Application::mergedLiveSessions() {
  if (!mergedSessions_) {
    try {
      mergedSessions_ =
          records::mergeLiveSessions(sessions_.sessions(), service_->serverLiveSessions());
    } catch (const std::exception& error) {
      note(std::string("live sessions unreadable: ") + error.what());
      mergedSessions_ = Json::array();
    }
  }
  return *mergedSessions_;
}

Json Application::runtimeSummary() {
  Json details = Json::object();
  details["actionEngine"] = engine_.runtimeSummary();
  details["liveInput"] = service_->liveInputSummary();
  details["obs"] = Json{{"connected", false}, {"scene", ""}, {"source", ""}};
  details["sync"] = Json{{"state", service_->summarySyncState()}, {"assets", 0}};
  for (auto& feature : features_.all) feature->addRuntimeSummary(details);
  return details;
}

// ---------------------------------------------------------------------------------------------
// Control channel

void Application::onClientConnected(server::ClientId client) {
  if (!started_ || stopped_) return;
  clients_.insert(client);
  sender_.send(client, buildHello());
  relay_.windowConnected(client);
  sender_.send(client, buildView());
}

void Application::onClientClosed(server::ClientId client) {
  clients_.erase(client);
  effects_.clientClosed(client);
}

void Application::onOverlayClientConnected(server::ClientId client, bool keyed) {
  relay_.pageConnected(client, keyed);
}

void Application::onOverlayClientClosed(server::ClientId client) {
  relay_.pageClosed(client);
}

void Application::onOverlayClientMessage(server::ClientId client, const Json& message) {
  if (!started_ || stopped_) return;
  relay_.pageMessage(client, message);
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

void Application::noteWarning(const std::string& text) {
  // What a view sent that the core refused: a warning in the log (counted by the burst), never a
  // handler call.
  viewReports_.write("intent", "warning", "ui", text);
}

void Application::handleMessage(server::ClientId client, const Json& message) {
  const Json* type = common::field(message, "type");
  if (!type || !type->is_string()) {
    note("ignored a message without a type");
    return;
  }
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "intent") {
    // Native commands an intent starts act for the view that sent it (see bridge()).
    struct Asking {
      server::ClientId& slot;
      ~Asking() { slot = 0; }
    } asking{askingView_};
    askingView_ = client;
    IntentRouter::Outcome outcome = router_.dispatch(client, message);
    if (!outcome.warning.empty()) noteWarning(outcome.warning);
    if (outcome.changed) markDirty();
  } else if (kind == "effectDone") {
    effects_.complete(client, message);  // a late answer (timed out, unknown id) is dropped
  } else if (kind == "painted") {
    relay_.windowPainted(common::textField(message, "id"));
  } else if (kind == "voices") {
    const Json* voices = common::field(message, "voices");
    if (!voices || !voices->is_array()) {
      note("ignored a voices message without a list");
      return;
    }
    voices_ = *voices;
    // A view that does not say counts as having speech when it listed voices.
    const Json* speech = common::field(message, "speech");
    speechAvailable_ =
        speech != nullptr && speech->is_boolean() ? speech->get<bool>() : !voices_.empty();
    markDirty();
  } else if (kind == "error") {
    auto field = [&](std::string_view key) {
      const Json* value = common::field(message, key);
      return value ? *value : Json(nullptr);
    };
    std::string text = common::textField(message, "message");
    viewReports_.write(
        "error", "error", "desktop", text.empty() ? "Desktop runtime error." : text,
        Json{
            {"filename", field("filename")}, {"line", field("line")}, {"column", field("column")}});
  } else if (kind == "rejection") {
    viewReports_.write(
        "rejection", "error", "desktop", "Unhandled desktop promise rejection.",
        Json{{"reason", common::sanitizeUtf8(common::textField(message, "reason"))}});
  } else if (kind != "auth") {
    note("ignored a message of unknown type " + kind);
  }
}

// ---------------------------------------------------------------------------------------------
// Routing and the shell's operations

void Application::setPage(std::string page) {
  if (page == shell_.page) return;
  shell_.page = std::move(page);
  if (auto owner = pageOwners_.find(shell_.page); owner != pageOwners_.end()) {
    owner->second->pageShown(shell_.page);
  }
  // Every page change starts at the top, before the new page is painted.
  if (!clients_.empty()) pendingScrolls_.push_back(false);
  markDirty();
}

void Application::navigate(std::string_view pageId) {
  std::string page = resolvePage(pageId.empty() ? std::string_view("overview") : pageId);
  shell_.location = "#" + page;
  shell_.notificationsOpen = false;
  setPage(std::move(page));
  if (!clients_.empty()) pendingScrolls_.push_back(true);
  markDirty();
}

void Application::setLocation(std::string_view hash, std::string_view path) {
  // The address stays as the view has it: only navigate rewrites it. It is only ever a
  // fragment, so the view can hand it to history.replaceState as it is.
  shell_.location =
      hash.empty() || hash.front() == '#' ? std::string(hash) : "#" + std::string(hash);
  shell_.notificationsOpen = false;
  setPage(pageFromAddress(hash, path));
  markDirty();
}

void Application::setStatusMessage(std::string text) {
  showStatus(std::move(text), false, true);
}

void Application::setFailureMessage(std::string text) {
  showStatus(std::move(text), true, true);
}

void Application::editStatusMessage(std::string text) {
  showStatus(std::move(text), false, false);
}

void Application::setStatusMessage(i18n::LocalText text) {
  std::string drawn = text.render(translator_);
  showStatus(std::move(drawn), false, true, std::move(text));
}

void Application::setFailureMessage(i18n::LocalText text) {
  std::string drawn = text.render(translator_);
  showStatus(std::move(drawn), true, true, std::move(text));
}

void Application::showStatus(std::string text, bool failure, bool notice, i18n::LocalText keyed) {
  if (notice && !text.empty()) {
    ++shell_.toast.serial;
    shell_.toast.text = text;
    shell_.toast.localText = keyed;
    shell_.toast.failure = failure;
    markDirty();
  }
  shell_.messageText = std::move(keyed);
  if (text == shell_.message) return;
  shell_.message = std::move(text);
  if (service_) service_->statusMessageChanged();
  markDirty();
}

void Application::setErrorNotice(std::string text) {
  // The service's own sentences are the service's; this one is ours, so it is said in the
  // interface language.
  if (text == service::kUnreachableText) {
    setErrorNotice(i18n::LocalText("service.unreachable"));
    return;
  }
  shell_.errorNotice = std::move(text);
  shell_.errorText = {};
  markDirty();
}

void Application::setErrorNotice(i18n::LocalText text) {
  shell_.errorNotice = text.render(translator_);
  shell_.errorText = std::move(text);
  markDirty();
}

void Application::redrawMessages() {
  if (!shell_.toast.localText.empty())
    shell_.toast.text = shell_.toast.localText.render(translator_);
  if (!shell_.errorText.empty()) shell_.errorNotice = shell_.errorText.render(translator_);
  if (!shell_.messageText.empty()) {
    std::string drawn = shell_.messageText.render(translator_);
    if (drawn != shell_.message) {
      shell_.message = std::move(drawn);
      if (service_) service_->statusMessageChanged();
    }
  }
}

void Application::setLocale(i18n::Locale locale) {
  bool changed = locale != shell_.locale;
  shell_.locale = locale;
  translator_.setLocale(locale);
  persistLocale();
  if (!changed) return;
  // The capture status texts come back in the new language.
  if (service_ && started_ && !stopped_) service_->capture().restartStatusPoll();
  redrawMessages();
  // The dictionary and the direction travel in hello.
  Json hello = buildHello();
  for (server::ClientId client : clients_) sender_.send(client, hello);
  markDirty();
}

void Application::setDigits(i18n::Digits digits) {
  if (digits == translator_.digits()) return;
  translator_.setDigits(digits);
  try {
    store_.set(store::keys::kDigits, i18n::digitsCode(digits));
  } catch (const std::exception& error) {
    // The choice holds for this run; the next start falls back to the region's digits.
    note(std::string("digits not stored: ") + error.what());
  }
  redrawMessages();
  markDirty();
}

void Application::toggleLocale() {
  setLocale(shell_.locale == i18n::Locale::kAr ? i18n::Locale::kEn : i18n::Locale::kAr);
}

void Application::openExternal(std::string_view url, server::ClientId from) {
  std::string target(url);
  // A view without the bridge (a browser tab beside the app-mode window) opens the page itself.
  if (!bridge_ || (from != 0 && !sender_.holdsBridge(from))) return openInWindow(target, from);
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
  server::ClientId client = clients_.count(from) ? from : primaryView();
  if (client == 0) return note("no view connected to open the link");
  Json args = Json::object();
  args["url"] = url;
  effects_.request(client, "window.open", std::move(args));
}

server::ClientId Application::primaryView() const {
  // The window the host opened plays the sounds, even when a browser tab connected first.
  for (server::ClientId client : clients_) {
    if (sender_.holdsBridge(client)) return client;
  }
  return clients_.empty() ? 0 : *clients_.begin();
}

void Application::requestEffect(server::ClientId view, std::string_view effect, Json args,
                                std::int64_t timeoutMs, EffectRegistry::Callback done) {
  effects_.request(view, effect, std::move(args), timeoutMs, std::move(done));
}

std::string Application::viewMediaUrl(std::string_view reference) const {
  if (!deps_.linkMedia) return std::string(reference);
  return deps_.linkMedia(reference);
}

void Application::copyText(std::string text) {
  effects_.request(primaryView(), "clipboard.write", Json{{"text", std::move(text)}});
}

Json Application::buildCurrentPage() {
  auto owner = pageOwners_.find(shell_.page);
  if (owner != pageOwners_.end()) return owner->second->buildPage(shell_.page);
  Json out = Json::object();
  out["id"] = shell_.page;
  // A known page whose content has not landed yet: header and tabs over an empty panel.
  out["kind"] = findPage(shell_.page) ? "empty" : "fallback";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Engine

void Application::onEngineChanged(bool overlayChanged) {
  if (overlayChanged) relay_.engineChanged(engine_.summary().overlay, engine_.summary().overlayAt);
  markDirty();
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
  Json out = Json::object();
  out["type"] = "view";
  out["rev"] = ++rev_;
  out["shell"] = features_.frame ? features_.frame->buildShell() : Json::object();
  out["page"] = buildCurrentPage();
  return out;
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
  out["locale"] = i18n::localeCode(shell_.locale);
  out["direction"] = i18n::textDirection(shell_.locale);
  out["dictionary"] = dictionaryJson(shell_.locale);
  out["version"] = common::kAppVersion;
  out["bridge"] = bridge_ != nullptr;
  out["overlayUrl"] = localOverlayUrl_;
  return out;
}

}  // namespace kavro::shell::app
