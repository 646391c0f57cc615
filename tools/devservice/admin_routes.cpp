// The loopback-only calls under /__admin/ with which tests and demos steer the stand-in service
// and read back what it received.
#include <algorithm>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "tools/devservice/responses.hpp"
#include "tools/devservice/service.hpp"

namespace kavro::devservice {
namespace {

// Ten minutes, the longest delay a fault may ask for.
constexpr std::int64_t kMaxFaultDelayMs = 600'000;
// All steps of one request run in a single loop before the answer is made, so this bounds how long
// that request can take.
constexpr std::int64_t kMaxLiveSteps = 1000;
// The refusal sentence in adminSetCapture spells these names out by hand, so a change here needs
// the same change there.
const char* const kCaptureStates[] = {"idle", "connecting", "connected", "error", "stopped"};

// An integer member within [min, max]; absent keeps `out`. Returns an error sentence or empty.
std::string readInteger(const Json& body, const char* key, std::int64_t min, std::int64_t max,
                        std::int64_t& out) {
  const Json* value = common::field(body, key);
  // An explicit null counts as absent, so the caller's starting value stands and no error is
  // reported.
  if (!value || value->is_null()) return {};
  // The check is on the JSON type and not the value, so 2.0 is refused although it is whole.
  if (!value->is_number_integer() && !value->is_number_unsigned())
    return std::string(key) + " must be a whole number.";
  // An unsigned value beyond the signed range turns negative here: 18446744073709551615 becomes
  // -1. The range check then refuses it, which holds as long as callers pass a min of 0 or more,
  // as they do now.
  auto number = value->get<std::int64_t>();
  if (number < min || number > max)
    return std::string(key) + " must be from " + std::to_string(min) + " to " +
           std::to_string(max) + ".";
  // Written only once both checks have passed, so a refused value never reaches the caller.
  out = number;
  return {};
}

// Shared by adminAddFault and adminListFaults, so a fault looks the same when created and when
// listed. An empty method, an unset status and an unset remaining count all appear as null, which
// keeps "not given" distinct from a real value.
Json faultView(std::int64_t id, const std::string& method, const std::string& path,
               const std::optional<int>& status, const std::string& body,
               const std::string& contentType, std::int64_t delayMs, bool drop,
               const std::optional<std::int64_t>& remaining) {
  return Json{{"id", id},
              {"method", method.empty() ? Json(nullptr) : Json(method)},
              {"path", path},
              {"status", status ? Json(*status) : Json(nullptr)},
              {"body", body},
              {"contentType", contentType},
              {"delayMs", delayMs},
              {"drop", drop},
              {"remaining", remaining ? Json(*remaining) : Json(nullptr)}};
}

}  // namespace

HttpResponse Service::adminState(Context& /*ctx*/) {
  std::size_t activeSessions = 0;
  const auto now = clock_();
  for (const auto& [token, session] : sessions_) {
    // A session whose expiry equals the current time is no longer active. Revoked and expired
    // sessions stay in the map, so its size cannot serve as this count.
    if (!session.revoked && session.expiresAt > now) ++activeSessions;
  }
  auto release = currentRelease();
  return jsonResponse(200, Json{{"ok", true},
                                {"origin", origin()},
                                {"port", port_},
                                {"widgetToken", widgetToken_},
                                {"account", userRecord()},
                                {"capture", live_.captureRecord()},
                                {"live", Json{{"seq", live_.seq()},
                                              {"lastItemId", live_.lastItemId()},
                                              {"isLive", live_.isLive()},
                                              {"intervalMs", options_.liveIntervalMs}}},
                                {"release", release ? *release : Json(nullptr)},
                                {"activeSessions", activeSessions}});
}

HttpResponse Service::adminReset(Context& /*ctx*/) {
  resetState();
  return jsonResponse(200, Json{{"ok", true}});
}

// Checks the whole request before it takes an id, so a refused command neither uses up a number
// nor leaves anything in commands_.
HttpResponse Service::adminQueueCommand(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, false)) return *refusal;
  // Both checks run before the loop starts, and the first problem in list order is the one
  // reported: with both members wrong, the answer speaks of deviceId.
  for (const auto& problem :
       {textProblem(body, "deviceId", true, 128), textProblem(body, "command", true, 100)}) {
    if (!problem.empty()) return errorResponse(400, problem);
  }
  const Json* payload = common::field(body, "payload");
  if (payload && !payload->is_null() && !payload->is_object())
    return errorResponse(400, "payload must be a record.");

  QueuedCommand command;
  command.id = "cmd-" + std::to_string(nextCommandId_++);
  // Only the device id is trimmed; the command text is kept as sent. adminListCommands compares
  // ids exactly, so a command queued for " phone " is found under "phone".
  command.deviceId = common::trim(common::textField(body, "deviceId"));
  command.command = common::textField(body, "command");
  // An absent payload and a null payload are both stored as null.
  command.payload = payload ? *payload : Json(nullptr);
  command.state = "queued";
  command.queuedAt = ctx.now;
  // Stored as a copy, because the local command is still needed for the answer below.
  commands_.push_back(command);
  return jsonResponse(200, Json{{"ok", true}, {"command", commandView(command)}});
}

