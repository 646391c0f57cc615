/*
 * Talks to the service over HTTP and keeps the signed-in session and the service origin between
 * runs. The request methods fill a Call with body, query, lane and session and pass it to
 * ServiceClient::call, which builds the request, decides whether the answer is a success and
 * replies with a value or an error. Some methods then narrow the value to the part their caller
 * needs. A session is bound to the origin that issued it: signIn records that origin, saveSession
 * and loadSession carry it across a restart, and call compares it before attaching the token.
 */
#include "core/service/service_client.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/common/json_parse.hpp"
#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/service/device.hpp"
#include "core/store/keys.hpp"

namespace kavro::service {
namespace {

// The token lives in the CredentialStore under this name, apart from the account record in the
// key-value store. Saving, loading and clearing must use the same name, or a token would be left
// behind.
constexpr std::string_view kTokenName = "service-session-token";

using Endpoint = ServiceClient::Endpoint;
// The boolean after the path tells whether a body with "ok": false counts as a failure despite a
// success status. The text is the error shown when the service sends none of its own.
constexpr Endpoint kSignIn{"POST", "/api/auth/sign-in", false, "Could not sign in."};
constexpr Endpoint kSync{"GET", "/api/desktop/sync", false, "Could not sync desktop runtime."};
constexpr Endpoint kCommands{"GET", "/api/desktop/commands", true,
                             "Could not read desktop commands."};
constexpr Endpoint kStatus{"POST", "/api/desktop/status", false,
                           "Could not update runtime status."};
constexpr Endpoint kLogs{"POST", "/api/desktop/logs", false, "Could not upload desktop logs."};
constexpr Endpoint kCaptureStatus{"GET", "/api/live/capture/status", true,
                                  "Could not read live capture status."};
constexpr Endpoint kCaptureStart{"POST", "/api/live/capture/start", true,
                                 "Could not start live capture."};
constexpr Endpoint kCaptureStop{"POST", "/api/live/capture/stop", true,
                                "Could not stop live capture."};
// Shares its path with kLiveTest; the request body tells the service which control is meant, and
// the two entries differ here just in their fallback text.
constexpr Endpoint kResetMetric{"POST", "/api/actions/control", true, "Could not reset live data."};
constexpr Endpoint kLiveTest{"POST", "/api/actions/control", true,
                             "Could not run live test control."};
constexpr Endpoint kFeatureConfig{"POST", "/api/feature-config", true, "Could not save settings."};
// The trailing true lets a 204 answer pass as a success with a null value, which the release check
// reads as "no release".
constexpr Endpoint kRelease{"GET", "/api/desktop/releases/latest", false,
                            "Could not check desktop release.", true};

// A string is returned as it stands; other values go through the common text conversion.
std::string textOfOr(const Json& obj, const char* key) {
  const Json* value = common::field(obj, key);
  return value && value->is_string() ? value->get<std::string>() : common::textOf(value);
}

// The `session` member of a capture answer, or null.
Json sessionOf(const Json& body) {
  const Json* session = common::field(body, "session");
  return session ? *session : Json();
}

}  // namespace

// Leaves out the token, so the record can go to the plain key-value store, and the origin, which
// saveSession adds itself.
Json ServerSession::record() const {
  Json out = Json::object();
  out["user"] = user;
  if (expiresAt) out["expiresAt"] = common::numberJson(*expiresAt);
  return out;
}

std::optional<double> readExpiry(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // NaN stands for "nothing readable", so a wrong type, blank text and a non-finite number all end
  // in the same test below and give no expiry.
  double number = NAN;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string() && !common::trim(value->get<std::string>()).empty()) {
    number = common::parseNumericText(value->get<std::string>());
  }
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// Returns true only when the session was changed, so a caller can tell whether there is something
// new to save. The token and origin are left alone, and a document without a user object changes
// nothing.
bool refreshSessionFromDocument(ServerSession& session, const Json& document) {
  const Json* user = common::field(document, "user");
  if (user == nullptr || !user->is_object()) return false;
  std::optional<double> expiresAt = readExpiry(common::field(document, "expiresAt"));
  // A field missing on both sides counts as equal, since both pointers are null; missing on one
  // side counts as a change.
  auto same = [&](std::string_view key) {
    const Json* mine = common::field(session.user, key);
    const Json* theirs = common::field(*user, key);
    if (!mine || !theirs) return mine == theirs;
    return *mine == *theirs;
  };
  // Other user fields are not compared, so a change in those alone is not taken over. An expiry
  // that the document no longer carries is a difference and clears the stored one.
  if (same("id") && same("email") && same("creatorName") && expiresAt == session.expiresAt) {
    return false;
  }
  session.user = *user;
  session.expiresAt = expiresAt;
  return true;
}

// Trailing slashes go because endpoint paths begin with one and because origins are compared as
// plain text: "host/" and "host" must come out the same.
std::string normalizeServiceOrigin(std::string_view text, const ServiceSettings& settings) {
  std::string origin = common::trim(text);
  if (origin.empty()) origin = settings.defaultOrigin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string loadServiceOrigin(store::KeyValueStore& store, const ServiceSettings& settings) {
  std::optional<std::string> stored = store.get(store::keys::kServer);
  if (!stored || stored->empty()) return normalizeServiceOrigin("", settings);
  std::string origin = normalizeServiceOrigin(*stored, settings);
  // Compared with the normalized origin, so a retired entry written with a trailing slash would
  // never match.
  for (const auto& retired : settings.retiredOrigins) {
    if (origin == retired) {
      std::string fallback = normalizeServiceOrigin("", settings);
      try {
        store.set(store::keys::kServer, fallback);
      } catch (const store::StoreError&) {
        // The default is used either way; the write is retried at the next change.
      }
      return fallback;
    }
  }
  return origin;
}

void saveServiceOrigin(store::KeyValueStore& store, std::string_view text,
                       const ServiceSettings& settings) {
  // Blank text is stored as the default origin, not as an empty value.
  store.set(store::keys::kServer, normalizeServiceOrigin(text, settings));
}

OriginOverride originOverride(const char* value, const ServiceSettings& settings) {
  // An unset or empty variable gives neither an origin nor an error, which means there is no
  // override.
  if (value == nullptr || *value == '\0') return {};
  std::string origin = normalizeServiceOrigin(value, settings);
  std::string_view rest = origin;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  // Scheme, host and port only: anything else would send the session somewhere unexpected.
  if (rest.size() == origin.size() || rest.empty() ||
      rest.find_first_of("/?#@ \t\r\n\\") != std::string_view::npos) {
    return {{}, "KAVRO_SERVICE_ORIGIN is not an http:// or https:// origin: " + origin};
  }
  return {origin, {}};
}

OriginOverride originOverrideFromEnvironment(const ServiceSettings& settings) {
  return originOverride(std::getenv("KAVRO_SERVICE_ORIGIN"), settings);
}

// Needs both halves, the account record and the token; if one is missing or unusable there is no
// session. Nothing is deleted here, not even an expired session.
std::optional<ServerSession> loadSession(store::KeyValueStore& store, CredentialStore& secrets,
                                         double nowMs) {
  std::optional<Json> stored = store::readStoredJson(store, store::keys::kSession);
  if (!stored || !stored->is_object()) return std::nullopt;
  const Json& record = *stored;
  std::optional<std::string> token = secrets.get(kTokenName);
  const Json* user = common::field(record, "user");
  if (!token || token->empty() || user == nullptr || !user->is_object()) return std::nullopt;
  // Only a known expiry can have passed; without one the service decides when it ends.
  std::optional<double> expiresAt = readExpiry(common::field(record, "expiresAt"));
  // `nowMs` must be in the same unit as the stored expiry. A session whose expiry equals the
  // current time still loads.
  if (expiresAt && *expiresAt < nowMs) return std::nullopt;
  // A record without an origin still loads, with an empty one, but call() then refuses to send its
  // token, so requests that need the session fail until a new sign-in.
  const Json* origin = common::field(record, "origin");
  return ServerSession{*token, *user, expiresAt,
                       origin && origin->is_string() ? origin->get<std::string>() : std::string()};
}

void saveSession(store::KeyValueStore& store, CredentialStore& secrets,
                 const ServerSession& session) {
  // The token is written before the record. If the record write fails on a first sign-in, the
  // token is left without a record, and loadSession treats that as signed out.
  secrets.set(kTokenName, session.token);
  // The issuing origin is kept beside the account, so a restart binds the token to it again.
  Json stored = session.record();
  if (!session.origin.empty()) stored["origin"] = session.origin;
  store.set(store::keys::kSession, stored.dump());
}

void clearSession(store::KeyValueStore& store, CredentialStore& secrets) {
  // The token goes first: should removing the record fail, what is left is a record without a
  // token, which does not load as a session.
  secrets.remove(kTokenName);
  store.remove(store::keys::kSession);
}

std::vector<std::pair<std::string, std::string>> bearerHeaders(std::string_view token) {
  return {{"Authorization", "Bearer " + std::string(token)}};
}

// An empty body and an unreadable one both become an empty object, so field lookups simply find
// nothing. Valid JSON of another type is returned as it is, so the result is not always an object.
Json readJsonLenient(std::string_view body) {
  if (body.empty()) return Json::object();
  common::ParsedJson parsed = common::parseJsonLimited(body);
  return parsed.ok() ? std::move(*parsed.value) : Json::object();
}

// Keeps three fields of the user. The display name falls back from creatorName to the email and
// then to "Creator".
Json accountFromUser(const Json& user) {
  Json account = Json::object();
  account["id"] = common::textField(user, "id");
  account["email"] = common::textField(user, "email");
  std::string creatorName = common::fieldSet(user, "creatorName") ? textOfOr(user, "creatorName")
                            : common::fieldSet(user, "email")     ? textOfOr(user, "email")
                                                                  : "Creator";
  account["creatorName"] = creatorName;
  return account;
}

ServiceClient::ServiceClient(HttpClient& http, store::KeyValueStore& store,
                             ServiceSettings settings)
    : http_(http), store_(store), settings_(std::move(settings)) {}

Json ServiceClient::deviceFields() const {
  Json body = Json::object();
  body["deviceId"] = getDeviceId(store_);
  body["appVersion"] = settings_.appVersion;
  body["platform"] = settings_.platform;
  return body;
}

// Replies once per request. A refused session is answered before this function returns, other
// outcomes from the HTTP callback. The session behind `call.bearer` is read only before sending,
// so it need not outlive the call, but `timeoutText` is kept as a bare pointer and must stay valid
// until the answer.
void ServiceClient::call(const Endpoint& endpoint, std::string_view origin, Call call,
                         ServiceReply<Json> reply) {
  HttpRequest request;
  request.method = endpoint.method;
  // The query is appended unchanged, so callers must supply the leading "?" and encode the values
  // themselves.
  request.url = normalizeServiceOrigin(origin, settings_) + endpoint.path + call.query;
  if (call.acceptJson) request.headers.emplace_back("Accept", "application/json");
  if (call.body) {
    request.headers.emplace_back("Content-Type", "application/json");
    // The replace handler turns invalid UTF-8 into the replacement character; the default handler
    // would throw on a log line or name with broken bytes.
    request.body = call.body->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  if (call.bearer != nullptr) {
    // The one place a token is attached: only for the origin that issued it, whatever path the
    // origin took to get here (a restored backup, a stale reply, a stored record).
    std::string target = normalizeServiceOrigin(origin, settings_);
    // The empty origin is tested on its own because normalizing it would yield the default origin,
    // and a session of unknown origin would then match whenever the default is the target.
    if (call.bearer->origin.empty() ||
        normalizeServiceOrigin(call.bearer->origin, settings_) != target) {
      ServiceResult<Json> refused;
      refused.error = ServiceError{
          std::string(kForeignSessionText), Json(),
          "The session was issued for " +
              (call.bearer->origin.empty() ? std::string("no origin") : call.bearer->origin) +
              ", not " + target + "."};
      reply(std::move(refused));
      return;
    }
    for (auto& header : bearerHeaders(call.bearer->token)) {
      request.headers.push_back(std::move(header));
    }
  }
  // A caller can shorten the limit but not extend it; zero or less means the full limit. The time
  // spent queued is capped as well and never exceeds the request's own timeout.
  request.timeoutMs = call.timeoutMs > 0 ? std::min(call.timeoutMs, kCallLimitMs) : kCallLimitMs;
  request.queueLimitMs = std::min(request.timeoutMs, kQueueLimitMs);
  request.followRedirects = true;
  request.lane = call.lane;
  const char* timeoutText = call.timeoutText;
  http_.send(std::move(request), [endpoint, timeoutText, reply = std::move(reply)](HttpResult r) {
    ServiceResult<Json> result;
    if (!r.transportOk) {
      // The endpoint's own timeout text is used only for a timeout; other transport failures get
      // the common "unreachable" text. The transfer's own words go into the detail.
      result.error = ServiceError{
          (r.timedOut && timeoutText) ? std::string(timeoutText) : std::string(kUnreachableText),
          Json(), r.error};
      reply(std::move(result));
      return;
    }
    common::ParsedJson parsed = common::parseJsonLimited(r.body);
    // Error answers are read leniently: an unreadable one still fails with the fallback text.
    Json body = parsed.ok() ? std::move(*parsed.value) : Json::object();
    const Json* okFlag = common::field(body, "ok");
    // Only a real boolean false counts, and only where the endpoint asks for it. A 200 with "ok":
    // false fails for kCommands but not for kSync, while a missing flag or the string "false"
    // fails for neither.
    bool failed = r.status < 200 || r.status > 299 ||
                  (endpoint.okFlag && okFlag && okFlag->is_boolean() && !okFlag->get<bool>());
    if (failed) {
      const Json* error = common::field(body, "error");
      std::string text = (error && error->is_string() && !error->get<std::string>().empty())
                             ? error->get<std::string>()
                             : endpoint.fallback;
      // A failed answer can still carry a capture session, so it is handed on with the error.
      result.error = ServiceError{text, sessionOf(body)};
    } else if (r.status == 204 && endpoint.noContent) {
      // This has to come before the JSON check, which an answer without a body would not pass. On
      // endpoints without the flag, a 204 is judged by its body like other success answers.
      result.value = Json();
    } else if (!parsed.ok() || !body.is_object()) {
      // A success status around something else than the service's JSON (a portal's page, an
      // empty or cut answer) is no success: nothing may be taken from it or marked done.
      std::string detail = parsed.ok() ? "The answer is not a JSON object." : parsed.error;
      result.error = ServiceError{endpoint.fallback, Json(), detail};
    } else {
      result.value = std::move(body);
    }
    reply(std::move(result));
  });
}

void ServiceClient::signIn(std::string_view origin, std::string_view email,
                           std::string_view password, ServiceReply<ServerSession> reply) {
  Call c;
  c.body = Json{{"email", std::string(email)}, {"password", std::string(password)}};
  // Taken from the origin the request goes to, not from the answer, and normalized the same way.
  // Without it the new session would have no origin and its token would never be sent.
  std::string issuer = normalizeServiceOrigin(origin, settings_);
  call(kSignIn, origin, std::move(c),
       [reply = std::move(reply), issuer = std::move(issuer)](ServiceResult<Json> r) {
         ServiceResult<ServerSession> out;
         if (!r.ok()) {
           out.error = std::move(r.error);
         } else if (const Json* user = common::field(*r.value, "user");
                    !user || !user->is_object()) {
           // A success status without a user object gives an error instead of a session that has
           // no account.
           out.error = ServiceError{"Login response is missing user details.", Json()};
         } else {
           out.value =
               ServerSession{common::textField(*r.value, "sessionToken"), accountFromUser(*user),
                             readExpiry(common::field(*r.value, "expiresAt")), issuer};
         }
         reply(std::move(out));
       });
}

void ServiceClient::fetchDesktopSync(std::string_view origin, const ServerSession& session,
                                     ServiceReply<Json> reply) {
  Call c;
  c.lane = HttpLane::kSync;
  c.bearer = &session;
  call(kSync, origin, std::move(c), [reply = std::move(reply)](ServiceResult<Json> r) {
    // Only a document with its account can be applied; anything else would clear the rules
    // and the widget token of a working setup.
    if (r.ok()) {
      const Json* user = common::field(*r.value, "user");
      if (user == nullptr || !user->is_object()) {
        r.error = ServiceError{kSync.fallback, Json(), "The sync document has no user object."};
        // Clears the value along with setting the error, so a caller never finds both.
        r.value.reset();
      }
    }
    reply(std::move(r));
  });
}

void ServiceClient::fetchDesktopCommands(std::string_view origin, const ServerSession& session,
                                         ServiceReply<Json> reply) {
  Call c;
  c.lane = HttpLane::kSync;
  c.bearer = &session;
  c.query = "?deviceId=" + encodeQueryValue(getDeviceId(store_));
  call(kCommands, origin, std::move(c), [reply = std::move(reply)](ServiceResult<Json> r) {
    if (r.ok()) {
      const Json* commands = common::field(*r.value, "commands");
      // A missing or malformed list becomes an empty one, so the caller always gets an array on
      // success. The list is copied out before the assignment replaces the document that holds it.
      r.value = (commands && commands->is_array()) ? *commands : Json::array();
    }
    reply(std::move(r));
  });
}

void ServiceClient::postRuntimeStatus(std::string_view origin, const ServerSession& session,
                                      std::string_view status, std::string_view message,
                                      const Json& details, ServiceReply<Json> reply) {
  Call c;
  c.lane = HttpLane::kSync;
  c.bearer = &session;
  // Starts from the device fields so the service can tell which installation reports; the logs
  // upload does the same.
  Json body = deviceFields();
  body["status"] = std::string(status);
  body["message"] = std::string(message);
  body["details"] = details;
  c.body = std::move(body);
  call(kStatus, origin, std::move(c), std::move(reply));
}

void ServiceClient::uploadDesktopLogs(std::string_view origin, const ServerSession& session,
                                      const Json& logs, const Json& sessions,
                                      ServiceReply<Json> reply) {
  Call c;
  c.lane = HttpLane::kSync;
  c.bearer = &session;
  Json body = deviceFields();
  body["logs"] = logs;
  body["sessions"] = sessions;
  c.body = std::move(body);
  call(kLogs, origin, std::move(c), std::move(reply));
}

void ServiceClient::readLiveCaptureStatus(std::string_view origin, std::string_view widgetToken,
                                          ServiceReply<Json> reply) {
  Call c;
  c.lane = HttpLane::kCapturePoll;
  c.acceptJson = true;
  // The widget token identifies the caller here, so no session is needed.
  c.query = "?token=" + encodeQueryValue(widgetToken);
  call(kCaptureStatus, origin, std::move(c), [reply = std::move(reply)](ServiceResult<Json> r) {
    // Without a `session` member the result is a success with a null value, which callers must
    // tell apart from an error.
    if (r.ok()) r.value = sessionOf(*r.value);
    reply(std::move(r));
  });
}

void ServiceClient::startLiveCapture(std::string_view origin, std::string_view widgetToken,
                                     std::string_view username, const ServerSession* session,
                                     ServiceReply<Json> reply) {
  Call c;
  // May be null, and the request then goes out without an Authorization header. A session from
  // another origin is not dropped silently: call() refuses the whole request.
  c.bearer = session;
  c.body = Json{{"token", std::string(widgetToken)}, {"username", std::string(username)}};
  call(kCaptureStart, origin, std::move(c), [reply = std::move(reply)](ServiceResult<Json> r) {
    if (r.ok()) r.value = sessionOf(*r.value);
    reply(std::move(r));
  });
}

void ServiceClient::stopLiveCapture(std::string_view origin, std::string_view widgetToken,
                                    ServiceReply<Json> reply) {
  Call c;
  // Stopping needs only the widget token, so it also works when nobody is signed in.
  c.body = Json{{"token", std::string(widgetToken)}};
  call(kCaptureStop, origin, std::move(c), [reply = std::move(reply)](ServiceResult<Json> r) {
    if (r.ok()) r.value = sessionOf(*r.value);
    reply(std::move(r));
  });
}

void ServiceClient::resetLiveMetric(std::string_view origin, std::string_view widgetToken,
                                    std::string_view metric, ServiceReply<Json> reply) {
  Call c;
  c.body = Json{{"token", std::string(widgetToken)},
                {"command", "resetMetric"},
                {"metric", std::string(metric)}};
  call(kResetMetric, origin, std::move(c), std::move(reply));
}

void ServiceClient::sendLiveTestControl(std::string_view origin, std::string_view widgetToken,
                                        const Json& fields, ServiceReply<Json> reply) {
  Call c;
  Json body = Json{{"token", std::string(widgetToken)}};
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) {
      // Skips a "token" among the fields, so they can't replace the widget token set above. Other
      // keys are copied as they are, and `fields` that is not an object adds nothing.
      if (key != "token") body[key] = value;
    }
  }
  c.body = std::move(body);
  call(kLiveTest, origin, std::move(c), std::move(reply));
}

void ServiceClient::saveFeatureConfig(std::string_view origin, const ServerSession& session,
                                      std::string_view featureKey, const Json& value,
                                      ServiceReply<Json> reply) {
  Call c;
  c.bearer = &session;
  // The value is nested unchanged, so it may be JSON of whatever type the feature uses.
  c.body = Json{{"featureKey", std::string(featureKey)}, {"value", value}};
  call(kFeatureConfig, origin, std::move(c), std::move(reply));
}

void ServiceClient::fetchLatestRelease(std::string_view origin, ServiceReply<Json> reply) {
  Call c;
  c.acceptJson = true;
  // Shorter than the common limit unless that is already below 5000 ms, since call() takes the
  // smaller of the two. The timeout text is a literal, so its pointer stays valid until the answer
  // comes.
  c.timeoutMs = 5000;
  c.timeoutText = "Desktop release check timed out.";
  call(kRelease, origin, std::move(c), std::move(reply));
}

}  // namespace kavro::service
