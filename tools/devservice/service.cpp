#include "tools/devservice/service.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "tools/devservice/community_records.hpp"
#include "tools/devservice/installer_routes.hpp"
#include "tools/devservice/json_input.hpp"
#include "tools/devservice/responses.hpp"
#include "tools/devservice/widget_pages.hpp"
#include "tools/devservice/widget_records.hpp"

#ifndef KAVRO_DEVSERVICE_RELEASE_VERSION
// The build may define its own value. It must be a string literal, since currentRelease() puts it
// in the manifest and in the installer's file name.
#define KAVRO_DEVSERVICE_RELEASE_VERSION "0.1.13"
#endif

namespace kavro::devservice {
namespace {

// Reached only by signing in again and again; rememberSession() then drops the oldest session
// instead of refusing the new one.
constexpr std::size_t kMaxSessions = 1000;
constexpr std::size_t kLogCap = 200;  // feature-config, control and request read-back lists
constexpr std::size_t kRequestLogCap = 500;
// Limits what one sync document carries; the cut is made after sorting, so the newest sessions
// stay.
constexpr std::size_t kServerLiveSessionsCap = 100;
constexpr std::size_t kMaxIdLength = 200;
constexpr std::size_t kMaxDeviceIdLength = 128;
constexpr std::size_t kMaxStatusMessage = 2000;
constexpr std::size_t kMaxDevices = 1000;
// Applies to new keys only, so a creator at the limit can still save the settings that exist.
constexpr std::size_t kMaxFeatureKeys = 100;

// The refusal in desktopStatus() spells these names out again, so a new state has to be added in
// both places.
const char* const kRuntimeStates[] = {"idle", "ready", "running", "error"};

// Dashboard settings that the sync document mirrors under their own key once a creator saves
// them through the feature-config call.
const char* const kMirroredFeatureKeys[] = {"alerts",   "effects",     "goals",
                                            "rankings", "autoReplies", "comments",
                                            "loyalty",  "social",      "challenges"};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Walks the longer of the two texts and gathers differences with OR, so the time taken does not
// show where the first mismatch is. The length test seeds `diff`, because a missing byte counts as
// zero: "ab" and "ab" plus a zero byte would otherwise compare equal.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// Each random byte becomes two hex digits, high half first, which need no escaping in a URL or
// header. The widget token's 24 bytes give 48 digits, 52 characters with its prefix; a session
// token's 32 bytes give 68.
std::string randomToken(std::string_view prefix, std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  common::secureRandomBytes(raw.data(), raw.size());
  static const char* const kHex = "0123456789abcdef";
  std::string token(prefix);
  for (unsigned char b : raw) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

// Expects the name without its leading @, which captureStart() strips first. Empty text and more
// than 64 bytes fail.
bool isHandle(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_'; });
}

// The first character must be a letter: "actions.rules" passes, while ".rules" and "1st" do not.
// The empty test comes first because text[0] is read after it.
bool isFeatureKey(std::string_view text) {
  return !text.empty() && text.size() <= 100 && std::isalpha(static_cast<unsigned char>(text[0])) &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '_' || c == '-';
         });
}

std::string iso(common::EpochMs ms) {
  return common::formatIsoUtc(ms);
}

// A prefix test, so that "application/json; charset=utf-8" is accepted too.
bool isJsonContentType(const std::string& contentType) {
  return asciiLower(common::trim(contentType)).starts_with("application/json");
}

// Works one character at a time, so the ampersand of an entity just written is not escaped again.
// Single quotes pass unchanged, so the result suits element text and double-quoted attributes, not
// single-quoted ones.
std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A small rule set so a fresh sign-in has something to run; ids are the service's own. The
// simulated live sends about two events a second: the enabled rules match a few of them and are
// spread over two screens, so that a first live shows jobs completing rather than a full queue.
// The Super Fan trigger matches every event from a Super Fan (they grow in number as a live goes
// on), and the like milestone every like past it: both are there to try, off until switched on.
Json seedActions() {
  // Parsed at run time: a syntax slip in this text throws from the Service constructor and ends
  // the program at start. A rule's `screen` must be the id of an entry in `screens`, and its
  // `groupId` the id of a group or "none".
  return Json::parse(R"({
    "allEnabled": true,
    "groups": [{"id": "group-thanks", "name": "Thank-yous"}],
    "countryRecords": [],
    "screens": [
      {"id": "screen-1", "number": 1, "maxQueue": 10, "online": true},
      {"id": "screen-2", "number": 2, "maxQueue": 10, "online": true}
    ],
    "rules": [
      {"id": "svc-rule-rose", "name": "Rose thank-you", "enabled": true, "trigger": "specificGift",
       "giftName": "Rose", "screen": "screen-1", "groupId": "group-thanks", "outputs": ["message"],
       "messageText": "Thank you {user} for the Rose!", "duration": 3, "position": "top"},
      {"id": "svc-rule-big-gift", "name": "Big gift", "enabled": true, "trigger": "minCoins",
       "minCoins": 100, "screen": "screen-1", "groupId": "group-thanks",
       "outputs": ["message", "tts"], "messageText": "{user} sent {gift} worth {coins} coins!",
       "duration": 5, "volume": 80, "position": "center"},
      {"id": "svc-rule-follow", "name": "New follower", "enabled": true, "trigger": "follow",
       "screen": "screen-2", "groupId": "none", "outputs": ["message"],
       "messageText": "Welcome, {user}!", "duration": 2, "position": "bottom"},
      {"id": "svc-rule-hello", "name": "Say hello", "enabled": true, "trigger": "specificComment",
       "commentText": ".say hello", "moderatorsOnly": false, "screen": "screen-2",
       "groupId": "none", "outputs": ["message", "tts"], "messageText": "{user} says hello",
       "duration": 3, "position": "bottom"},
      {"id": "svc-rule-superfan", "name": "Super Fan support", "enabled": false,
       "trigger": "superfan", "screen": "screen-2", "groupId": "none", "outputs": ["message"],
       "messageText": "Thank you for your support, {user}!", "duration": 3, "position": "center"},
      {"id": "svc-rule-likes", "name": "Like milestone", "enabled": false, "trigger": "minLikes",
       "minLikes": 1000, "screen": "screen-2", "groupId": "none", "outputs": ["message"],
       "messageText": "{likes} likes, thank you!", "duration": 4, "position": "top"}
    ]
  })");
}

}  // namespace

