/*
 * Drives a whole Application in one thread: each test sends the JSON messages a view would send,
 * moves a manual clock, and reads what the fake sender recorded. Intents are handled at once, but
 * the view that shows their result is pushed later, so the clock must advance by one view interval
 * before shell() or page() is read. The store, logs, secrets and sender belong to the fixture and
 * outlive the Application, so dropping app_ and calling start() again plays a restart over the
 * same saved data. A stored session or locale must be in place before start() to count for that
 * run.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/records/log_bursts.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

// Expiry times are set relative to the manual clock's first moment, so a session is valid or
// expired whatever the real date is.
constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;
constexpr std::string_view kOverlayUrl = "http://127.0.0.1:47800/?overlay=1";

// Without args this still sends an empty object. Messages whose args are missing or of the wrong
// type have to be built by hand, as the malformed-message test does.
Json intentMessage(std::string_view name, Json args = Json::object()) {
  return Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}};
}

// Keeps each job's context so the test decides when it ends.
class HeldExecutor final : public engine::JobExecutor {
 public:
  // Shows an overlay under the job's own id and announces it, but never finishes the job. The
  // engine therefore counts it as running until a test calls finish() on the held context.
  void execute(std::shared_ptr<engine::JobContext> context) override {
    context->setOverlay(
        engine::OverlayRecord{context->job().id, "message", "Gift", "Thanks", std::nullopt, "top"});
    context->emit();
    // The move comes last because the lines above still use the context.
    held.push_back(std::move(context));
  }
  std::vector<std::shared_ptr<engine::JobContext>> held;
};

// A secret store that says whether it keeps secrets past this run, as the test needs.
class SecretsForTest final : public service::CredentialStore {
 public:
  std::optional<std::string> get(std::string_view name) override { return memory_.get(name); }
  // The result is passed on unchanged. Secrets live in memory in both modes; the flag below
  // changes just the answer of persistent(), not where anything is kept.
  bool set(std::string_view name, std::string_view secret) override {
    return memory_.set(name, secret);
  }
  void remove(std::string_view name) override { memory_.remove(name); }
  [[nodiscard]] bool persistent() const override { return persistent_; }
  // Public so that a test can switch it between two starts.
  bool persistent_ = true;

 private:
  service::MemoryCredentialStore memory_;
};

class AppTest : public ::testing::Test {
 protected:
  // Saves a session that ends 3,600,000 ms, one hour, after the clock's start. Call it before
  // start(): an Application that is already running is not told about it, so a test must start
  // again to be signed in.
  void signIn() {
    Json user = {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}};
    service::saveSession(
        store_, secrets_,
        service::ServerSession{"t0k3n", user, static_cast<double>(kStart + 3'600'000)});
    // The service's sync answer names the same account (a document without one is refused).
    http_.routes["/api/desktop/sync"] = {200, Json{{"user", user}}.dump()};
  }

  // Builds, attaches the service, starts, then connects view 1, in that order: the service needs
  // its HTTP and secret store before start() looks for a session, and the connection comes last so
  // that the first messages describe a started application. The clock is not moved here, so
  // anything a test sees right after start() was sent without waiting for a timer.
  void start(runtime::NativeBridge* bridge = nullptr) {
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, bridge,
                                         std::string(kOverlayUrl));
    // The Application gets pointers to fixture members, so the routes and secrets a test changes
    // later are seen by the running service.
    app_->attachService({&http_, &secrets_});
    app_->start();
    app_->onClientConnected(1);
  }

  // Sends a message as view 1 and lets the coalesced push go out.
  void send(const Json& message, server::ClientId client = 1) {
    app_->onClientMessage(client, message);
    settle();
  }
  void intent(std::string_view name, Json args = Json::object()) {
    send(intentMessage(name, std::move(args)));
  }
  // One interval is enough for a pending push, however many changes were made before it. Tests
  // that change the application directly, not through send(), must call this themselves before
  // reading a view.
  void settle() { scheduler_.advance(kViewIntervalMs); }

  // Reads the last view pushed to the sender, not the live state, so it is out of date between a
  // change and the next settle().
  Json shell() const { return sender_.lastView()["shell"]; }
  Json frame() const { return shell()["frame"]; }
  // The entry of a sidebar or tab list with this page id.
  static Json entryOf(const Json& entries, std::string_view id) {
    for (const Json& entry : entries) {
      if (entry["id"] == id) return entry;
    }
    ADD_FAILURE() << "no entry " << id;
    return Json::object();
  }
  Json page() const { return sender_.lastView()["page"]; }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  // Must stay below store_ and scheduler_: members are initialized in declaration order and the
  // log store is built from both.
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  SecretsForTest secrets_;
  // Declared last so that it is destroyed first, while the store, scheduler, sender and service
  // parts it was given still exist.
  std::unique_ptr<Application> app_;
};

TEST_F(AppTest, ConnectSendsHelloOverlayAndView) {
  start();
  // The order matters to a view: hello brings the language and the dictionary before the first
  // view arrives. All three go out on connecting, since the clock has not moved yet.
  EXPECT_EQ(sender_.types(), (std::vector<std::string>{"hello", "overlay", "view"}));
  Json hello = sender_.of("hello")[0];
  EXPECT_EQ(hello["version"], "0.1.13");
  EXPECT_EQ(hello["bridge"], false);
  EXPECT_EQ(hello["overlayUrl"], kOverlayUrl);
  // The whole active table, English texts filling any gap.
  EXPECT_EQ(hello["dictionary"].size(),
            app_->translator().dictionary().entries(i18n::Locale::kEn).size());
}

TEST_F(AppTest, FirstStartIsArabicAndTheToggleIsRemembered) {
  start();
  Json hello = sender_.of("hello")[0];
  EXPECT_EQ(hello["locale"], "ar");
  EXPECT_EQ(hello["direction"], "rtl");
  EXPECT_EQ(hello["dictionary"]["hero.offline"], "غير متصل");
  // The default is written on the first start too, so the store holds a language before the user
  // has chosen one.
  EXPECT_EQ(*store_.get(store::keys::kLocale), "ar");
  EXPECT_EQ(shell()["direction"], "rtl");
  EXPECT_EQ(shell()["languageToggle"]["label"], "EN");
  std::string arabicReady = shell()["statusMessage"];
  EXPECT_EQ(arabicReady, "بيئة تشغيل سطح المكتب جاهزة.");

  intent("toggleLocale");
  EXPECT_EQ(*store_.get(store::keys::kLocale), "en");
  // The dictionary and the direction travel in hello, so a switch sends a second hello to the
  // connected view instead of waiting for it to connect again.
  ASSERT_EQ(sender_.of("hello").size(), 2u);
  EXPECT_EQ(sender_.of("hello")[1]["direction"], "ltr");
  EXPECT_EQ(shell()["locale"], "en");
  EXPECT_EQ(shell()["languageToggle"]["label"], "AR");
  // The status message made before the switch is said again in the new language.
  EXPECT_EQ(shell()["statusMessage"], "Desktop runtime is ready.");

  // The old Application goes first, so the language can reach the new one only through the store.
  app_.reset();
  start();
  // The sender keeps the messages of both runs, hence back() and not the first hello.
  EXPECT_EQ(sender_.of("hello").back()["locale"], "en");
  EXPECT_EQ(shell()["statusMessage"], "Desktop runtime is ready.");
}

TEST_F(AppTest, StoredLocaleOtherThanExactlyEnIsArabic) {
  // There is no trimming and no case folding: "EN" and " en" are as unknown as "fr", and an empty
  // value counts the same.
  for (std::string_view stored : {"EN", "fr", "", " en"}) {
    store_.set(store::keys::kLocale, stored);
    // The locale is read while starting, so each round needs a new Application, and the reset at
    // its end comes before the next value is stored.
    start();
    EXPECT_EQ(shell()["locale"], "ar") << stored;
    app_.reset();
  }
}

TEST_F(AppTest, SignInScreenForm) {
  start();
  Json signIn = shell()["signIn"];
  EXPECT_EQ(shell()["screen"], "signIn");
  // The frame with the sidebar and topbar exists for a signed-in user only; on the sign-in screen
  // it is null, not an empty object.
  EXPECT_TRUE(shell()["frame"].is_null());
  EXPECT_FALSE(signIn["submit"]["enabled"]);

  // The first start is Arabic, so the switch is needed before the English title can be checked
  // below.
  intent("toggleLocale");
  intent("signIn.email", {{"value", "sara@example.com"}});
  // An email alone is not enough to submit; the button is enabled once the password has a value as
  // well.
  EXPECT_FALSE(shell()["signIn"]["submit"]["enabled"]);
  intent("signIn.password", {{"value", "s3cret-pass"}});
  signIn = shell()["signIn"];
  EXPECT_TRUE(signIn["submit"]["enabled"]);
  EXPECT_EQ(signIn["email"]["value"], "sara@example.com");
  EXPECT_EQ(signIn["title"], "Connect");
  // The password is never echoed back.
  for (const Json& view : sender_.of("view")) {
    EXPECT_EQ(view.dump().find("s3cret-pass"), std::string::npos);
  }

  // A refused sign-in keeps the form, with the service's text, and the busy flag cleared.
  http_.routes["/api/auth/sign-in"] = {401, R"({"error":"Wrong password."})"};
  // The refusal has been handled by the time this returns, because send() settles after the
  // message. That is why busy is expected to be false again at once.
  intent("signIn.submit");
  EXPECT_EQ(shell()["signIn"]["errorNotice"], "Wrong password.");
  EXPECT_FALSE(shell()["busy"]);
  EXPECT_TRUE(shell()["signIn"]["submit"]["enabled"]);
  // Although the password never appears in a view, it must have been kept for the request, so the
  // body sent to the service is checked too.
  Json body = Json::parse(*http_.to("/api/auth/sign-in").at(0).body);
  EXPECT_EQ(body["email"], "sara@example.com");
  EXPECT_EQ(body["password"], "s3cret-pass");
}

TEST_F(AppTest, FrameInBothLanguages) {
  signIn();
  start();
  // Fatal, because every check below reads the frame, which is null on the sign-in screen.
  ASSERT_EQ(shell()["screen"], "app");
  // Arabic first start.
  EXPECT_EQ(frame()["topbar"]["title"], "بيئة تشغيل KAVRO لسطح المكتب");
  EXPECT_EQ(entryOf(frame()["sidebar"]["entries"], "overview")["label"],
            "نظرة عامة على بيئة التشغيل");
  intent("navigate", {{"page", "obs"}});
  // The same position is checked in English below: obs is page 4 of the 6 in its section, and the
  // switch of language must not change the numbers.
  EXPECT_EQ(frame()["header"]["progress"]["text"], "الصفحة 4 من 6 في هذا القسم");

  intent("toggleLocale");
  Json sidebar = frame()["sidebar"];
  ASSERT_EQ(sidebar["entries"].size(), 11u);
  EXPECT_EQ(sidebar["label"], "Desktop runtime sections");
  EXPECT_TRUE(entryOf(sidebar["entries"], "obs")["active"]);
  EXPECT_FALSE(entryOf(sidebar["entries"], "overview")["active"]);
  // The label is not derived from the id: local-engine is shown as "Actions", so entries have to
  // be looked up by id.
  EXPECT_EQ(entryOf(sidebar["entries"], "local-engine")["label"], "Actions");

  Json topbar = frame()["topbar"];
  EXPECT_EQ(topbar["kicker"], "Desktop control center");
  EXPECT_EQ(topbar["title"], "OBS");
  EXPECT_EQ(topbar["creatorName"], "sara");
  EXPECT_EQ(topbar["avatar"], "SA");
  EXPECT_EQ(topbar["runtimeBadge"]["label"], "ready");
  // Signed in, the loop's first cycle ran against a service that accepts everything.
  EXPECT_EQ(topbar["syncPill"]["state"], "online");
  // The capture username follows the account's creator name.
  EXPECT_EQ(topbar["capture"]["username"]["value"], "sara");
  EXPECT_EQ(topbar["notifications"]["countText"], "");

  Json header = frame()["header"];
  EXPECT_EQ(header["groupLabel"], "Desktop runtime");
  EXPECT_EQ(header["progress"]["text"], "4 of 6 pages in this section");
  ASSERT_EQ(header["actions"].size(), 2u);  // no web page for obs
  EXPECT_EQ(header["actions"][1]["id"], "syncNow");
  Json tabs = frame()["tabs"]["groups"];
  // A page that belongs to a section shows the tabs of that section alone. An unknown page gets
  // five groups instead, as a later test checks.
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0]["id"], "desktopRuntime");
  EXPECT_TRUE(entryOf(tabs[0]["pages"], "obs")["active"]);

  // The page may be named the way the address bar has it, with the leading # and an older or
  // longer name. This one resolves to the page top, second of 8 in its section.
  intent("navigate", {{"page", "#top-rankers"}});
  header = frame()["header"];
  EXPECT_EQ(header["progress"]["text"], "2 of 8 pages in this section");
  // On this page index 1 holds the web link, while on obs, which has no web page, the same place
  // held syncNow. Actions are therefore better found by id than by position.
  EXPECT_EQ(header["actions"][1]["intent"]["args"]["url"],
            app_->service().serviceOrigin() + "/dashboard/top");
  // The kind tells which layout is drawn and can differ from the page id, which is top here.
  EXPECT_EQ(page()["kind"], "rankings");

  intent("navigate", {{"page", "overview"}});
  // The overview stands outside the section layout, so both header and tabs are null and the
  // topbar shows the general title instead of a page name.
  EXPECT_TRUE(frame()["header"].is_null());
  EXPECT_TRUE(frame()["tabs"].is_null());
  EXPECT_EQ(frame()["topbar"]["title"], "KAVRO Desktop Runtime");
}

TEST_F(AppTest, NavigationRewritesTheAddressAndScrolls) {
  signIn();
  start();
  intent("notifications.toggle");
  EXPECT_TRUE(frame()["topbar"]["notifications"]["open"]);
  // Drops what starting and opening the panel sent, so that the message order below belongs to the
  // navigation alone.
  sender_.sent.clear();

  // An alias is resolved before it is stored: leaderboard becomes rankings in the page and in the
  // address. Leaving the page also closes the notifications panel.
  intent("navigate", {{"page", "leaderboard"}});
  EXPECT_EQ(shell()["page"], "rankings");
  EXPECT_EQ(shell()["location"], "#rankings");
  EXPECT_FALSE(frame()["topbar"]["notifications"]["open"]);
  // The view that shows the page first, then the instant and the smooth scroll.
  EXPECT_EQ(sender_.types(), (std::vector<std::string>{"view", "effect", "effect"}));
  auto effects = sender_.of("effect");
  EXPECT_EQ(effects[0]["effect"], "scroll.top");
  EXPECT_EQ(effects[0]["args"]["smooth"], false);
  EXPECT_EQ(effects[1]["args"]["smooth"], true);

  // The view's own address change: the page follows, the address is left as typed.
  sender_.sent.clear();
  send(intentMessage("location", {{"hash", "#top-rankers"}, {"path", "/"}}));
  EXPECT_EQ(shell()["page"], "top");
  EXPECT_EQ(shell()["location"], "#top-rankers");
  // An address change causes the instant scroll only, where navigate above sent an instant and a
  // smooth one.
  ASSERT_EQ(sender_.of("effect").size(), 1u);
  EXPECT_EQ(sender_.of("effect")[0]["args"]["smooth"], false);

  // The hash decides when it names something; with an empty hash the path is used, so
  // "/dashboard/goals" gives goals. In "#/dashboard/alerts/likes/" the dashboard prefix and the
  // outer slashes fall away and the inner slash becomes a dash: alerts-likes. The last row must
  // stay last, because the step after the loop relies on goals being shown.
  for (auto [hash, path, expected] : {std::tuple{"", "/", "overview"},
                                      {"#", "", "overview"},
                                      {"#dashboard", "", "overview"},
                                      {"#/dashboard/alerts/likes/", "", "alerts-likes"},
                                      {"", "/dashboard/goals", "goals"}}) {
    send(intentMessage("location", {{"hash", hash}, {"path", path}}));
    EXPECT_EQ(shell()["page"], expected) << hash << " " << path;
  }

  // Navigating to the page already shown only scrolls, smoothly.
  sender_.sent.clear();
  intent("navigate", {{"page", "goals"}});
  ASSERT_EQ(sender_.of("effect").size(), 1u);
  EXPECT_EQ(sender_.of("effect")[0]["args"]["smooth"], true);
}

TEST_F(AppTest, UnknownPageShowsTheFallback) {
  signIn();
  start();
  intent("toggleLocale");
  send(intentMessage("location", {{"hash", "#no-such-page"}, {"path", "/"}}));
  // The unknown name is kept as the page id instead of being replaced by overview, and the
  // fallback is chosen by the page's kind. The header borrows its title from the overview and
  // counts itself as 1 of 1.
  EXPECT_EQ(shell()["page"], "no-such-page");
  EXPECT_EQ(page()["kind"], "fallback");
  Json header = frame()["header"];
  EXPECT_EQ(header["title"], "Runtime overview");
  EXPECT_EQ(header["description"], "Local engine for heavy live actions");
  EXPECT_EQ(header["groupLabel"], "Current page");
  EXPECT_EQ(header["progress"]["text"], "1 of 1 pages in this section");
  EXPECT_EQ(frame()["tabs"]["groups"].size(), 5u);
}

TEST_F(AppTest, WebDashboardHubModuleLinks) {
  signIn();
  start();
  intent("toggleLocale");
  intent("navigate", {{"page", "web-dashboard"}});
  Json hub = page();
  ASSERT_EQ(hub["kind"], "web-dashboard");
  std::vector<std::string> groups;
  std::size_t links = 0;
  for (const Json& group : hub["moduleGroups"]) {
    groups.push_back(group["id"]);
    for (const Json& link : group["links"]) {
      ++links;
      // Fatal, since the two lines below index both actions and would otherwise read past the end.
      ASSERT_EQ(link["actions"].size(), 2u) << link["path"];
      EXPECT_EQ(link["actions"][0]["label"], "Local");
      EXPECT_EQ(link["actions"][1]["label"], "Web");
      // The path is relative to the service, so the full address must follow whichever origin the
      // service is set to.
      EXPECT_EQ(link["url"], app_->service().serviceOrigin() + link["path"].get<std::string>());
    }
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"setup", "studio", "supporters", "business"}));
  EXPECT_EQ(links, 23u);
  Json tiktok = hub["moduleGroups"][0]["links"][1];
  EXPECT_EQ(tiktok["path"], "/dashboard/tiktok");
  // The local page id cannot be worked out from the web path: /dashboard/tiktok opens
  // tiktok-readiness here. The link needs its own mapping.
  EXPECT_EQ(tiktok["actions"][0]["intent"]["args"]["page"], "tiktok-readiness");
}

TEST_F(AppTest, EngineBurstIsCoalesced) {
  signIn();
  start();
  // Starting has already pushed views, so the count is taken relative to this number.
  std::size_t before = sender_.of("view").size();
  // The clock stands still during the loop, so all 1000 changes fall into one interval and may
  // cost a single push.
  for (int i = 0; i < 1000; ++i) app_->engine().engine().emit();
  settle();
  EXPECT_EQ(sender_.of("view").size(), before + 1);

  // The same burst spread over one second: about one push per interval.
  before = sender_.of("view").size();
  // One change per millisecond for 1000 ms. Between 25 and 35 pushes means one every 29 to 40 ms
  // or so: fewer would look slow, more would mean that changes are not being merged.
  for (int i = 0; i < 1000; ++i) {
    app_->engine().engine().emit();
    scheduler_.advance(1);
  }
  // Sends the push that the last changes left pending, so it is part of the count.
  settle();
  std::size_t pushes = sender_.of("view").size() - before;
  EXPECT_GE(pushes, 25u);
  EXPECT_LE(pushes, 35u);
}

TEST_F(AppTest, NoPushesWithoutChanges) {
  start();
  std::size_t before = sender_.sent.size();
  // Counts messages of every type over ten seconds of clock time, so a timer that pushed an
  // unchanged view would show up here. Nobody is signed in.
  scheduler_.advance(10'000);
  EXPECT_EQ(sender_.sent.size(), before);
}

TEST_F(AppTest, OverlayChannelReachesViewsAndTheStream) {
  start();
  Json preview = {{"id", "p1"},
                  {"type", "message"},
                  {"title", "KAVRO OBS test"},
                  {"message", "m"},
                  {"position", "center"}};
  app_->overlay().publish(preview);
  // Exactly one: starting with nothing stored sends nothing to the stream, although the connecting
  // view did get an overlay message.
  ASSERT_EQ(sender_.overlays.size(), 1u);
  EXPECT_EQ(sender_.overlays[0]["overlay"], preview);
  EXPECT_EQ(sender_.of("overlay").back()["message"]["overlay"], preview);

  // A view opened later starts from the stored message, also after a restart.
  app_->onClientConnected(2);
  EXPECT_EQ(sender_.of("overlay", 2)[0]["message"]["overlay"], preview);
  app_.reset();
  start();
  EXPECT_EQ(sender_.of("overlay").back()["message"]["overlay"], preview);

  // Null means "show nothing" and is itself published, since a page that already draws the overlay
  // has to be told to take it away.
  app_->overlay().publish(nullptr);
  EXPECT_TRUE(sender_.overlays.back()["overlay"].is_null());
  EXPECT_TRUE(sender_.of("overlay").back()["message"]["overlay"].is_null());
}

TEST_F(AppTest, EngineOverlayIsPublishedAndWinsInTheWindow) {
  start();
  auto executor = std::make_shared<HeldExecutor>();
  // Set before the rule is queued, so that this job goes to the held executor.
  app_->engine().engine().setExecutor(executor);
  Json rule = {{"id", "r1"},
               {"name", "Gift"},
               {"enabled", true},
               {"trigger", "follow"},
               {"outputs", Json::array({"message"})}};
  ASSERT_TRUE(app_->engine().engine().enqueueRule(
      rule, Json{{"id", "e1"}, {"source", "alert"}, {"kind", "follow"}, {"username", "u"}}));
  // Moves no time but runs what is due now. The job is handed to the executor from the scheduler,
  // so held is read only after this.
  scheduler_.advance(0);
  ASSERT_EQ(executor->held.size(), 1u);
  ASSERT_FALSE(sender_.overlays.empty());
  EXPECT_EQ(sender_.overlays.back()["overlay"]["title"], "Gift");
  EXPECT_EQ(sender_.overlays.back()["overlay"]["id"], executor->held[0]->job().id);

  // A preview reaches the stream, but the window keeps the engine's overlay while it runs.
  app_->overlay().publish(Json{{"id", "p"}, {"type", "message"}, {"title", "Preview"}});
  EXPECT_EQ(sender_.overlays.back()["overlay"]["title"], "Preview");
  EXPECT_EQ(sender_.of("overlay").back()["message"]["overlay"]["title"], "Gift");

  // Finishing only reports the result; the posted work and the timers due now must run before the
  // engine's overlay is taken down.
  executor->held[0]->finish(engine::JobResult{true, ""});
  scheduler_.runPosted();
  scheduler_.advance(0);
  EXPECT_TRUE(sender_.overlays.back()["overlay"].is_null());
  // The end of the job clears the stored overlay as well, so the preview published in the meantime
  // does not come back once the engine is done.
  EXPECT_TRUE(app_->overlay().read().overlay.is_null());
  EXPECT_TRUE(sender_.of("overlay").back()["message"]["overlay"].is_null());
}

TEST_F(AppTest, WindowErrorsAndRejectionsAreLogged) {
  start();
  send(Json{
      {"type", "error"}, {"message", "boom"}, {"filename", "app.js"}, {"line", 3}, {"column", 7}});
  send(Json{{"type", "rejection"}, {"reason", "network down"}});
  Json logs = logs_.readLogs();
  // A lower bound is enough, because the checks below look at the newest two lines. The log is
  // read newest first: index 1 is the error, index 0 the rejection sent after it.
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[1]["level"], "error");
  EXPECT_EQ(logs[1]["area"], "desktop");
  EXPECT_EQ(logs[1]["message"], "boom");
  EXPECT_EQ(logs[1]["meta"]["line"], 3);
  // A rejection has no message of its own, so a fixed text is logged and the reason goes to the
  // meta data.
  EXPECT_EQ(logs[0]["message"], "Unhandled desktop promise rejection.");
  EXPECT_EQ(logs[0]["meta"]["reason"], "network down");
}

// A view that floods the core with refused intents and error reports costs the journal one line
// as each burst starts and one with its count when it ends; the real click after it is handled.
TEST_F(AppTest, AFloodOfRefusalsIsLoggedOncePerBurst) {
  start();
  std::size_t before = logs_.readLogs().size();
  // Calls the application directly, not through send(), so the clock does not move and the flood
  // stays one burst. The two kinds alternate, yet each source is counted on its own, so neither
  // ends the other's burst.
  for (int i = 0; i < 8000; ++i) {
    app_->onClientMessage(1, intentMessage("self.destruct"));
    app_->onClientMessage(1, Json{{"type", "error"}, {"message", "boom"}});
  }
  intent("navigate", {{"page", "obs"}});
  EXPECT_EQ(page()["id"], "obs");
  Json logs = logs_.readLogs();
  ASSERT_EQ(logs.size(), before + 2);  // the first of each source, at once
  EXPECT_EQ(logs[1]["message"], "Ignored unknown intent self.destruct.");
  EXPECT_EQ(logs[0]["message"], "boom");

  // A burst ends only after this much quiet. The view interval that passed with the navigation was
  // too short for that, which is why just two lines were there before.
  scheduler_.advance(records::LogBursts::kQuietMs);
  logs = logs_.readLogs();
  ASSERT_EQ(logs.size(), before + 4);
  std::map<std::string, Json> counted;
  // Keyed by area because the order in which the two bursts close is not part of the rule.
  for (std::size_t i = 0; i < 2; ++i) counted[logs[i]["area"]] = logs[i];
  // Of 8000 refusals the first was logged at once, which leaves 7999 for the closing line.
  EXPECT_EQ(counted["ui"]["message"], "Ignored unknown intent self.destruct. (7999 more times)");
  EXPECT_EQ(counted["ui"]["meta"]["repeated"], 7999);
  EXPECT_EQ(counted["desktop"]["message"], "boom (7999 more times)");

  // A later burst starts over with its first line at once.
  intent("self.destruct");
  // Two first lines and two counts make four; the new burst adds a fifth without waiting for
  // quiet.
  EXPECT_EQ(logs_.readLogs().size(), before + 5);
}

TEST_F(AppTest, MalformedMessagesAreIgnored) {
  signIn();
  start();
  intent("navigate", {{"page", "obs"}});
  std::size_t sent = sender_.sent.size();
  // Fourteen messages, nine of them intents with a missing, unknown or wrongly typed part. The
  // other five have no usable type or answer something never asked; they are dropped without a log
  // line.
  const Json bad[] = {
      Json::object(),
      Json{{"type", 5}},
      Json{{"type", "teleport"}},
      Json{{"type", "intent"}},
      Json{{"type", "intent"}, {"name", 3}},
      Json{{"type", "intent"}, {"name", "selfDestruct"}, {"args", Json::object()}},
      Json{{"type", "intent"}, {"name", "navigate"}, {"args", "obs"}},
      Json{{"type", "intent"}, {"name", "navigate"}, {"args", {{"page", 12}}}},
      Json{{"type", "intent"}, {"name", "navigate"}},
      Json{{"type", "intent"}, {"name", "location"}, {"args", {{"hash", Json::array()}}}},
      Json{{"type", "intent"}, {"name", "openExternal"}, {"args", {{"url", nullptr}}}},
      Json{{"type", "intent"}, {"name", "signIn.email"}, {"args", {{"value", false}}}},
      Json{{"type", "effectDone"}, {"id", "fx-404"}, {"ok", true}},
      Json{{"type", "voices"}, {"voices", "all"}},
  };
  // Counts all log lines so far, so that what starting and navigating logged is left out below.
  std::size_t warnings = logs_.readLogs().size();
  for (const Json& message : bad) send(message);
  // Nothing but views (the new warnings count in the bell) went out; no handler ran.
  for (std::size_t i = sent; i < sender_.sent.size(); ++i) {
    EXPECT_EQ(sender_.sent[i].message["type"], "view");
  }
  // The refused intents are warnings of the interface, never shown to the creator as a text: the
  // first at once, the eight after it counted in one line when the burst ends.
  EXPECT_EQ(logs_.readLogs().size() - warnings, 1u);
  scheduler_.advance(records::LogBursts::kQuietMs);
  Json logs = logs_.readLogs();
  ASSERT_EQ(logs.size() - warnings, 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(logs[i]["level"], "warning");
    EXPECT_EQ(logs[i]["area"], "ui");
  }
  // The nine refusals have different causes but share one burst, as they come from the same
  // source: one line at once, then eight counted.
  EXPECT_EQ(logs[0]["meta"]["repeated"], 8);
  EXPECT_EQ(page()["id"], "obs");
  EXPECT_EQ(shell()["signIn"], nullptr);
}

TEST_F(AppTest, OpenExternalWithoutTheBridgeOpensAWindowInTheAskingView) {
  start();
  app_->onClientConnected(2);
  send(intentMessage("openExternal", {{"url", "https://kavro.app/dashboard"}}), 2);
  ASSERT_EQ(sender_.of("effect", 2).size(), 1u);
  // With no bridge the view has to open the link itself. The effect goes to view 2, which asked;
  // view 1 must not open a window for someone else's click.
  EXPECT_EQ(sender_.of("effect", 2)[0]["effect"], "window.open");
  EXPECT_EQ(sender_.of("effect", 2)[0]["args"]["url"], "https://kavro.app/dashboard");
  EXPECT_TRUE(sender_.of("effect", 1).empty());

  send(intentMessage("openExternal", {{"url", "javascript:alert(1)"}}), 2);
  // Still the one effect from before: an address that is not a web link is dropped instead of
  // being handed to the view.
  EXPECT_EQ(sender_.of("effect", 2).size(), 1u);
}

TEST_F(AppTest, OpenExternalThroughTheBridgeFallsBackWhenRefused) {
  testing::FakeBridge bridge;
  // Answers by command name, because the application asks for runtime_info on its own while
  // starting; any other command succeeds with no value.
  bridge.answer = [](const std::string& command) {
    if (command == "runtime_info") {
      return runtime::NativeReply{
          true, Json{{"version", "0.1.13"}, {"platform", "linux"}, {"arch", "x86_64"}}, {}};
    }
    return runtime::NativeReply{true, nullptr, {}};
  };
  // The answer must be set before this call, as the question is asked during the start and only
  // once.
  start(&bridge);
  ASSERT_EQ(bridge.calls.size(), 1u);
  EXPECT_EQ(bridge.calls[0].first, "runtime_info");
  ASSERT_TRUE(app_->runtimeInfo());
  EXPECT_EQ(app_->runtimeInfo()->platform, "linux");
  EXPECT_EQ(sender_.of("hello")[0]["bridge"], true);

  intent("openExternal", {{"url", "https://kavro.app/x"}});
  EXPECT_EQ(bridge.calls.back().second["url"], "https://kavro.app/x");
  // When the bridge accepts the link, the view must not open it too, or it would appear twice.
  EXPECT_TRUE(sender_.of("effect").empty());

  bridge.answer = [](const std::string&) {
    return runtime::NativeReply{false, nullptr,
                                "Only http and https links can be opened externally."};
  };
  // The scheme is recognized in capitals and the address is passed on unchanged. The refusal from
  // the bridge is then not the end: the view is asked to open the link.
  intent("openExternal", {{"url", "HTTPS://kavro.app/y"}});
  ASSERT_EQ(sender_.of("effect").size(), 1u);
  EXPECT_EQ(sender_.of("effect")[0]["args"]["url"], "HTTPS://kavro.app/y");
}

TEST_F(AppTest, RuntimeInfoFailureLeavesItAbsent) {
  testing::FakeBridge bridge;
  bridge.answer = [](const std::string&) { return runtime::NativeReply{false, nullptr, "no"}; };
  // A failed answer is not an error of the start; the information simply stays empty and the
  // application runs on.
  start(&bridge);
  EXPECT_FALSE(app_->runtimeInfo());
}

TEST_F(AppTest, ExpiredOrUnreadableSessionShowsTheSignInScreen) {
  // The first is not JSON, the second has a text where the user object belongs, and the third is
  // well formed but ended 1 ms after the epoch. Each must lead to the sign-in screen, not to a
  // failed start.
  for (std::string_view stored :
       {std::string_view("{broken"), std::string_view(R"({"user":"x","expiresAt":9e15})"),
        std::string_view(R"({"user":{"id":"u"},"expiresAt":1})")}) {
    store_.set(store::keys::kSession, stored);
    start();
    EXPECT_EQ(shell()["screen"], "signIn") << stored;
    app_.reset();
  }
}

TEST_F(AppTest, WithACredentialStoreTheSessionNeedsItsToken) {
  // A stored record without its token is no session.
  Json record = {{"user", {{"id", "u1"}, {"creatorName", "sara"}}}, {"expiresAt", kStart + 60'000}};
  store_.set(store::keys::kSession, record.dump());
  start();
  EXPECT_FALSE(app_->service().signedIn());
  app_.reset();

  signIn();
  start();
  ASSERT_TRUE(app_->service().signedIn());
  EXPECT_EQ(app_->service().sessionRecord()["user"]["creatorName"], "sara");
  // The record handed out for display must not carry the token, which is kept in the credential
  // store.
  EXPECT_EQ(app_->service().sessionRecord().dump().find("t0k3n"), std::string::npos);
}

TEST_F(AppTest, TheShellsMessagesFollowALanguageSwitchButTheServicesOwnWordsStay) {
  signIn();
  start();
  // A notice from the dictionary, with a value and a label in it.
  app_->setStatusMessage(i18n::LocalText("obs.sourceResult").label("result", "obs.result.created"));
  app_->setErrorNotice(i18n::LocalText("message.storageRefused", {{"reason", "disk full"}}));
  settle();
  const std::uint64_t serial = shell()["frame"]["toast"]["serial"];
  intent("toggleLocale");
  settle();
  const i18n::Translator& t = app_->translator();
  // Built after the switch, so the translator already speaks the new language for both the
  // sentence and the label inside it.
  std::string expected =
      t.translate("obs.sourceResult", {{"result", t.translate("obs.result.created")}});
  EXPECT_EQ(shell()["statusMessage"], expected);
  EXPECT_EQ(shell()["frame"]["toast"]["text"], expected);
  EXPECT_EQ(shell()["frame"]["toast"]["serial"], serial);  // the same notice, not a new one
  EXPECT_EQ(shell()["errorNotice"],
            t.translate("message.storageRefused", {{"reason", "disk full"}}));

  // Words that came from elsewhere are shown as they came.
  app_->setStatusMessage(std::string("Rate limit reached."));
  app_->setErrorNotice(std::string("Wrong password."));
  intent("toggleLocale");
  settle();
  EXPECT_EQ(shell()["statusMessage"], "Rate limit reached.");
  EXPECT_EQ(shell()["errorNotice"], "Wrong password.");
}

TEST_F(AppTest, AFullDiskIsSaidOnceAndItsRecoveryToo) {
  start();
  store_.refuseWrites(true);
  // Both switches try to save the language and are refused, while the switching itself must not
  // fail. Two refusals are needed to see that only the first is logged.
  intent("toggleLocale");
  intent("toggleLocale");
  const std::string notice = shell()["errorNotice"];
  EXPECT_NE(notice.find("The storage refused the write."), std::string::npos) << notice;
  std::size_t refusedLines = 0;
  // Reads the lines held in memory, since the store is refusing writes at this point.
  for (const Json& line : logs_.logs()) {
    refusedLines += line["message"] == "Local storage refused a write." ? 1 : 0;
  }
  EXPECT_EQ(refusedLines, 1u);

  store_.refuseWrites(false);
  // The successful save of this switch is what reveals the recovery; allowing writes again
  // announces nothing by itself.
  intent("toggleLocale");
  settle();
  EXPECT_EQ(shell()["errorNotice"], "");
  EXPECT_EQ(shell()["statusMessage"], app_->translator().translate("message.storageRecovered"));
  // What was written meanwhile reached the store with the next write.
  EXPECT_NE(store_.get(store::keys::kLogs)->find("Local storage refused a write."),
            std::string::npos);
}

TEST_F(AppTest, SavingWorksAgainIsSaidOnlyAfterAWriteStoredSomething) {
  start();
  // In the language shown now (each write below is a language switch).
  auto recovered = [this] { return app_->translator().translate("message.storageRecovered"); };
  store_.refuseWrites(true);
  intent("toggleLocale");
  intent("toggleLocale");
  settle();
  // Makes sure the refusal is on screen, or the checks below would hold without proving anything.
  ASSERT_NE(shell()["errorNotice"], "");

  // Removing a key that is not there writes nothing: it proves nothing about the disk.
  store_.remove("no-such-key");
  settle();
  EXPECT_NE(shell()["errorNotice"], "");
  EXPECT_NE(shell()["statusMessage"], recovered());

  // A real write works, then the disk refuses again: the two are never shown together.
  store_.refuseWrites(false);
  intent("toggleLocale");
  settle();
  EXPECT_EQ(shell()["statusMessage"], recovered());
  store_.refuseWrites(true);
  intent("toggleLocale");
  settle();
  EXPECT_NE(shell()["errorNotice"], "");
  // The recovery text from the step before has to be withdrawn when the new refusal appears, not
  // just joined by it.
  EXPECT_NE(shell()["statusMessage"], recovered());

  // A refusal and a success within one turn say what holds at its end.
  store_.refuseWrites(false);
  store_.set("probe", "1");
  store_.refuseWrites(true);
  // The store throws to whoever writes directly, while the language switches above went through
  // without an exception. Both writes happen before the clock moves, so the application judges
  // them together and the later refusal wins.
  EXPECT_THROW(store_.set("probe", "2"), store::StoreError);
  settle();
  EXPECT_NE(shell()["errorNotice"], "");
  EXPECT_NE(shell()["statusMessage"], recovered());
}

TEST_F(AppTest, ASignInKeptForThisRunOnlyIsSaidOnTheSignInScreenAndTheAccountPage) {
  for (bool persistent : {false, true}) {
    secrets_.persistent_ = persistent;
    // Dropped before the session is removed, so the old run cannot write to the store in between.
    // In the first round there is nothing to drop; in the second this clears the session saved by
    // the first.
    app_.reset();
    store_.remove(store::keys::kSession);
    start();
    // Needs a running application for its translator. When secrets are kept, the expected notice
    // is an empty text.
    const std::string said =
        persistent ? "" : app_->translator().translate("account.signInNotKept");
    EXPECT_EQ(shell()["signIn"]["storageNotice"], said);
    signIn();
    // Starts again to pick up the session just saved. The text translated by the previous run
    // still fits, because the language comes from the same store.
    start();
    intent("navigate", {{"page", "account"}});
    EXPECT_EQ(page()["connection"]["storageNotice"], said);
  }
}

}  // namespace
}  // namespace kavro::shell::app
