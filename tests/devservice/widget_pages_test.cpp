/*
 * Checks the widget pages and the sync document that carries the records behind them. The first
 * test calls serveWidgetPage directly with a fixed snapshot, once with the token and once without.
 * The second drives a whole Service through its request handler, with no socket: it signs in,
 * reads the sync with the session as bearer, withdraws the records by an admin call and brings
 * them back by a reset. Its steps build on each other and must keep their order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/common/json.hpp"
#include "tools/devservice/service.hpp"
#include "tools/devservice/widget_pages.hpp"

namespace kavro::devservice {
namespace {

constexpr const char* kToken = "kwt_widget_pages_test";

// The const key matches the map's own element type, so the list can go straight to the map's
// constructor.
std::map<std::string, std::string> query(
    std::initializer_list<std::pair<const std::string, std::string>> pairs) {
  return {pairs};
}

TEST(WidgetPagesTest, EveryWidgetPathDrawsItsKindWithTheRightToken) {
  // The supporter's name holds a tag on purpose, to show that text from the snapshot is escaped in
  // the page.
  Json snapshot = {
      {"viewers", 12},
      {"newFollowers", 30},
      {"totalLikes", 400},
      {"topSupporters", Json::array({{{"name", "nora<script>"}, {"points", 9}}})},
      {"recentActivity",
       Json::array({{{"kind", "gift"}, {"username", "omar"}, {"message", "sent Rose"}}})}};
  // Expected texts combine snapshot and query: 30 new followers against target 60 read "30 / 60".
  // A target of 0 reads as 100% rather than dividing by zero, and a path ending in "-copy3" still
  // draws its goal.
  const struct {
    std::string path;
    std::map<std::string, std::string> query;
    std::string shows;
  } cases[] = {
      {"/widget/alert", query({{"kind", "gift"}}), "omar sent Rose"},
      {"/widget/follow-goal", query({{"target", "60"}}), "30 / 60"},
      {"/widget/heart-me-goal-copy3", query({{"target", "0"}}), "100%"},
      {"/widget/leaderboard", query({{"metric", "gifts"}, {"size", "5"}}), "nora&lt;script&gt;"},
      {"/widget/effects", query({{"type", "fireworks"}}), "type: fireworks"},
      {"/widget/likes-overlay", query({{"intensity", "75"}}), "intensity 75%"},
      {"/widget/comments", query({}), "No comments yet."},
      {"/widget/challenge", query({}), "12 viewers"},
  };
  for (const auto& c : cases) {
    auto withToken = c.query;
    withToken["token"] = kToken;
    auto page = serveWidgetPage(c.path, withToken, kToken, snapshot);
    ASSERT_TRUE(page) << c.path;
    EXPECT_EQ(page->status, 200) << c.path;
    EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
    EXPECT_NE(page->body.find(c.shows), std::string::npos) << c.path << "\n" << page->body;
    // Looks for the opening of the tag only, so a script element with attributes would be caught
    // as well.
    EXPECT_EQ(page->body.find("<script"), std::string::npos) << c.path;

    // The same path and query without the token get a 404 page, not an empty result.
    auto refused = serveWidgetPage(c.path, c.query, kToken, snapshot);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    EXPECT_NE(refused->body.find("unknown widget token"), std::string::npos);
  }
  // An empty result means the path is not a widget page at all, even with the right token. Other
  // paths and deeper ones such as /widget/a/b fall here.
  EXPECT_FALSE(serveWidgetPage("/dashboard/goals", query({{"token", kToken}}), kToken, snapshot));
  EXPECT_FALSE(serveWidgetPage("/widget/a/b", query({{"token", kToken}}), kToken, snapshot));
}

TEST(WidgetPagesTest, TheSyncCarriesTheOverlayRecordsUntilAnAdminCallWithdrawsThem) {
  ServiceOptions options;
  options.widgetToken = kToken;
  options.logRequests = false;
  Service service(options);
  service.setPort(47999);
  // Returns the status and the parsed body. A body that is not JSON gives a discarded value
  // instead of an exception, so calls checked only for status can ignore it.
  auto call = [&](const std::string& method, const std::string& target, const std::string& body,
                  const std::string& bearer) {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.host = "127.0.0.1:47999";
    request.body = body;
    request.contentType = "application/json";
    if (!bearer.empty()) request.authorization = "Bearer " + bearer;
    HttpResponse response = service.handle(request);
    return std::make_pair(response.status, Json::parse(response.body, nullptr, false));
  };
  auto [signInStatus, signIn] = call("POST", "/api/auth/sign-in",
                                     R"({"email":"demo@kavro.local","password":"kavro-demo"})", "");
  ASSERT_EQ(signInStatus, 200);
  std::string session = signIn["sessionToken"];

  Json doc = call("GET", "/api/desktop/sync", "", session).second;
  EXPECT_EQ(doc["delivery"]["overlayToken"], kToken);
  EXPECT_TRUE(doc["access"]["widgetCatalog"].is_array());
  EXPECT_EQ(doc["alerts"][0]["kind"], "gift");
  EXPECT_EQ(doc["goals"]["source"], "web");
  EXPECT_TRUE(doc["effects"]["effects"].is_array());

  // The flag must be a real boolean: the string "no" is refused with 400.
  EXPECT_EQ(call("POST", "/__admin/widget-records", R"({"sent":"no"})", "").first, 400);
  EXPECT_EQ(call("POST", "/__admin/widget-records", R"({"sent":false})", "").first, 200);
  doc = call("GET", "/api/desktop/sync", "", session).second;
  EXPECT_FALSE(doc["delivery"].contains("overlayToken"));
  // Withdrawn records are left out of the document altogether, not sent as null or as empty lists.
  for (const char* key : {"access", "alerts", "goals", "effects"}) EXPECT_FALSE(doc.contains(key));

  call("POST", "/__admin/reset", "", "");
  // Signs in afresh after the reset, so the last sync does not depend on the earlier session.
  signIn = call("POST", "/api/auth/sign-in",
                R"({"email":"demo@kavro.local","password":"kavro-demo"})", "")
               .second;
  doc = call("GET", "/api/desktop/sync", "", signIn["sessionToken"]).second;
  EXPECT_TRUE(doc.contains("alerts"));
}

}  // namespace
}  // namespace kavro::devservice
