#include "core/service/credential_store.hpp"

#include <cstdio>

#if defined(KAVRO_HAVE_LIBSECRET)
#include <libsecret/secret.h>
#endif

#ifdef _WIN32
#include <windows.h>
// After windows.h: wincred.h uses its types.
#include <wincred.h>
#endif

namespace kavro::service {

std::optional<std::string> MemoryCredentialStore::get(std::string_view name) {
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::set(std::string_view name, std::string_view secret) {
  secrets_.insert_or_assign(std::string(name), std::string(secret));
  return true;
}

void MemoryCredentialStore::remove(std::string_view name) {
  auto it = secrets_.find(name);
  if (it != secrets_.end()) secrets_.erase(it);
}

#if defined(KAVRO_HAVE_LIBSECRET)
namespace {

const SecretSchema* kavroSchema() {
  static const SecretSchema schema = {
      "app.kavro.desktop.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// The Secret Service over D-Bus. Writes that fail keep the secret in memory for this run.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(std::string_view name) override {
    if (auto cached = fallback_.get(name)) return cached;
    GError* error = nullptr;
    std::string key(name);
    gchar* secret =
        secret_password_lookup_sync(kavroSchema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    if (secret == nullptr) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  bool set(std::string_view name, std::string_view secret) override {
    GError* error = nullptr;
    std::string key(name);
    std::string value(secret);
    std::string label = "KAVRO Desktop Runtime: " + key;
    gboolean ok =
        secret_password_store_sync(kavroSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    if (!ok) {
      fallback_.set(name, secret);
      return false;
    }
    fallback_.remove(name);
    return true;
  }

  void remove(std::string_view name) override {
    fallback_.remove(name);
    GError* error = nullptr;
    std::string key(name);
    secret_password_clear_sync(kavroSchema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
  }

  [[nodiscard]] bool persistent() const override { return true; }

 private:
  MemoryCredentialStore fallback_;
};

// True when a Secret Service answers on the session bus (without starting a prompt).
bool secretServiceAvailable() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (service == nullptr) return false;
  g_object_unref(service);
  return true;
}

}  // namespace
#endif

#ifdef _WIN32
namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::wstring targetName(std::string_view name) {
  return L"KAVRO Desktop Runtime/" + widen(name);
}

// Generic credentials of the signed-in Windows user; the system protects them with DPAPI.
class WindowsCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(std::string_view name) override {
    if (auto cached = fallback_.get(name)) return cached;
    PCREDENTIALW credential = nullptr;
    std::wstring target = targetName(name);
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
    std::string value(reinterpret_cast<const char*>(credential->CredentialBlob),
                      credential->CredentialBlobSize);
    CredFree(credential);
    return value;
  }

  bool set(std::string_view name, std::string_view secret) override {
    std::wstring target = targetName(name);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
      fallback_.set(name, secret);
      return false;
    }
    fallback_.remove(name);
    return true;
  }

  void remove(std::string_view name) override {
    fallback_.remove(name);
    std::wstring target = targetName(name);
    CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
  }

  [[nodiscard]] bool persistent() const override { return true; }

 private:
  MemoryCredentialStore fallback_;
};

}  // namespace
#endif

std::unique_ptr<CredentialStore> openCredentialStore() {
#ifdef _WIN32
  return std::make_unique<WindowsCredentialStore>();
#endif
#if defined(KAVRO_HAVE_LIBSECRET)
  if (secretServiceAvailable()) return std::make_unique<SecretServiceCredentialStore>();
#endif
  std::fprintf(stderr, "kavro: no system credential store; sign-ins last for this run only\n");
  return std::make_unique<MemoryCredentialStore>();
}

}  // namespace kavro::service