// --- RecordStore ---------------------------------------------------------------------------

void Service::RecordStore::put(const std::string& id, Json record) {
  // A known id is replaced where it stands and does not become newer. With a cap of 2, putting a,
  // b, a, c drops a, although it was written again after b, and leaves b and c.
  if (auto it = index_.find(id); it != index_.end()) {
    it->second->second = std::move(record);
    return;
  }
  order_.emplace_back(id, std::move(record));
  // The index keeps iterators into order_, so order_ has to be a container whose iterators survive
  // insertions and removals of other entries.
  index_[id] = std::prev(order_.end());
  while (order_.size() > cap_) {
    // The index entry goes first, because its key is read from the front record that the next line
    // destroys.
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

// Oldest first, by the time an id was first stored.
Json Service::RecordStore::list() const {
  Json out = Json::array();
  for (const auto& [id, record] : order_) out.push_back(record);
  return out;
}

void Service::RecordStore::clear() {
  // Both are emptied together; an index entry left behind would point at a record that is gone.
  order_.clear();
  index_.clear();
}

// --- Set-up ------------------------------------------------------------------------------

Service::Service(ServiceOptions options, Clock clock)
    : options_(std::move(options)),
      clock_(std::move(clock)),
      live_(options_.seed, options_.recentActivityCap) {
  // Chosen here and not in resetState(), so widget addresses already handed out keep working after
  // a reset. The start time stays the same for the same reason.
  widgetToken_ = options_.widgetToken.empty() ? randomToken("kwt_", 24) : options_.widgetToken;
  startedAt_ = clock_();

  // Keyed by path and then by method, which lets dispatch() tell an unknown path (404) from a
  // known path called with the wrong method (405). Paths are matched whole, without patterns.
  auto add = [this](const char* path, const char* method, Handler handler) {
    routes_[path][method] = handler;
  };
  add("/", "GET", &Service::index);
  add("/api/auth/sign-in", "POST", &Service::signIn);
  add("/api/desktop/sync", "GET", &Service::desktopSync);
  add("/api/desktop/commands", "GET", &Service::desktopCommands);
  add("/api/desktop/status", "POST", &Service::desktopStatus);
  add("/api/desktop/logs", "POST", &Service::desktopLogs);
  add("/api/live/capture/status", "GET", &Service::captureStatus);
  add("/api/live/capture/start", "POST", &Service::captureStart);
  add("/api/live/capture/stop", "POST", &Service::captureStop);
  add("/api/actions/control", "POST", &Service::actionsControl);
  add("/api/feature-config", "POST", &Service::featureConfig);
  add("/api/desktop/releases/latest", "GET", &Service::latestRelease);
  add("/api/live/snapshot", "GET", &Service::liveSnapshot);

  add("/__admin/state", "GET", &Service::adminState);
  add("/__admin/reset", "POST", &Service::adminReset);
  add("/__admin/widget-records", "POST", &Service::adminWidgetRecords);
  add("/__admin/commands", "POST", &Service::adminQueueCommand);
  add("/__admin/commands", "GET", &Service::adminListCommands);
  add("/__admin/release", "POST", &Service::adminPublishRelease);
  add("/__admin/release", "DELETE", &Service::adminWithdrawRelease);
  add("/__admin/capture", "POST", &Service::adminSetCapture);
  add("/__admin/live/step", "POST", &Service::adminLiveStep);
  add("/__admin/faults", "POST", &Service::adminAddFault);
  add("/__admin/faults", "GET", &Service::adminListFaults);
  add("/__admin/faults", "DELETE", &Service::adminClearFaults);
  add("/__admin/received", "GET", &Service::adminReceived);
  add("/__admin/received/summary", "GET", &Service::adminReceivedSummary);
  add("/__admin/sessions/revoke", "POST", &Service::adminRevokeSessions);
  add("/__admin/sessions/expire", "POST", &Service::adminExpireSessions);
  add("/__admin/records", "POST", &Service::adminClearRecords);
  add("/__admin/records", "DELETE", &Service::adminRestoreRecords);

  // Start and reset share this one routine, so a field that is given its first value there cannot
  // differ between a fresh service and a reset one.
  resetState();
}

// Puts the records, logs, counters and simulator back to their starting values. The routes, port,
// widget token and start time are left alone. Sessions are dropped, so a signed-in desktop gets
// 401 until it signs in again. A new piece of stored state needs a line here, or it leaks from one
// test into the next.
void Service::resetState() {
  sessions_.clear();
  actions_ = seedActions();
  accountSettings_ = Json::object();
  accountSettings_["displayName"] = options_.creatorName;
  accountSettings_["email"] = options_.email;
  accountSettings_["tiktokHandle"] = options_.tiktokHandle;
  accountSettings_["timezone"] = "UTC";
  accountSettings_["preferences"] = Json{{"emailNotifications", true},
                                         {"dashboardSounds", false},
                                         {"betaFeatures", false},
                                         {"publicRankingPage", false}};
  featureValues_.clear();
  heartbeats_.clear();
  lastHeartbeat_.reset();
  heartbeatCount_ = 0;
  logs_.clear();
  liveSessions_.clear();
  commands_.clear();
  nextCommandId_ = 1;
  release_.reset();
  // Together with the cleared release_, this brings back the built-in manifest, unless the service
  // was started with --no-release.
  releaseIsDefault_ = options_.publishRelease;
  faults_.clear();
  nextFaultId_ = 1;
  featureConfigLog_.clear();
  widgetRecordsSent_ = true;
  controlLog_.clear();
  clearedRecords_.clear();
  requestLog_.clear();
  // Built anew from the same seed, which also ends a capture that was running.
  live_ = LiveSimulator(options_.seed, options_.recentActivityCap);
}

void Service::setPort(std::uint16_t port) {
  // Needed before requests arrive over a socket: while the port is 0, checkHost() lets every host
  // through and origin() builds addresses that end in ":0".
  port_ = port;
}

std::string Service::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void Service::liveTick() {
  live_.step(clock_());
}

// --- Dispatch ----------------------------------------------------------------------------

HttpResponse Service::handle(const HttpRequest& request) {
  // The target is split at the first question mark: "/api/live/snapshot?token=abc" gives the path
  // "/api/live/snapshot" and the query "token=abc". The clock is read once into the context, so
  // expiry checks and timestamps within one request agree.
  const std::string& target = request.target;
  auto q = target.find('?');
  Context ctx{request, target.substr(0, q),
              q == std::string::npos ? std::map<std::string, std::string>{}
                                     : parseQuery(std::string_view(target).substr(q + 1)),
              clock_()};
  HttpResponse response;
  try {
    response = dispatch(ctx);
  } catch (const std::exception& e) {
    // A handler fault must cost one answer, never the service.
    std::fprintf(stderr, "devservice: %s %s failed: %s\n", request.method.c_str(), ctx.path.c_str(),
                 e.what());
    // The caller gets a fixed sentence; the exception's own text goes to stderr alone.
    response = errorResponse(500, "Internal error.");
  }
  // Logged after dispatch, so refusals, injected faults and internal errors show up with the
  // status they were given. Admin calls are left out, so a test that reads the log does not change
  // it. The path is stored without its query, which keeps widget tokens out of the list.
  if (!ctx.path.starts_with("/__admin/")) {
    requestLog_.push_back(Json{{"method", request.method},
                               {"path", ctx.path},
                               {"status", response.status},
                               {"at", iso(ctx.now)}});
    if (requestLog_.size() > kRequestLogCap) requestLog_.pop_front();
  }
  return response;
}

std::optional<HttpResponse> Service::checkHost(const HttpRequest& request) const {
  if (port_ == 0) return std::nullopt;  // not bound to a socket (logic driven directly)
  if (request.host.empty()) return errorResponse(400, "Host header is required.");
  // Only names of this machine: a page whose DNS name is re-pointed to 127.0.0.1 must not reach
  // the service.
  const std::string host = asciiLower(request.host);
  const std::string port = std::to_string(port_);
  // The port is part of the comparison: on port 47900 "LOCALHOST:47900" passes after lowering,
  // while a bare "localhost" is answered with 403.
  if (host == "127.0.0.1:" + port || host == "localhost:" + port) return std::nullopt;
  return errorResponse(403, "Host not allowed.");
}

HttpResponse Service::dispatch(Context& ctx) {
  // Runs ahead of everything else, so a request with a foreign Host header cannot use up a fault
  // or reach a handler.
  if (auto refusal = checkHost(ctx.request)) return *refusal;
  const bool admin = ctx.path.starts_with("/__admin/");
  if (admin) {
    if (!ctx.request.loopbackPeer)
      return errorResponse(403, "Admin calls are accepted from this machine only.");
    // Browsers always send Origin on cross-site writes; a page must not steer the service.
    if (!ctx.request.origin.empty())
      return errorResponse(403, "Admin calls from web pages are refused.");
  }

  std::chrono::milliseconds delay{0};
  // Faults are not applied to admin calls, so a test can always reach the call that clears them.
  // They are tried before the route lookup, which means a fault also works on a path without a
  // route.
  if (!admin) {
    if (auto injected = applyFault(ctx, delay)) return *injected;
  }

  HttpResponse response;
  auto route = routes_.find(ctx.path);
  if (route == routes_.end()) {
    // The table wins over installer files and widget pages, which are tried only for paths it
    // lacks. These branches return early, so each copies the delay itself.
    if (auto installer = serveInstaller(ctx.request.method, ctx.path)) {
      installer->delay = delay;
      return *installer;
    }
    if (ctx.request.method == "GET") {
      // The loyalty store page is drawn like the store widget.
      const std::string widgetPath = ctx.path == "/loyalty/store" ? "/widget/store" : ctx.path;
      if (auto widget = serveWidgetPage(widgetPath, ctx.query, widgetToken_, live_.snapshot())) {
        widget->delay = delay;
        return *widget;
      }
    }
    const bool page = ctx.path == "/dashboard" || ctx.path.starts_with("/dashboard/") ||
                      ctx.path.starts_with("/widget/");
    // Dashboard and widget paths without a page of their own get a readable placeholder on GET;
    // another method on them falls through to 404.
    if (page && ctx.request.method == "GET") {
      response.contentType = "text/html; charset=utf-8";
      response.body =
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>KAVRO</title>"
          "</head><body><h1>KAVRO development service</h1><p>" +
          htmlEscape(ctx.path) +
          " is a page of the web dashboard, which this stand-in service does not "
          "serve.</p></body></html>";
    } else {
      response = errorResponse(404, "No such endpoint.");
    }
  } else if (auto method = route->second.find(ctx.request.method); method != route->second.end()) {
    response = (this->*(method->second))(ctx);
  } else {
    // HTTP requires a 405 answer to list the methods that do work, here joined as in "GET, POST".
    std::string allow;
    for (const auto& [name, handler] : route->second) allow += (allow.empty() ? "" : ", ") + name;
    response = errorResponse(405, "Method not allowed.");
    response.headers.emplace_back("Allow", allow);
  }
  // Nothing waits here. The delay of a fault that leaves the answer alone is passed on with the
  // response, after the handler has done its work.
  response.delay = delay;
  return response;
}

std::optional<HttpResponse> Service::applyFault(Context& ctx, std::chrono::milliseconds& delay) {
  // The first entry that matches decides, and later ones for the same path wait until it is used
  // up. An empty method matches all methods.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != ctx.path || (!it->method.empty() && it->method != ctx.request.method)) continue;
    // Copied before the count is touched, because erasing the entry invalidates `it` while its
    // fields are still needed below. With `remaining` at 2, the first request leaves 1, the second
    // removes the entry and the third passes untouched. Without a count the fault stays until it
    // is cleared.
    Fault fault = *it;
    if (it->remaining && --*it->remaining <= 0) faults_.erase(it);
    delay = std::chrono::milliseconds(fault.delayMs);
    // A fault that only slows the call hands back the delay through the parameter and lets the
    // real handler answer. It has been counted down like the others.
    if (!fault.replaces) return std::nullopt;
    HttpResponse response;
    response.status = fault.status.value_or(200);
    response.contentType = fault.contentType;
    response.body = fault.body;
    response.delay = delay;
    response.drop = fault.drop;
    return response;
  }
  return std::nullopt;
}

// --- Shared checks -----------------------------------------------------------------------

std::optional<HttpResponse> Service::requireSession(Context& ctx, const SignInSession** session) {
  // A 401 must name the scheme to use, so the refusals share this helper, which adds the
  // WWW-Authenticate header.
  auto refuse = [](const std::string& text) {
    HttpResponse response = errorResponse(401, text);
    response.headers.emplace_back("WWW-Authenticate", "Bearer");
    return response;
  };
  const std::string header = common::trim(ctx.request.authorization);
  if (header.empty()) return refuse("Sign in to use this endpoint.");
  // The scheme is compared without regard to case. Passing this test also proves that the header
  // has at least seven characters, so the substr(7) below cannot throw.
  if (asciiLower(header.substr(0, 7)) != "bearer ")
    return refuse("Authorization must be a Bearer token.");
  const std::string token = common::trim(std::string_view(header).substr(7));
  auto it = sessions_.find(token);
  if (token.empty() || it == sessions_.end())
    return refuse("Session token is not valid. Sign in again.");
  // Revoked and expired sessions are still found in the map, which is why the caller can be told
  // the exact reason. A session ends at the very millisecond of expiresAt. On success `*session`
  // points into sessions_, so it is for use within the request and must not be stored.
  if (it->second.revoked) return refuse("Session was revoked. Sign in again.");
  if (ctx.now >= it->second.expiresAt) return refuse("Session expired. Sign in again.");
  *session = &it->second;
  return std::nullopt;
}

std::optional<HttpResponse> Service::readJsonObject(Context& ctx, Json& out,
                                                    bool strictContentType) {
  const std::string& body = ctx.request.body;
  // With the lenient setting an empty or blank body counts as an empty object, so a call without
  // arguments needs no body. The strict callers go on to the content type and the parser.
  if (!strictContentType && body.find_first_not_of(" \t\r\n") == std::string::npos) {
    out = Json::object();
    return std::nullopt;
  }
  // Tested before parsing, so a wrong type gets 415 even when the body is broken as well. A web
  // page cannot send this type to another origin without a preflight request.
  if (strictContentType && !isJsonContentType(ctx.request.contentType))
    return errorResponse(415, "Content-Type must be application/json.");
  ParsedJson parsed = parseJsonBody(body);
  if (!parsed.value) return errorResponse(400, parsed.error);
  if (!parsed.value->is_object()) return errorResponse(400, "Request body must be a JSON object.");
  // `out` is filled only once the body has proved to be an object; a refused caller's variable
  // stays as it was.
  out = std::move(*parsed.value);
  return std::nullopt;
}

std::optional<HttpResponse> Service::checkWidgetToken(const std::string& token,
                                                      const Json& extra) const {
  // A blank token is the caller's mistake and gets 400; a wrong one gets 404. The token is
  // compared as sent, so spaces around it make it unknown. `extra` adds members to the refusal,
  // such as the capture session.
  if (common::trim(token).empty()) return errorResponse(400, "Widget token is required.", extra);
  if (!constantTimeEquals(token, widgetToken_))
    return errorResponse(404, "Unknown widget token.", extra);
  return std::nullopt;
}

void Service::rememberSession(const std::string& token, SignInSession session) {
  // Room is made before the insertion, so the map holds at most 1000 sessions. It cannot be empty
  // at this point, so min_element returns a real entry to erase.
  if (sessions_.size() >= kMaxSessions) {
    auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.createdAt < b.second.createdAt; });
    sessions_.erase(oldest);
  }
  sessions_[token] = session;
}

