/*
 * Turns a rule and its event into one HTTP POST, and turns the finished result back into a failure
 * text or nothing. controlCommandBody fills the JSON, controlRequest wraps that body for sending,
 * and controlFailure later needs the command name again to word its message. No state is kept
 * between the calls.
 */
#include "core/outputs/control_command.hpp"

#include <cmath>

#include "core/common/json_parse.hpp"
#include "core/common/text.hpp"
#include "core/common/value.hpp"

namespace kavro::outputs {

std::string controlCommandOf(const Json& rule) {
  return common::fieldSet(rule, "controlCommand") ? common::textField(rule, "controlCommand")
                                                  : std::string("addLikes");
}

Json controlCommandBody(const Json& rule, const Json& event, std::string_view token) {
  Json body = Json::object();
  body["token"] = token;
  body["command"] = controlCommandOf(rule);
  body["metric"] = common::fieldSet(rule, "controlMetric")
                       ? common::textField(rule, "controlMetric")
                       : std::string("all");
  // Truncation goes toward zero: 2.9 gives 2, -2.9 gives -2, and -0.5 gives -0, which the zero
  // test below catches because -0 equals 0.
  double amount = std::trunc(common::numberField(rule, "controlAmount", 1));
  if (!std::isfinite(amount)) amount = 1;
  if (amount == 0) amount = 0;  // -0 is written as 0
  body["amount"] = common::numberJson(amount);
  const Json* team = common::field(rule, "controlTeam");
  body["team"] =
      team && team->is_string() && team->get_ref<const std::string&>() == "b" ? "b" : "a";
  for (std::string_view key : {"username", "displayName", "giftName", "giftCoins", "totalLikes",
                               "comment", "countryCode", "countryName"}) {
    if (const Json* value = common::field(event, key)) body[std::string(key)] = *value;
  }
  return body;
}

service::HttpRequest controlRequest(std::string_view baseUrl, const Json& body) {
  std::string base(baseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  service::HttpRequest request;
  request.method = "POST";
  request.url = base + "/api/actions/control";
  request.headers.emplace_back("Content-Type", "application/json");
  // The replace handler turns invalid UTF-8 in names or comments into the replacement character,
  // where the default handler would throw.
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.timeoutMs = kControlTimeoutMs;
  request.noStore = true;
  return request;
}

std::optional<std::string> controlFailure(std::string_view command,
                                          const service::HttpResult& result) {
  // An engaged optional means failure even when the transport's text is empty, so callers must
  // test the optional and not the string.
  if (!result.transportOk) return result.error;
  if (result.status >= 200 && result.status < 300) return std::nullopt;
  std::string reason = "Control action failed (" + std::string(command) + ")";
  // An answer nested too deeply is read as no answer at all.
  common::ParsedJson answer = common::parseJsonLimited(result.body);
  const Json* error =
      answer.ok() && answer.value->is_object() ? common::field(*answer.value, "error") : nullptr;
  // An empty or non-string error adds nothing, which leaves for example "Control action failed
  // (addLikes)".
  if (error && error->is_string() && !error->get_ref<const std::string&>().empty()) {
    reason += ": " + error->get<std::string>();
  }
  return reason;
}

}  // namespace kavro::outputs