HttpResponse Service::adminListCommands(Context& ctx) {
  // A missing parameter reads as empty text, which the loop below takes as "all devices".
  const std::string deviceId = ctx.query["deviceId"];
  Json list = Json::array();
  for (const auto& command : commands_) {
    if (deviceId.empty() || command.deviceId == deviceId) list.push_back(commandView(command));
  }
  return jsonResponse(200, Json{{"ok", true}, {"commands", std::move(list)}});
}

HttpResponse Service::adminPublishRelease(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, false)) return *refusal;
  if (auto problem = textProblem(body, "version", false, 64); !problem.empty())
    return errorResponse(400, problem);
  if (const Json* platforms = common::field(body, "platforms");
      platforms && !platforms->is_null() && !platforms->is_object())
    return errorResponse(400, "platforms must be a record.");
  // The body replaces the earlier release as a whole; members are not merged. Beyond the checks
  // above, its contents are stored exactly as received.
  release_ = body;
  releaseIsDefault_ = false;
  return jsonResponse(200, Json{{"ok", true}, {"release", body}});
}

// Leaves release_ empty with the default flag off, a combination that differs from both a default
// release and a published one. Withdrawing twice gives the same result.
HttpResponse Service::adminWithdrawRelease(Context& /*ctx*/) {
  release_.reset();
  releaseIsDefault_ = false;
  return jsonResponse(200, Json{{"ok", true}});
}

HttpResponse Service::adminSetCapture(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, false)) return *refusal;
  for (const auto& problem :
       {textProblem(body, "status", true), textProblem(body, "error", false, 500),
        textProblem(body, "username", false, 64)}) {
    if (!problem.empty()) return errorResponse(400, problem);
  }
  const std::string status = common::textField(body, "status");
  // The elements are C strings but the sought value is a std::string, so the comparison is by
  // content and not by pointer. It is case-sensitive: "Idle" is refused.
  if (std::find(std::begin(kCaptureStates), std::end(kCaptureStates), status) ==
      std::end(kCaptureStates))
    return errorResponse(400, "status must be one of idle, connecting, connected, error, stopped.");
  // The optionals keep "not mentioned" apart from "set to empty text": a member absent from the
  // body stays unset, while a present one is handed on even when its text is empty.
  std::optional<std::string> error;
  std::optional<std::string> username;
  if (common::field(body, "error")) error = common::textField(body, "error");
  if (common::field(body, "username")) username = common::textField(body, "username");
  live_.overrideCapture(status, error, username, ctx.now);
  return jsonResponse(200, Json{{"ok", true}, {"session", live_.captureRecord()}});
}

HttpResponse Service::adminLiveStep(Context& ctx) {
  std::int64_t count = 1;
  if (auto it = ctx.query.find("count"); it != ctx.query.end()) {
    // Parsing the query text as JSON lets readInteger do the range check. With exceptions off,
    // "abc" or an empty value comes back discarded; "2.5" parses but is refused as not whole, "0"
    // is below the minimum, and "null" keeps the default of one step.
    Json asNumber = Json::parse(it->second, nullptr, false);
    if (asNumber.is_discarded()) return errorResponse(400, "count must be a whole number.");
    if (auto problem = readInteger(Json{{"count", asNumber}}, "count", 1, kMaxLiveSteps, count);
        !problem.empty())
      return errorResponse(400, problem);
  }
  std::int64_t events = 0;
  // The steps all get the same time, that of the request, however many are asked for. The sum of
  // what they return is reported as events.
  for (std::int64_t i = 0; i < count; ++i) events += live_.step(ctx.now);
  return jsonResponse(200, Json{{"ok", true},
                                {"steps", count},
                                {"events", events},
                                {"seq", live_.seq()},
                                {"lastItemId", live_.lastItemId()},
                                {"captureStatus", live_.captureStatus()}});
}

