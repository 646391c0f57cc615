/*
 * Checks the three steps of a control action: building the JSON body from a rule and an event,
 * wrapping it in an HTTP request, and turning the HTTP result into a failure text or nullopt. The
 * functions are called directly with literal JSON, without an engine or a network. Bodies are
 * mostly compared as dumped text, so key order and number formatting count as well as values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/outputs/control_command.hpp"

namespace kavro::outputs {
namespace {

TEST(ControlCommand, BodyFieldsInOrderWithDefaultsAndOnlyTheEventsFields) {
  const Json rule = Json::parse(R"({"controlAmount": 2.9, "controlTeam": "b"})");
  // The keys are deliberately in another order than the body's, and id, source and kind must not
  // be copied. A null comment is still a field the event has, so it is passed on as null.
  const Json event = Json::parse(
      R"({"id":"e1","source":"alert","kind":"gift","countryName":"Kuwait","giftCoins":5,
          "username":"ana","giftName":"Rose","displayName":"Ana","comment":null})");
  const Json body = controlCommandBody(rule, event, "kwt_1");
  EXPECT_EQ(body.dump(),
            R"({"token":"kwt_1","command":"addLikes","metric":"all","amount":2,"team":"b",)"
            R"("username":"ana","displayName":"Ana","giftName":"Rose","giftCoins":5,)"
            R"("comment":null,"countryName":"Kuwait"})");
}

TEST(ControlCommand, AmountTruncatesTowardZeroAndTeamIsExactlyB) {
  struct Case {
    Json amount;
    std::string expected;
  };
  // Text is read as a number where possible: "7.5" gives 7 and "" gives 0. "abc" and "1e400",
  // which is too large for a double, fall back to 1. The result is an integer, so -0.4 prints as
  // "0" and not "-0".
  const std::vector<Case> cases = {
      {2.9, "2"},  {-2.9, "-2"}, {"abc", "1"},   {"7.5", "7"}, {nullptr, "1"},
      {true, "1"}, {-0.4, "0"},  {"1e400", "1"}, {"", "0"},
  };
  for (const Case& c : cases) {
    Json rule = Json::object();
    // A null amount stands for a rule without the field, which checks the default of 1.
    if (!c.amount.is_null()) rule["controlAmount"] = c.amount;
    EXPECT_EQ(controlCommandBody(rule, Json::object(), "t")["amount"].dump(), c.expected)
        << c.amount.dump();
  }
  for (const auto& [team, expected] : std::vector<std::pair<Json, std::string>>{
           {"b", "b"}, {"B", "a"}, {" b", "a"}, {"a", "a"}, {1, "a"}}) {
    EXPECT_EQ(controlCommandBody(Json{{"controlTeam", team}}, Json::object(), "t")["team"],
              expected);
  }
  const Json rule = Json{{"controlCommand", "addTeamScore"}, {"controlMetric", "gifts"}};
  EXPECT_EQ(controlCommandBody(rule, Json::object(), "t")["command"], "addTeamScore");
  EXPECT_EQ(controlCommandBody(rule, Json::object(), "t")["metric"], "gifts");
}

TEST(ControlCommand, RequestIsPlainJsonToTheControlEndpoint) {
  const service::HttpRequest request =
      controlRequest("https://kavro.example//", Json{{"token", "kwt_1"}});
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://kavro.example/api/actions/control");
  EXPECT_EQ(request.body, R"({"token":"kwt_1"})");
  ASSERT_EQ(request.headers.size(), 1U);
  EXPECT_EQ(request.headers[0].first, "Content-Type");
  EXPECT_EQ(request.headers[0].second, "application/json");
  EXPECT_GT(request.timeoutMs, 0);
}

// Builds depth arrays inside each other, so nested(2) is "[[]]". The object around it in
// FailureTexts adds one level: nested(63) makes 64 levels and is still read, nested(64) makes 65
// and is not.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ControlCommand, FailureTexts) {
  auto answer = [](long status, std::string body) {
    service::HttpResult result;
    result.transportOk = true;
    result.status = status;
    result.body = std::move(body);
    return result;
  };
  struct Case {
    service::HttpResult result;
    std::optional<std::string> expected;
  };
  // Carries no HTTP answer, so the expected text is the transport error itself, without the
  // "Control action failed" prefix.
  service::HttpResult refused;
  refused.error = "Couldn't connect to server";
  // Success depends on the status alone: an HTML body with 200 is fine, while 302 is a failure.
  // The service's words are appended when "error" is a non-empty string in a JSON object;
  // otherwise the text stops after the command name.
  const std::vector<Case> cases = {
      {answer(200, "<html>fine</html>"), std::nullopt},
      {answer(204, ""), std::nullopt},
      {answer(403, R"({"error":"Not allowed"})"), "Control action failed (addLikes): Not allowed"},
      {answer(500, "<html>Internal error</html>"), "Control action failed (addLikes)"},
      {answer(400, R"({"error":""})"), "Control action failed (addLikes)"},
      {answer(400, R"({"error":{"code":1}})"), "Control action failed (addLikes)"},
      {answer(302, R"(["error"])"), "Control action failed (addLikes)"},
      {refused, "Couldn't connect to server"},
      // Nested beyond the limit of outside JSON: refused unread, as if it were not JSON.
      {answer(400, R"({"error":"Deep","x":)" + nested(63) + "}"),
       "Control action failed (addLikes): Deep"},
      {answer(400, R"({"error":"Deep","x":)" + nested(64) + "}"),
       "Control action failed (addLikes)"},
      {answer(400, R"({"error":"Deep","x":)" + nested(50'000) + "}"),
       "Control action failed (addLikes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controlFailure("addLikes", c.result), c.expected) << c.result.body;
  }
}

}  // namespace
}  // namespace kavro::outputs
