#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/http.hpp"
#include "core/store/store.hpp"

namespace kavro::service {

// Build settings of the service connection.
struct ServiceSettings {
  std::string defaultOrigin = KAVRO_DEFAULT_SERVICE_ORIGIN;
  std::vector<std::string> retiredOrigins = {"http://127.0.0.1:3010", "http://localhost:3010",
                                             KAVRO_RETIRED_DEMO_HTTPS_ORIGIN,
                                             KAVRO_RETIRED_DEMO_HTTP_ORIGIN};
  std::string appVersion = KAVRO_VERSION;
  std::string platform = KAVRO_SERVICE_PLATFORM;
};

// The signed-in session: bearer token, account record {id, email, creatorName}, expiry and the
// service origin that issued it.
struct ServerSession {
  std::string token;
  Json user = Json::object();
  // Empty when the service gave no readable expiry: the session then has no known end and is
  // kept until the service refuses it.
  std::optional<double> expiresAt;
  // The normalised origin the token was issued for: the client attaches the token to calls to
  // that origin only (empty: to none).
  std::string origin = {};

  // The persisted part: {user, expiresAt} (expiresAt left out when unknown); the token goes to
  // the credential store only.
  [[nodiscard]] Json record() const;
};

// The expiry a service or a stored record gives: a finite number, or numeric text; anything
// else (absent, null, empty, words) is no known expiry.
std::optional<double> readExpiry(const Json* value);

// Takes the `user` and `expiresAt` of a sync document into the session when any of the user's
// id, email, creatorName or the expiry differs. Returns whether anything changed, so the caller
// persists the session only then; an absent expiry equals an absent one. A document without a
// `user` object changes nothing.
bool refreshSessionFromDocument(ServerSession& session, const Json& document);

// A failed service call: the text to show, and for capture starts the `session` the service
// still reported (null when none). `detail` keeps what the transfer or the parser said when the
// message is a plain sentence instead (for log lines).
struct ServiceError {
  ServiceError() = default;
  ServiceError(std::string message, Json session, std::string detail = {})
      : message(std::move(message)), session(std::move(session)), detail(std::move(detail)) {}

  std::string message;
  Json session;
  std::string detail;
};

template <class T>
struct ServiceResult {
  std::optional<T> value;
  std::optional<ServiceError> error;
  [[nodiscard]] bool ok() const { return !error.has_value(); }
};

template <class T>
using ServiceReply = std::function<void(ServiceResult<T>)>;

// Origin and session storage.
std::string normalizeServiceOrigin(std::string_view text, const ServiceSettings& settings);
std::string loadServiceOrigin(store::KeyValueStore& store, const ServiceSettings& settings);
void saveServiceOrigin(store::KeyValueStore& store, std::string_view text,
                       const ServiceSettings& settings);
// The stored session; its `origin` is empty when the record predates origins being kept.
std::optional<ServerSession> loadSession(store::KeyValueStore& store, CredentialStore& secrets,
                                         double nowMs);
void saveSession(store::KeyValueStore& store, CredentialStore& secrets,
                 const ServerSession& session);
void clearSession(store::KeyValueStore& store, CredentialStore& secrets);

// The origin named for this run by KAVRO_SERVICE_ORIGIN (how the developer's start script moves
// the app together with a stand-in service on another port). It replaces the stored origin as a
// change on the settings page would. `origin` is empty when the variable is unset or empty;
// `error` says why a value that is no http(s) origin was ignored.
struct OriginOverride {
  std::string origin;
  std::string error;
};
OriginOverride originOverride(const char* value, const ServiceSettings& settings);
OriginOverride originOverrideFromEnvironment(const ServiceSettings& settings);

std::vector<std::pair<std::string, std::string>> bearerHeaders(std::string_view token);
// The parsed body, or an empty object when the body is empty, not valid JSON or nested deeper
// than common::kMaxJsonDepth.
Json readJsonLenient(std::string_view body);

// Every service call ends within this time after it is handed to the transfer layer, unless
// the call sets a shorter limit of its own; a call still waiting for a free connection after
// kQueueLimitMs is given up without being sent.
inline constexpr long kCallLimitMs = 20000;
inline constexpr long kQueueLimitMs = 10000;

// The account record built from a sign-in answer's `user`.
Json accountFromUser(const Json& user);

// What a call with a session token to another origin than the session's fails with; nothing is
// sent.
inline constexpr std::string_view kForeignSessionText =
    "This sign-in belongs to another server. Sign in again.";

// The stateless endpoint operations of the service API. Every reply runs on the core thread.
// A session's token is attached only to calls to the origin that issued it: a call that would
// carry it anywhere else fails with kForeignSessionText without being sent.
class ServiceClient {
 public:
  ServiceClient(HttpClient& http, store::KeyValueStore& store, ServiceSettings settings = {});

  void signIn(std::string_view origin, std::string_view email, std::string_view password,
              ServiceReply<ServerSession> reply);
  void fetchDesktopSync(std::string_view origin, const ServerSession& session,
                        ServiceReply<Json> reply);
  void fetchDesktopCommands(std::string_view origin, const ServerSession& session,
                            ServiceReply<Json> reply);
  void postRuntimeStatus(std::string_view origin, const ServerSession& session,
                         std::string_view status, std::string_view message, const Json& details,
                         ServiceReply<Json> reply);
  void uploadDesktopLogs(std::string_view origin, const ServerSession& session, const Json& logs,
                         const Json& sessions, ServiceReply<Json> reply);
  void readLiveCaptureStatus(std::string_view origin, std::string_view widgetToken,
                             ServiceReply<Json> reply);
  void startLiveCapture(std::string_view origin, std::string_view widgetToken,
                        std::string_view username, const ServerSession* session,
                        ServiceReply<Json> reply);
  void stopLiveCapture(std::string_view origin, std::string_view widgetToken,
                       ServiceReply<Json> reply);
  void resetLiveMetric(std::string_view origin, std::string_view widgetToken,
                       std::string_view metric, ServiceReply<Json> reply);
  void sendLiveTestControl(std::string_view origin, std::string_view widgetToken,
                           const Json& fields, ServiceReply<Json> reply);
  void saveFeatureConfig(std::string_view origin, const ServerSession& session,
                         std::string_view featureKey, const Json& value, ServiceReply<Json> reply);
  // The manifest, or null when no release is published (204).
  void fetchLatestRelease(std::string_view origin, ServiceReply<Json> reply);

  [[nodiscard]] const ServiceSettings& settings() const { return settings_; }
  HttpClient& http() { return http_; }

  // One endpoint row: how a call is made and judged.
  struct Endpoint {
    const char* method;
    const char* path;
    bool okFlag;
    const char* fallback;
    bool noContent = false;  // a 204 answer is a success without a value
  };
  struct Call {
    std::string query;  // "?a=b" or empty
    std::optional<Json> body;
    const ServerSession* bearer = nullptr;  // whose token goes in `Authorization`
    bool acceptJson = false;
    long timeoutMs = 0;
    const char* timeoutText = nullptr;
    HttpLane lane = HttpLane::kUser;
  };
  // Sends one call and judges it by the request conventions. A success must carry a JSON object
  // (or be a 204 where the endpoint allows it): a proxy's or captive portal's page with status
  // 200 is a failed call, never an empty answer.
  void call(const Endpoint& endpoint, std::string_view origin, Call call, ServiceReply<Json> reply);

 private:
  [[nodiscard]] Json deviceFields() const;

  HttpClient& http_;
  store::KeyValueStore& store_;
  ServiceSettings settings_;
};

}  // namespace kavro::service