// Fills a local Fault while checking the body and adds it to faults_ only at the end, so a refusal
// at any point leaves the list and the id counter unchanged.
HttpResponse Service::adminAddFault(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, false)) return *refusal;
  for (const auto& problem :
       {textProblem(body, "path", true, 300), textProblem(body, "method", false, 10),
        textProblem(body, "contentType", false, 200)}) {
    if (!problem.empty()) return errorResponse(400, problem);
  }
  Fault fault;
  fault.path = common::textField(body, "path");
  // Keeping /__admin/ out means no fault can be registered against the calls that list and clear
  // faults. The query is refused because the path is meant to name an endpoint alone.
  if (!fault.path.starts_with("/") || fault.path.starts_with("/__admin/") ||
      fault.path.find('?') != std::string::npos)
    return errorResponse(400, "path must be an endpoint path without a query, outside /__admin/.");
  // Upper case makes "post" and "POST" the same entry. Without a method the text stays empty,
  // which faultView shows as null.
  fault.method = common::toUpper(common::textField(body, "method"));

  // Zero stands for "not given" in both variables. That works because the minimums below are 100
  // and 1, so an accepted value can never be zero, and an explicit 0 is refused.
  std::int64_t status = 0;
  std::int64_t remaining = 0;
  // The three reads all run, in this order, before the loop looks at their results. delayMs goes
  // straight into the fault and keeps its initial value when absent.
  for (const auto& problem : {readInteger(body, "status", 100, 599, status),
                              readInteger(body, "delayMs", 0, kMaxFaultDelayMs, fault.delayMs),
                              readInteger(body, "times", 1, 1'000'000, remaining)}) {
    if (!problem.empty()) return errorResponse(400, problem);
  }
  if (status != 0) fault.status = static_cast<int>(status);
  if (remaining != 0) fault.remaining = remaining;

  const Json* html = common::field(body, "html");
  if (html && !html->is_null() && !html->is_boolean())
    return errorResponse(400, "html must be true or false.");
  // null passes the check above, and get<bool>() would throw on it, so the type is tested again
  // before reading.
  const bool asHtml = html && html->is_boolean() && html->get<bool>();
  const Json* drop = common::field(body, "drop");
  if (drop && !drop->is_null() && !drop->is_boolean())
    return errorResponse(400, "drop must be true or false.");
  fault.drop = drop && drop->is_boolean() && drop->get<bool>();
  const Json* payload = common::field(body, "body");
  // The test is for the member's presence, so even "body": null conflicts with drop. A delay and a
  // times limit may still be combined with it.
  if (fault.drop && (fault.status || asHtml || payload != nullptr))
    return errorResponse(400, "A dropped connection has no status, body or html.");
  // True once the fault has an answer of its own or drops the connection. A fault with only a path
  // and delayMs 500 leaves it false, while "body": null makes it true with an empty body.
  fault.replaces = fault.status.has_value() || asHtml || payload != nullptr || fault.drop;

  // A string is used without JSON quoting, so tests can supply arbitrary text, including broken
  // JSON: "{oops" gives the body {oops. Other values are serialized, and a null body falls through
  // to the html page if that was requested.
  if (payload && payload->is_string()) {
    fault.body = payload->get<std::string>();
  } else if (payload && !payload->is_null()) {
    fault.body = payload->dump();
  } else if (asHtml) {
    fault.body =
        "<!doctype html><html><head><title>502 Bad Gateway</title></head><body>"
        "<h1>Bad Gateway</h1><p>The upstream server is not reachable.</p></body></html>";
  }
  fault.contentType = common::textField(body, "contentType");
  // An explicit type wins, then html, then JSON for a body that was serialized, and plain text for
  // the rest. With both html and a string body, the text comes from body but the type is still
  // text/html.
  if (fault.contentType.empty()) {
    if (asHtml) {
      fault.contentType = "text/html; charset=utf-8";
    } else if (payload && !payload->is_string() && !payload->is_null()) {
      fault.contentType = "application/json";
    } else {
      fault.contentType = "text/plain; charset=utf-8";
    }
  }
  fault.id = nextFaultId_++;
  // A copy goes into the list; the local fault, which already has its id, supplies the answer.
  faults_.push_back(fault);
  return jsonResponse(200, Json{{"ok", true},
                                {"fault", faultView(fault.id, fault.method, fault.path,
                                                    fault.status, fault.body, fault.contentType,
                                                    fault.delayMs, fault.drop, fault.remaining)}});
}

