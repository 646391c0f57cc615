/*
 * Stands in for the application behind ServiceHost: the setters write to public fields, the
 * getters read them back, and tests set or inspect the same fields directly. Applying a sync
 * document replaces the stored one, which can in turn change the widget token reported.
 */
#pragma once

#include "core/common/value.hpp"
#include "core/i18n/localisation.hpp"
#include "core/service/service_host.hpp"

namespace kavro::service::testing {

// The application state as the service features see it, in plain fields.
class FakeHost final : public ServiceHost {
 public:
  std::string serviceOrigin() const override { return origin; }
  const ServerSession* session() const override { return signedIn ? &sessionValue : nullptr; }
  std::string runtimeStatus() const override { return status; }
  std::string statusMessage() const override { return message; }
  // A non-empty overlay token in the document wins; a missing or empty one falls back to
  // liveToken. With {"delivery":{"overlayToken":""}} the result is liveToken.
  std::string widgetToken() const override {
    if (document) {
      if (const Json* delivery = common::field(*document, "delivery")) {
        std::string token = common::textField(*delivery, "overlayToken");
        if (!token.empty()) return token;
      }
    }
    return liveToken;
  }
  // Points into the fake's own optional, so replacing the document changes what the pointer shows.
  // Null means that no document has come yet.
  const Json* lastSyncDocument() const override { return document ? &*document : nullptr; }
  Json runtimeSummary() const override { return Json{{"sync", {{"state", summaryState}}}}; }
  std::string translate(std::string_view key) const override { return translator.translate(key); }

  void setSyncState(std::string state) override {
    // Copied into the history before the move below empties the argument.
    syncStates.push_back(state);
    syncState = std::move(state);
  }
  void setStatusMessage(std::string text) override { message = std::move(text); }
  void setStatusKey(std::string_view key) override { message = translator.translate(key); }
  void setRuntimeStatus(std::string value) override { status = std::move(value); }
  void setErrorNotice(std::string text) override { errorNotice = std::move(text); }
  void setBusy(bool value) override { busy = value; }
  // The count lets a test tell a document applied again from one left alone.
  void applySyncDocument(const Json& doc) override {
    document = doc;
    ++applied;
  }
  void setLocalActionsPaused(bool value) override {
    paused = value;
    ++pauseChanges;
  }
  void refreshRecordLists() override { ++refreshes; }

  i18n::Translator translator{i18n::Locale::kEn};
  std::string origin = "https://s.test";
  bool signedIn = true;
  ServerSession sessionValue{"tok", Json{{"id", "u"}, {"email", "e"}, {"creatorName", "Nora"}},
                             9e15, "https://s.test"};
  std::string status = "ready";
  std::string message = "Ready";
  std::string liveToken;
  std::optional<Json> document;
  std::string summaryState = "offline";
  std::string syncState = "offline";
  std::vector<std::string> syncStates;
  std::string errorNotice;
  bool busy = false;
  bool paused = false;
  int applied = 0;
  int pauseChanges = 0;
  int refreshes = 0;
};

}  // namespace kavro::service::testing
