#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/service/service_client.hpp"

namespace kavro::service {

// What the service features need from the application state. ServiceLink (core/shell/app)
// implements it; tests pass a plain fake. Core thread only.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;

  [[nodiscard]] virtual std::string serviceOrigin() const = 0;
  [[nodiscard]] virtual const ServerSession* session() const = 0;
  [[nodiscard]] virtual std::string runtimeStatus() const = 0;
  [[nodiscard]] virtual std::string statusMessage() const = 0;
  // The sync document's delivery token, else the live token field.
  [[nodiscard]] virtual std::string widgetToken() const = 0;
  [[nodiscard]] virtual const Json* lastSyncDocument() const = 0;
  // The RuntimeSummary as last computed (before the current cycle).
  [[nodiscard]] virtual Json runtimeSummary() const = 0;
  [[nodiscard]] virtual std::string translate(std::string_view key) const = 0;

  virtual void setSyncState(std::string state) = 0;
  virtual void setStatusMessage(std::string text) = 0;
  // The status message as a dictionary key: drawn in the language shown, again after a switch.
  virtual void setStatusKey(std::string_view key) = 0;
  virtual void setRuntimeStatus(std::string status) = 0;
  virtual void setErrorNotice(std::string text) = 0;
  virtual void setBusy(bool busy) = 0;
  // Keeps the document, refreshes the session from it, applies its rules and takes its token.
  virtual void applySyncDocument(const Json& document) = 0;
  virtual void setLocalActionsPaused(bool paused) = 0;
  virtual void refreshRecordLists() = 0;
};

// The first 12 characters of a token, as log lines carry it.
std::string tokenPrefix(std::string_view token);

}  // namespace kavro::service