HttpResponse Service::adminListFaults(Context& /*ctx*/) {
  Json list = Json::array();
  for (const auto& f : faults_) {
    list.push_back(faultView(f.id, f.method, f.path, f.status, f.body, f.contentType, f.delayMs,
                             f.drop, f.remaining));
  }
  return jsonResponse(200, Json{{"ok", true}, {"faults", std::move(list)}});
}

HttpResponse Service::adminClearFaults(Context& /*ctx*/) {
  // Taken before the clear, since the size afterwards is zero.
  const auto cleared = faults_.size();
  faults_.clear();
  return jsonResponse(200, Json{{"ok", true}, {"cleared", cleared}});
}

HttpResponse Service::adminReceived(Context& /*ctx*/) {
  Json heartbeats = Json::object();
  for (const auto& [deviceId, beat] : heartbeats_) heartbeats[deviceId] = beat;
  // Copies the entries in their stored order into a JSON array. The logs are left untouched, so
  // reading them twice returns the same entries again.
  auto listOf = [](const std::deque<Json>& items) {
    return Json(std::vector<Json>(items.begin(), items.end()));
  };
  return jsonResponse(200, Json{{"ok", true},
                                {"heartbeatCount", heartbeatCount_},
                                {"heartbeats", std::move(heartbeats)},
                                {"logs", logs_.list()},
                                {"sessions", liveSessions_.list()},
                                {"featureConfigs", listOf(featureConfigLog_)},
                                {"controls", listOf(controlLog_)},
                                {"requests", listOf(requestLog_)}});
}

// What arrived, small enough to read every few seconds: counts, the last heartbeat per device and
// the live sessions without their activity lists.
HttpResponse Service::adminReceivedSummary(Context& /*ctx*/) {
  Json heartbeats = Json::object();
  for (const auto& [deviceId, beat] : heartbeats_) heartbeats[deviceId] = beat;
  Json sessions = Json::array();
  // Each session is a copy, so removing its activity list below does not touch what liveSessions_
  // keeps.
  for (Json session : liveSessions_.list()) {
    if (session.is_object()) {
      const Json* activity = common::field(session, "activity");
      // The count has to be taken before the erase, because activity points into this session and
      // dangles afterwards. A missing or non-array activity counts as 0.
      session["activityCount"] = activity && activity->is_array() ? activity->size() : 0;
      session.erase("activity");
    }
    sessions.push_back(std::move(session));
  }
  return jsonResponse(200, Json{{"ok", true},
                                {"heartbeatCount", heartbeatCount_},
                                {"heartbeats", std::move(heartbeats)},
                                {"logCount", logs_.size()},
                                {"sessions", std::move(sessions)}});
}

HttpResponse Service::adminRevokeSessions(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, false)) return *refusal;
  if (auto problem = textProblem(body, "token", false, 512); !problem.empty())
    return errorResponse(400, problem);
  const std::string token = common::textField(body, "token");
  std::size_t count = 0;
  for (auto& [key, session] : sessions_) {
    // An empty token selects all sessions. Ones that were already revoked are counted again, so
    // the result is the number matched and not the number changed.
    if (token.empty() || key == token) {
      session.revoked = true;
      ++count;
    }
  }
  // Naming an unknown token is an error, but revoking all sessions when there are none succeeds
  // with a count of 0.
  if (!token.empty() && count == 0) return errorResponse(404, "No such session.");
  return jsonResponse(200, Json{{"ok", true}, {"revoked", count}});
}

HttpResponse Service::adminExpireSessions(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, false)) return *refusal;
  if (auto problem = textProblem(body, "token", false, 512); !problem.empty())
    return errorResponse(400, problem);
  const std::string token = common::textField(body, "token");
  std::size_t count = 0;
  for (auto& [key, session] : sessions_) {
    if (token.empty() || key == token) {
      // Expiry only ever moves earlier. With now at 1000, an expiry of 5000 becomes 999 while one
      // of 400 stays, and both fail the "later than now" test in adminState.
      session.expiresAt = std::min(session.expiresAt, ctx.now - 1);
      ++count;
    }
  }
  if (!token.empty() && count == 0) return errorResponse(404, "No such session.");
  return jsonResponse(200, Json{{"ok", true}, {"expired", count}});
}

}  // namespace kavro::devservice