// --- Records -----------------------------------------------------------------------------

Json Service::userRecord() const {
  // The name follows the saved account settings and falls back to the start option when it is
  // blank. The e-mail comes from the options, because that is the address signIn() compares with,
  // whatever the settings say.
  std::string name = common::trim(common::textField(accountSettings_, "displayName"));
  return Json{{"id", accountId_},
              {"email", options_.email},
              {"creatorName", name.empty() ? options_.creatorName : name}};
}

Json Service::runtimeRecord() const {
  Json runtime = Json::object();
  // Before the first heartbeat the record holds no device, version or platform, and lastSeenAt is
  // null.
  if (!lastHeartbeat_) {
    runtime["status"] = "idle";
    runtime["message"] = "";
    runtime["lastSeenAt"] = nullptr;
    return runtime;
  }
  // The latest heartbeat of whichever device sent one last. Indexing a const Json with a missing
  // key is undefined, so the members read with brackets must be ones that desktopStatus() sets on
  // every heartbeat.
  const Json& beat = *lastHeartbeat_;
  runtime["status"] = beat["status"];
  runtime["message"] = beat.value("message", "");
  runtime["deviceId"] = beat["deviceId"];
  runtime["appVersion"] = beat.value("appVersion", "");
  runtime["platform"] = beat.value("platform", "");
  runtime["lastSeenAt"] = beat["receivedAt"];
  return runtime;
}

