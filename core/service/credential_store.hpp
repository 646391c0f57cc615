#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::service {

// The operating system's protected per-user secret store (session token, OBS password).
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) = 0;
  // False when the secret could not be stored (it then lives for this run only).
  virtual bool set(std::string_view name, std::string_view secret) = 0;
  virtual void remove(std::string_view name) = 0;
  // False for the in-memory fallback: secrets do not survive a restart.
  [[nodiscard]] virtual bool persistent() const = 0;
};

// Secrets for this run only; used where no system store is reachable, and in tests.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(std::string_view name) override;
  bool set(std::string_view name, std::string_view secret) override;
  void remove(std::string_view name) override;
  [[nodiscard]] bool persistent() const override { return false; }

 private:
  std::map<std::string, std::string, std::less<>> secrets_;
};

// The system store when one answers (the Secret Service on Linux, the Windows credential
// store on Windows), else the in-memory fallback.
std::unique_ptr<CredentialStore> openCredentialStore();

}  // namespace kavro::service
