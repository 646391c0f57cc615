#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/records/documents.hpp"
#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/native_bridge.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/server/control.hpp"
#include "core/shell/app/effects.hpp"
#include "core/shell/app/intent_router.hpp"
#include "core/shell/app/overlay_relay.hpp"
#include "core/store/store.hpp"

namespace kavro::shell::app {

class Feature;
class LocalEngine;
class ServiceLink;

// What the native `runtime_info` command told about the host; each text may be absent.
// What a view without the bridge is told when it asks for what only the bridge may do (a key
// press into the creator's programs).
inline constexpr std::string_view kNoBridgeInThisView =
    "This browser tab has no native commands; they belong to the app window.";

struct RuntimeInfo {
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::optional<std::string> arch;
  std::optional<std::string> window;  // the window backend in use ("webkitgtk", "app-mode: …")
};

// What a feature may use of the application around it. Core thread only; it outlives every
// feature. A feature reaches another feature's state only through an interface that feature
// publishes (handed over where the features are made, features/features.cpp).
class FeatureContext {
 public:
  virtual ~FeatureContext() = default;

  // --- language and time ---
  [[nodiscard]] virtual const i18n::Translator& translator() const = 0;
  [[nodiscard]] virtual i18n::Locale locale() const = 0;
  [[nodiscard]] virtual runtime::Scheduler& scheduler() = 0;

  // --- storage and records ---
  [[nodiscard]] virtual store::KeyValueStore& store() = 0;
  [[nodiscard]] virtual records::LogStore& logs() = 0;
  [[nodiscard]] virtual records::LiveSessionStore& liveSessions() = 0;
  // The local and the synced live sessions merged (local wins), newest first. Kept until either
  // list changes.
  [[nodiscard]] virtual const Json& mergedLiveSessions() = 0;

  // --- the shell's messages ---
  [[nodiscard]] virtual const std::string& statusMessage() const = 0;
  virtual void setStatusMessage(std::string text) = 0;
  // The same for the result of an action that failed: the frame's notice is an alert.
  virtual void setFailureMessage(std::string text) = 0;
  // The message as the creator types it: no notice for every key.
  virtual void editStatusMessage(std::string text) = 0;
  virtual void setErrorNotice(std::string text) = 0;
  // The same for texts of the dictionary: drawn again in the new language when it changes, so a
  // switch never leaves a sentence of the old language on screen.
  virtual void setStatusMessage(i18n::LocalText text) = 0;
  virtual void setFailureMessage(i18n::LocalText text) = 0;
  virtual void setErrorNotice(i18n::LocalText text) = 0;

  // --- views ---
  // The state a view shows changed: a new view goes out within the push interval.
  virtual void viewChanged() = 0;
  // The view that effects go to: the desktop window when connected, else the first view. 0 when
  // no view is connected.
  [[nodiscard]] virtual server::ClientId primaryView() const = 0;
  // Asks a view for an effect (see EffectRegistry::request).
  virtual void requestEffect(server::ClientId view, std::string_view effect, Json args,
                             std::int64_t timeoutMs = 0, EffectRegistry::Callback done = {}) = 0;
  // Writes a text to the primary view's clipboard (nothing when no view is connected).
  virtual void copyText(std::string text) = 0;
  // The address views load for a media reference: local files become /media/<id> links; web
  // links and data URLs pass unchanged.
  [[nodiscard]] virtual std::string viewMediaUrl(std::string_view reference) const = 0;
  // The speech voices the primary view reported.
  [[nodiscard]] virtual const Json& voices() const = 0;
  // Whether that view has speech synthesis at all (its voices may still be loading).
  [[nodiscard]] virtual bool speechAvailable() const = 0;
  [[nodiscard]] virtual OverlayRelay& overlay() = 0;
  // The loopback address OBS loads the overlay from.
  [[nodiscard]] virtual const std::string& localOverlayUrl() const = 0;

  // --- the desktop host ---
  // The host's native commands; null when headless (no window, no dialogs), and while the intent
  // of a view that does not hold them is handled (a browser tab beside the app-mode window): that
  // view takes the branches without the bridge (its own file chooser, clipboard, new window).
  [[nodiscard]] virtual runtime::NativeBridge* bridge() = 0;
  // Whether the view whose intent is being handled is refused the host's native commands.
  [[nodiscard]] virtual bool askingViewLacksBridge() const { return false; }
  [[nodiscard]] virtual const std::optional<RuntimeInfo>& runtimeInfo() const = 0;

  // --- navigation ---
  virtual void navigate(std::string_view pageId) = 0;
  // Opens a web page in the system browser; `from` is the view that asked (for the fallback).
  virtual void openExternal(std::string_view url, server::ClientId from) = 0;

  // --- what every feature shares ---
  // The service connection: session, sync document, widget token, live input, capture, client.
  [[nodiscard]] virtual ServiceLink& service() = 0;
  // The local action engine: rule set, snapshot, live feed.
  [[nodiscard]] virtual LocalEngine& engine() = 0;
  // Every feature in order (the diagnostics bundle and the settings backup are made of their
  // parts).
  virtual void forEachFeature(const std::function<void(Feature&)>& visit) = 0;
  // Overlay records from the core to the screen, per view.
  [[nodiscard]] virtual const PaintLatency& paintLatency() const = 0;
};

// One feature of the application: the page(s) it draws, the intents it answers, the settings it
// keeps in the store, and its part of the diagnostics bundle, the settings backup and the
// heartbeat. Made once at start with the FeatureContext; destroyed before the context.
class Feature {
 public:
  virtual ~Feature() = default;

  // The ids of the pages this feature builds; a page has one owner.
  [[nodiscard]] virtual std::vector<std::string_view> pages() const { return {}; }
  // The view model of one of its pages; it carries "id" (the page id) and "kind" (the renderer's
  // page kind). Built for the current page only.
  [[nodiscard]] virtual Json buildPage(std::string_view /*pageId*/) { return nullptr; }
  // Adds its intents to the router's table.
  virtual void addIntents(IntentTable& /*table*/) {}

  // One of its pages became the current page (it was another page before).
  virtual void pageShown(std::string_view /*pageId*/) {}
  // After the stored state was loaded and the loops started.
  virtual void started() {}
  // The application stops: cancel timers, drop subscriptions. Nothing is called afterwards.
  virtual void stop() {}
  // The log list or the live-session archive changed.
  virtual void recordsChanged() {}

  // Its part of the diagnostics bundle and of the settings backup.
  virtual void addDiagnostics(records::DiagnosticsInputs& /*in*/) {}
  virtual void addBackup(records::SettingsBackupInputs& /*in*/) {}
  // Takes its part of an imported backup (already read and checked as a whole). Throws when the
  // store refuses it; the import then reports the failure.
  virtual void restoreBackup(const records::RestoredSettings& /*restored*/) {}
  // Its part of the heartbeat's details ({actionEngine, liveInput, obs, sync}).
  virtual void addRuntimeSummary(Json& /*details*/) {}
};

}  // namespace kavro::shell::app