Json Service::setupRecord() const {
  // Worked out from the settings at each call, so saving a blank display name turns its readiness
  // flag off in the next sync.
  const auto has = [this](const char* key) {
    return !common::trim(common::textField(accountSettings_, key)).empty();
  };
  Json setup = Json::object();
  setup["account"] = accountSettings_;
  setup["onboarding"] = Json{{"completed", true},
                             {"selectedWidgets", Json::array({"alerts", "rankings", "actions"})},
                             {"completedAt", iso(startedAt_)},
                             {"firstRunAt", iso(startedAt_)}};
  setup["readiness"] = Json{{"displayName", has("displayName")},
                            {"email", has("email")},
                            {"tiktokHandle", has("tiktokHandle")},
                            {"widgets", true},
                            {"completed", true}};
  return setup;
}

Json Service::syncDocument(const SignInSession& session, common::EpochMs now) const {
  // Taken once, so the totals in `summary` and the full `liveSnapshot` describe the same moment.
  // The document is built in layers and later layers may replace members of earlier ones: fixed
  // records, saved settings, community and widget records, then readiness.
  const Json snapshot = live_.snapshot();
  const bool live = live_.isLive();
  Json capture = live_.captureRecord();

  Json doc = Json::object();
  doc["ok"] = true;
  doc["user"] = userRecord();
  doc["expiresAt"] = session.expiresAt;
  doc["serverTime"] = iso(now);
  doc["phase"] = "desktop-runtime";
  doc["capabilities"] =
      Json::array({"desktop-sync", "desktop-commands", "desktop-logs", "live-snapshot",
                   "cloud-capture", "actions-control", "feature-config", "desktop-releases"});
  doc["runtime"] = runtimeRecord();
  doc["actions"] = actions_;
  doc["delivery"] = Json{{"overlayToken", widgetToken_}, {"widgetBaseUrl", origin() + "/widget"}};
  doc["setup"] = setupRecord();
  doc["tiktok"] = Json{{"displayName", common::textField(accountSettings_, "displayName")},
                       {"openId", ""},
                       {"avatarUrl", ""},
                       {"configured", true},
                       {"oauthConnected", false},
                       {"liveSessionConnected", live},
                       {"scope", ""},
                       {"features", Json{{"profileLogin", "needs_login"},
                                         {"liveRead", live ? "ready" : "anonymous"},
                                         {"superFan", "limited"},
                                         {"botReply", "needs_login"}}},
                       {"capture", capture}};
  // activeOverlays is a placeholder; decorateReadiness() counts the overlays at the end.
  doc["summary"] = Json{{"displayName", userRecord()["creatorName"]},
                        {"isLive", live},
                        {"viewers", snapshot["viewers"]},
                        {"totalGifts", snapshot["totalGifts"]},
                        {"totalLikes", snapshot["totalLikes"]},
                        {"newFollowers", snapshot["newFollowers"]},
                        {"activeOverlays", 0}};
  doc["liveSnapshot"] = snapshot;

  Json sessions = liveSessions_.list();
  std::vector<Json> sorted(sessions.begin(), sessions.end());
  // Newest first. The start times are compared as text, which equals time order as long as they
  // share one ISO format in UTC. The sort is stable, so sessions with the same start keep their
  // stored order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
    return common::textField(a, "startedAt") > common::textField(b, "startedAt");
  });
  if (sorted.size() > kServerLiveSessionsCap) sorted.resize(kServerLiveSessionsCap);
  doc["serverLiveSessions"] = Json(sorted);

  // A key that was not saved is left out here, so the layers that follow can supply their own
  // record for it.
  for (const char* key : kMirroredFeatureKeys) {
    if (auto it = featureValues_.find(key); it != featureValues_.end()) doc[key] = it->second;
  }
  addCommunityRecords(doc);
  if (widgetRecordsSent_) {
    addWidgetRecords(doc);
  } else {
    // Without widget records the desktop is not given the overlay token either; the widget base
    // address stays.
    doc["delivery"].erase("overlayToken");
  }
  // After the widget records, so that a cleared widget record stays away too.
  decorateReadiness(doc);
  return doc;
}

Json Service::commandView(const QueuedCommand& command) const {
  Json view = Json{{"id", command.id},           {"deviceId", command.deviceId},
                   {"command", command.command}, {"payload", command.payload},
                   {"state", command.state},     {"queuedAt", iso(command.queuedAt)}};
  // A time of 0 means that the step has not happened yet and is shown as null instead of a date in
  // 1970.
  view["deliveredAt"] = command.deliveredAt ? Json(iso(command.deliveredAt)) : Json(nullptr);
  view["ackedAt"] = command.ackedAt ? Json(iso(command.ackedAt)) : Json(nullptr);
  view["result"] = command.result;
  return view;
}

// The runtime sends no acknowledgement of its own: a command's outcome arrives as an uploaded
// log line whose meta carries the command's id, "error" level for a failure.
void Service::acknowledgeCommands(const std::string& deviceId, const Json& logs,
                                  common::EpochMs now) {
  for (const Json& log : logs) {
    const Json* meta = common::field(log, "meta");
    const Json* commandId = meta ? common::field(*meta, "commandId") : nullptr;
    // Log lines without a usable id are ordinary ones and are passed over. A numeric id is turned
    // into text first, because the stored ids are text.
    if (!commandId || !(commandId->is_string() || commandId->is_number())) continue;
    const std::string id = common::textOf(commandId);
    for (auto& command : commands_) {
      // Only a delivered command of the same device can be settled. Once it is applied or failed,
      // a log line uploaded a second time no longer matches and cannot change the outcome. A level
      // other than "error" counts as success.
      if (command.id != id || command.deviceId != deviceId || command.state != "delivered")
        continue;
      command.state = common::textField(log, "level") == "error" ? "failed" : "applied";
      command.result = common::textField(log, "message");
      command.ackedAt = now;
    }
  }
}

// --- API ---------------------------------------------------------------------------------

HttpResponse Service::index(Context& /*ctx*/) {
  return jsonResponse(200,
                      Json{{"ok", true}, {"service", "kavro-devservice"}, {"origin", origin()}});
}

HttpResponse Service::signIn(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, true)) return *refusal;
  const Json* email = common::field(body, "email");
  const Json* password = common::field(body, "password");
  // The types are tested first because get<std::string>() throws on other values, which would turn
  // a bad request into a 500. Spaces alone do not count as an e-mail, but they do count as a
  // password.
  if (!email || !email->is_string() || !password || !password->is_string() ||
      common::trim(email->get<std::string>()).empty() || password->get<std::string>().empty())
    return errorResponse(400, "Email and password are required.");
  const bool emailMatches = asciiLower(common::trim(email->get<std::string>())) ==
                            asciiLower(common::trim(options_.email));
  // Both comparisons are finished before the decision, and one sentence covers both, so the answer
  // does not tell which of the two was wrong.
  const bool passwordMatches = constantTimeEquals(password->get<std::string>(), options_.password);
  if (!emailMatches || !passwordMatches) return errorResponse(401, "Invalid email or password.");

  const std::string token = randomToken("kds_", 32);
  // Times are in milliseconds and the option is in seconds: the default of 604,800 becomes
  // 604,800,000, seven days after now.
  SignInSession session{ctx.now, ctx.now + options_.sessionTtlSeconds * 1000, false};
  rememberSession(token, session);
  return jsonResponse(200, Json{{"ok", true},
                                {"sessionToken", token},
                                {"expiresAt", session.expiresAt},
                                {"user", userRecord()}});
}

HttpResponse Service::desktopSync(Context& ctx) {
  const SignInSession* session = nullptr;
  if (auto refusal = requireSession(ctx, &session)) return *refusal;
  return jsonResponse(200, syncDocument(*session, ctx.now));
}

HttpResponse Service::desktopCommands(Context& ctx) {
  const SignInSession* session = nullptr;
  if (auto refusal = requireSession(ctx, &session)) return *refusal;
  // The brackets add an empty entry when the parameter is missing, so an absent and a blank
  // deviceId end in the same refusal.
  const std::string deviceId = common::trim(ctx.query["deviceId"]);
  if (deviceId.empty()) return errorResponse(400, "deviceId is required.");
  if (deviceId.size() > kMaxDeviceIdLength) return errorResponse(400, "deviceId is too long.");

  // Each command is handed out once; its outcome comes back through the uploaded log lines.
  Json list = Json::array();
  for (auto& command : commands_) {
    // A command goes from "queued" to "delivered" here, and from there to "applied" or "failed" in
    // acknowledgeCommands(). The state changes while the list is built, so a second poll gets an
    // empty list.
    if (command.deviceId != deviceId || command.state != "queued") continue;
    Json item = Json{{"id", command.id}, {"command", command.command}};
    if (!command.payload.is_null()) item["payload"] = command.payload;
    list.push_back(std::move(item));
    command.state = "delivered";
    command.deliveredAt = ctx.now;
  }
  return jsonResponse(200, Json{{"ok", true}, {"commands", std::move(list)}});
}

HttpResponse Service::desktopStatus(Context& ctx) {
  const SignInSession* session = nullptr;
  if (auto refusal = requireSession(ctx, &session)) return *refusal;
  Json body;
  if (auto refusal = readJsonObject(ctx, body, true)) return *refusal;
  // The problems are listed in a fixed order and the first one found is reported. Passing these
  // checks also means that the fields read below are text or absent.
  for (const auto& problem :
       {textProblem(body, "deviceId", true, kMaxDeviceIdLength),
        textProblem(body, "appVersion", false, 64), textProblem(body, "platform", false, 64),
        textProblem(body, "status", true), textProblem(body, "message", false)}) {
    if (!problem.empty()) return errorResponse(400, problem);
  }
  const std::string status = common::textField(body, "status");
  if (std::find(std::begin(kRuntimeStates), std::end(kRuntimeStates), status) ==
      std::end(kRuntimeStates))
    return errorResponse(400, "status must be one of idle, ready, running, error.");
  if (const Json* details = common::field(body, "details");
      details && !details->is_null() && !details->is_object())
    return errorResponse(400, "details must be a record.");

  // Built field by field instead of storing the body, so unknown members are dropped and the keys
  // that runtimeRecord() relies on exist.
  Json beat = Json::object();
  beat["deviceId"] = common::trim(common::textField(body, "deviceId"));
  beat["appVersion"] = common::textField(body, "appVersion");
  beat["platform"] = common::textField(body, "platform");
  beat["status"] = status;
  // A long status message is kept shortened rather than refused: a refused heartbeat would fail
  // every sync cycle of that desktop.
  beat["message"] = common::truncateUtf16(common::textField(body, "message"), kMaxStatusMessage);
  beat["details"] = body.value("details", Json::object());
  beat["receivedAt"] = iso(ctx.now);
  const std::string deviceId = beat["deviceId"].get<std::string>();
  // A device already known just overwrites its entry. For a new one at the limit, the first entry
  // in the map's own order makes room, which need not be the one silent the longest.
  if (!heartbeats_.contains(deviceId) && heartbeats_.size() >= kMaxDevices)
    heartbeats_.erase(heartbeats_.begin());
  heartbeats_[deviceId] = beat;
  // A separate copy, so the runtime record does not depend on the device keeping its place in the
  // map.
  lastHeartbeat_ = beat;
  ++heartbeatCount_;
  return jsonResponse(200, Json{{"ok", true}, {"receivedAt", beat["receivedAt"]}});
}

HttpResponse Service::desktopLogs(Context& ctx) {
  const SignInSession* session = nullptr;
  if (auto refusal = requireSession(ctx, &session)) return *refusal;
  Json body;
  if (auto refusal = readJsonObject(ctx, body, true)) return *refusal;
  for (const auto& problem :
       {textProblem(body, "deviceId", true, kMaxDeviceIdLength),
        textProblem(body, "appVersion", false, 64), textProblem(body, "platform", false, 64)}) {
    if (!problem.empty()) return errorResponse(400, problem);
  }
  Json lists[2];
  const char* const names[2] = {"logs", "sessions"};
  // Both lists are checked in full before a record is stored, so one bad entry refuses the whole
  // upload and leaves nothing half saved. The answer names the entry, counting from 0: "logs[2]"
  // is the third. A missing or null list counts as empty.
  for (int i = 0; i < 2; ++i) {
    const Json* list = common::field(body, names[i]);
    if (!list || list->is_null()) {
      lists[i] = Json::array();
      continue;
    }
    if (!list->is_array()) return errorResponse(400, std::string(names[i]) + " must be a list.");
    for (std::size_t n = 0; n < list->size(); ++n) {
      const Json& record = (*list)[n];
      if (!record.is_object() || !textProblem(record, "id", true, kMaxIdLength).empty())
        return errorResponse(400, std::string(names[i]) + "[" + std::to_string(n) +
                                      "] must be a record with a text id.");
    }
    lists[i] = *list;
  }
  if (lists[0].empty() && lists[1].empty())
    return errorResponse(400, "Nothing to upload: logs and sessions are both empty.");

  // Records are stored under their id, so an upload that is repeated after a lost answer replaces
  // its records instead of doubling them.
  for (const Json& log : lists[0]) logs_.put(log["id"].get<std::string>(), log);
  for (const Json& record : lists[1]) liveSessions_.put(record["id"].get<std::string>(), record);
  // The device id is trimmed here as in desktopCommands(); otherwise a padded id would not match
  // its own commands. The counts in the answer are records received, including replaced ones.
  acknowledgeCommands(common::trim(common::textField(body, "deviceId")), lists[0], ctx.now);
  return jsonResponse(200,
                      Json{{"ok", true}, {"logs", lists[0].size()}, {"sessions", lists[1].size()}});
}

HttpResponse Service::captureStatus(Context& ctx) {
  // Works with the widget token alone, without a signed-in session.
  if (auto refusal = checkWidgetToken(ctx.query["token"], Json::object())) return *refusal;
  return jsonResponse(200, Json{{"ok", true}, {"session", live_.captureRecord()}});
}

HttpResponse Service::captureStart(Context& ctx) {
  // Read before a change is made, so a refusal that carries it shows the capture as it still is.
  const Json current = Json{{"session", live_.captureRecord()}};
  Json body;
  if (auto refusal = readJsonObject(ctx, body, true)) return *refusal;
  for (const auto& problem :
       {textProblem(body, "token", true, 512), textProblem(body, "username", false)}) {
    if (!problem.empty()) return errorResponse(400, problem, current);
  }
  if (auto refusal = checkWidgetToken(common::textField(body, "token"), current)) return *refusal;

  // The session token is optional here, but one that is sent must be valid.
  bool withSession = false;
  if (!common::trim(ctx.request.authorization).empty()) {
    const SignInSession* session = nullptr;
    if (auto refusal = requireSession(ctx, &session)) {
      // requireSession() knows nothing of the capture record, so its body is opened and the
      // session is added. Changing only the body keeps the 401 status and the WWW-Authenticate
      // header.
      Json failure = Json::parse(refusal->body);
      for (const auto& [key, value] : current.items()) failure[key] = value;
      refusal->body = failure.dump();
      return *refusal;
    }
    withSession = true;
  }

  std::string username = common::trim(common::textField(body, "username"));
  // One leading @ is dropped, so " @kavro.demo" becomes "kavro.demo". A second @ stays and is
  // refused by isHandle(). The empty test has to follow, because a lone @ leaves nothing.
  if (!username.empty() && username.front() == '@') username = common::trim(username.substr(1));
  if (username.empty()) return errorResponse(400, "TikTok username is required.", current);
  if (!isHandle(username))
    return errorResponse(
        400, "TikTok username may only hold letters, digits, dots and underscores.", current);

  live_.startCapture(username, withSession, ctx.now);
  // The record is read again, since `current` still describes the time before the start.
  return jsonResponse(200, Json{{"ok", true}, {"session", live_.captureRecord()}});
}

HttpResponse Service::captureStop(Context& ctx) {
  const Json current = Json{{"session", live_.captureRecord()}};
  Json body;
  if (auto refusal = readJsonObject(ctx, body, true)) return *refusal;
  if (auto problem = textProblem(body, "token", true, 512); !problem.empty())
    return errorResponse(400, problem, current);
  if (auto refusal = checkWidgetToken(common::textField(body, "token"), current)) return *refusal;
  // Reached with the widget token alone; unlike captureStart(), an Authorization header is not
  // looked at.
  live_.stopCapture(ctx.now);
  return jsonResponse(200, Json{{"ok", true}, {"session", live_.captureRecord()}});
}

HttpResponse Service::actionsControl(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, true)) return *refusal;
  if (auto problem = textProblem(body, "token", true, 512); !problem.empty())
    return errorResponse(400, problem);
  if (auto refusal = checkWidgetToken(common::textField(body, "token"), Json::object()))
    return *refusal;

  // An empty text means the command was applied; otherwise it is the sentence for the 400 answer.
  // Refused commands are logged as well, with that sentence as their result, so the log is written
  // before the return. The token is removed from the logged copy.
  std::string problem = live_.applyControl(body, ctx.now);
  Json record = body;
  record.erase("token");
  record["receivedAt"] = iso(ctx.now);
  record["result"] = problem.empty() ? "applied" : problem;
  controlLog_.push_back(std::move(record));
  if (controlLog_.size() > kLogCap) controlLog_.pop_front();
  if (!problem.empty()) return errorResponse(400, problem);
  return jsonResponse(
      200,
      Json{{"ok", true}, {"command", common::textField(body, "command")}, {"seq", live_.seq()}});
}

HttpResponse Service::featureConfig(Context& ctx) {
  const SignInSession* session = nullptr;
  if (auto refusal = requireSession(ctx, &session)) return *refusal;
  Json body;
  if (auto refusal = readJsonObject(ctx, body, true)) return *refusal;
  if (auto problem = textProblem(body, "featureKey", true, 100); !problem.empty())
    return errorResponse(400, problem);
  const std::string key = common::textField(body, "featureKey");
  if (!isFeatureKey(key)) return errorResponse(400, "featureKey is not a known form.");
  const Json* value = common::field(body, "value");
  if (!value) return errorResponse(400, "value is required.");

  // The limit concerns keys not yet stored. It is tested before the branches below, so a refusal
  // here leaves the actions and settings unchanged.
  if (!featureValues_.contains(key) && featureValues_.size() >= kMaxFeatureKeys)
    return errorResponse(400, "Too many feature keys.");

  if (key == "actions.rules") {
    if (!value->is_object()) return errorResponse(400, "actions.rules must be a record.");
    for (const char* listKey : {"rules", "screens", "groups", "countryRecords"}) {
      const Json* list = common::field(*value, listKey);
      if (!list || list->is_null()) continue;
      if (!list->is_array()) return errorResponse(400, std::string(listKey) + " must be a list.");
      // Wrapped in a string_view because comparing two const char pointers compares addresses, not
      // text. Country records may hold entries of other types; the three other lists must hold
      // objects.
      if (std::string_view(listKey) != "countryRecords") {
        for (const Json& entry : *list) {
          if (!entry.is_object())
            return errorResponse(400, std::string(listKey) + " must hold records only.");
        }
      }
    }
    // Replaces the whole record without merging: a list that the value leaves out is gone from the
    // next sync document.
    actions_ = *value;
  } else if (key == "settings.account") {
    if (!value->is_object()) return errorResponse(400, "settings.account must be a record.");
    for (const char* textKey : {"displayName", "email", "tiktokHandle", "timezone"}) {
      if (auto problem = textProblem(*value, textKey, false, 200); !problem.empty())
        return errorResponse(400, problem);
    }
    const Json* preferences = common::field(*value, "preferences");
    if (preferences && !preferences->is_null()) {
      if (!preferences->is_object()) return errorResponse(400, "preferences must be a record.");
      for (const auto& [name, flag] : preferences->items()) {
        if (!flag.is_boolean())
          return errorResponse(400, "preferences." + name + " must be true or false.");
      }
    }
    // Reached when the whole value has passed its checks, so a refused save changes nothing.
    // Members are merged: null or absent ones keep their stored value, and preferences are merged
    // flag by flag. Saving just {"preferences": {"betaFeatures": true}} leaves the names and the
    // three other flags alone.
    for (const auto& [name, member] : value->items()) {
      if (member.is_null()) continue;
      if (name == "preferences") {
        for (const auto& [pref, flag] : member.items())
          accountSettings_["preferences"][pref] = flag;
      } else {
        accountSettings_[name] = member;
      }
    }
  }
  // For the account this stores the merged settings, for other keys the value as sent. The log
  // entry below keeps the sent value in both cases, so a test can see exactly what arrived.
  featureValues_[key] = key == "settings.account" ? accountSettings_ : *value;

  featureConfigLog_.push_back(
      Json{{"featureKey", key}, {"value", *value}, {"receivedAt", iso(ctx.now)}});
  if (featureConfigLog_.size() > kLogCap) featureConfigLog_.pop_front();
  return jsonResponse(200, Json{{"ok", true}, {"featureKey", key}});
}

std::optional<Json> Service::currentRelease() const {
  // A release that was set explicitly comes first, and the built-in one is used only while
  // releaseIsDefault_ is on. Otherwise nothing is published, and latestRelease() answers 204.
  if (release_) return release_;
  if (!releaseIsDefault_) return std::nullopt;
  const std::string version = KAVRO_DEVSERVICE_RELEASE_VERSION;
  // Built per call because the addresses contain the port, which is known only after setPort().
  // With version 0.1.13 the Windows file is KAVRO-Desktop_0.1.13_x64-setup.exe.
  return Json{
      {"version", version},
      {"notes", "Development build published by the stand-in service."},
      {"pub_date", iso(startedAt_)},
      {"platforms",
       Json{{"windows-x86_64", Json{{"signature", ""},
                                    {"url", origin() + "/uploads/desktop-releases/KAVRO-Desktop_" +
                                                version + "_x64-setup.exe"}}},
            {installerPlatformKey(), installerPlatformEntry(origin(), version)}}}};
}

HttpResponse Service::latestRelease(Context& /*ctx*/) {
  // The manifest is sent bare, without the `ok` member that the other API answers carry.
  if (auto release = currentRelease()) return jsonResponse(200, *release);
  HttpResponse none;  // no release published
  none.status = 204;
  // A 204 answer has no body, so it must not announce a type for one.
  none.contentType.clear();
  return none;
}

HttpResponse Service::liveSnapshot(Context& ctx) {
  // Like captureStatus(), this takes the widget token from the query, so a page that cannot sign
  // in can still read the snapshot.
  if (auto refusal = checkWidgetToken(ctx.query["token"], Json::object())) return *refusal;
  return jsonResponse(200, Json{{"ok", true}, {"snapshot", live_.snapshot()}});
}

}  // namespace kavro::devservice
