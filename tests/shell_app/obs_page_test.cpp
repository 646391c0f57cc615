/*
 * Drives the OBS settings page through its intents and checks the view it builds, what it stores
 * and what it asks of a fake OBS server. An intent goes through the router to the page, which
 * calls the OBS client; the answers arrive when the test runs the io_context, and the page reports
 * back through hooks that record into the fixture. Two clocks are in play: the network runs in
 * real time under runUntil(), while the clearing of the test overlay waits for manual_ to be
 * advanced. Building the page again over the same store and credentials stands for a restart.
 */
#include "core/shell/features/obs/obs_page.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <thread>

#include "core/runtime/core_thread.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/keys.hpp"
#include "tests/fakes/fake_obs_server.hpp"

namespace kavro::shell::app {
namespace {

using namespace std::chrono_literals;
using fakes::FakeObsOptions;
using fakes::FakeObsServer;
namespace keys = store::keys;

// The address handed to the page. The tests expect it unchanged in the view, in the browser
// source's settings and in the copied text.
constexpr const char* kOverlayUrl = "http://127.0.0.1:47800/?overlay=1";

// The page with its client on an io_context that the test thread runs (the test thread is the
// core thread). The page's own timer (the test overlay's clearing) runs on simulated time.
class ObsPageTest : public ::testing::Test {
 protected:
  ObsPageTest() { makePage(); }

  // The old page is destroyed before the new one is built, so two pages are never attached to the
  // same client at once. What survives is what a restart would keep: the store and the credential
  // store.
  void makePage() {
    page_.reset();
    page_ = std::make_unique<ObsPage>(
        manual_, store_, secrets_, logs_, client_, translator_, kOverlayUrl,
        ObsPage::Hooks{
            .changed = [this] { ++changes_; },
            .setStatusMessage =
                [this](i18n::LocalText text) { statusMessage_ = text.render(translator_); },
            .setFailureMessage =
                [this](i18n::LocalText text) {
                  // A failure lands in the same text as a success, as the newer message replaces
                  // the older one. The counter is what tells the two apart.
                  statusMessage_ = text.render(translator_);
                  ++failureNotices_;
                },
            .publishOverlay = [this](Json record) { published_.push_back(std::move(record)); },
            .copyText = [this](std::string text) { copied_ = std::move(text); },
            .soundOutput = [this] { return soundOutput_; }});
    // A fresh router is needed because an intent name can be added once, and the handlers in the
    // old router belong to the page that is gone.
    router_ = std::make_unique<IntentRouter>();
    page_->addIntents(*router_);
  }

  ObsPage& page() { return *page_; }

  // Runs the client's handlers one at a time and tests the condition between them, so a state that
  // lasts for a short while is less easily missed. Returns false when the limit passes, five
  // seconds unless given.
  template <class Pred>
  bool runUntil(Pred done, std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // An io_context that runs out of work counts as stopped and would run nothing more until it
      // is restarted.
      if (context_.stopped()) context_.restart();
      // With nothing to run, the call can return at once; the short sleep keeps the loop from
      // spinning while the server works.
      if (context_.run_one_for(5ms) == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Sends the intent through the router the application uses; its warning, if any.
  std::string intent(std::string_view name, Json args = Json::object()) {
    // Most callers ignore the returned warning, so a misspelt name would otherwise pass as an
    // intent that did nothing.
    EXPECT_TRUE(router_->knows(name)) << name;
    return router_->dispatch(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}})
        .warning;
  }
  Json view() const { return page_->buildView(translator_); }
  // The result refers into the view passed in. A temporary view lasts to the end of the full
  // expression, as in actionOf(view(), "connect")["enabled"]; to keep the reference longer, the
  // caller must keep the view in a variable.
  static const Json& actionOf(const Json& view, std::string_view id) {
    for (const Json& a : view["actions"]) {
      if (a["id"] == id) return a;
    }
    // Static, so that the returned reference stays valid after the function ends.
    static const Json none;
    ADD_FAILURE() << "no action " << id;
    return none;
  }

  // Connects with the stored settings and waits for the outcome.
  void connectTo(const FakeObsServer& obs) {
    // Changes the address alone; the password is whatever the test has set before.
    intent("obs.url", {{"value", obs.url()}});
    intent("obs.connect");
    // A failure reaches the page after the status has settled.
    ASSERT_TRUE(runUntil([&] {
      // Connecting again after a failure works too: obs.connect clears the old error text as it
      // starts, so that text cannot end this wait early.
      return !page().status().connecting &&
             (page().status().connected || !page().errorText().empty());
    }));
  }

  // Clicks create/update and waits until the source operation ends.
  void createOrUpdate() {
    // The page is busy as soon as the intent returns, so the wait cannot end before the operation
    // has begun. If the client refuses the request outright, the wait just ends sooner.
    intent("obs.createUpdateSource");
    ASSERT_TRUE(runUntil([&] { return !page().sourceBusy(); }));
  }

  // Order matters: members are destroyed from the last to the first, so the router and the page go
  // before the client, and the client before the context it runs on.
  boost::asio::io_context context_;
  runtime::AsioScheduler scheduler_{context_};
  runtime::ManualScheduler manual_;
  store::MemoryStore store_;
  service::MemoryCredentialStore secrets_;
  records::LogStore logs_{store_, manual_, [] { return std::string("device-1"); }};
  i18n::Translator translator_{i18n::Locale::kEn};
  obs::ObsClient client_{context_, scheduler_};
  std::unique_ptr<ObsPage> page_;
  std::unique_ptr<IntentRouter> router_;

  int changes_ = 0;
  std::string statusMessage_;
  int failureNotices_ = 0;
  std::vector<Json> published_;
  std::string copied_;
  std::string soundOutput_ = "pc";
};

TEST_F(ObsPageTest, FirstStartShowsDefaultsAndWritesThemBack) {
  // Nothing was stored beforehand; building the page in the fixture is what wrote these values.
  EXPECT_EQ(store_.get(keys::kObsUrl), "ws://127.0.0.1:4455");
  EXPECT_EQ(store_.get(keys::kObsScene), "");
  EXPECT_EQ(store_.get(keys::kObsSource), "KAVRO Desktop Overlay");

  Json v = view();
  EXPECT_EQ(v["id"], "obs");
  EXPECT_EQ(v["kind"], "obs");
  EXPECT_EQ(v["title"], "OBS integration");
  EXPECT_EQ(v["form"]["url"]["value"], "ws://127.0.0.1:4455");
  EXPECT_EQ(v["form"]["source"]["value"], "KAVRO Desktop Overlay");
  EXPECT_EQ(v["form"]["scene"]["value"], "");
  EXPECT_EQ(v["form"]["scene"]["placeholder"], "Scene name");
  EXPECT_EQ(v["form"]["password"]["isSet"], false);
  EXPECT_EQ(v["connection"]["label"], "OBS disconnected");
  EXPECT_EQ(v["statusLine"]["text"], "OBS is disconnected.");
  EXPECT_EQ(v["readiness"]["url"], kOverlayUrl);
  EXPECT_EQ(v["note"]["url"], kOverlayUrl);
  // Source step always ready; connection and names not yet.
  std::vector<bool> ready;
  for (const Json& step : v["readiness"]["steps"]) ready.push_back(step["ready"].get<bool>());
  // The order is source, connection, names. The last is not ready although the source has a name,
  // because the scene is still empty.
  EXPECT_EQ(ready, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(v["readiness"]["steps"][2]["detail"], "Set scene/source names");
  // Without a connection the list is null, not an empty list.
  EXPECT_TRUE(v["scenes"].is_null());

  // Disconnected: only connect is enabled; copy and test always are.
  EXPECT_EQ(actionOf(v, "connect")["enabled"], true);
  for (const char* id :
       {"refreshScenes", "switchScene", "showSource", "hideSource", "createUpdateSource"}) {
    EXPECT_EQ(actionOf(v, id)["enabled"], false) << id;
  }
  EXPECT_EQ(v["copyUrl"]["enabled"], true);
  EXPECT_EQ(v["testOverlay"]["enabled"], true);
}

// Each field falls back on its own: in the last case the stored address is kept while the empty
// source gets its default.
TEST_F(ObsPageTest, StoredEmptyUrlOrSourceReadsBackAsDefault) {
  struct Case {
    const char* url;
    const char* source;
    const char* expectedUrl;
    const char* expectedSource;
  };
  const Case cases[] = {
      {"", "", "ws://127.0.0.1:4455", "KAVRO Desktop Overlay"},
      {"ws://10.0.0.5:4460", "Alerts", "ws://10.0.0.5:4460", "Alerts"},
      {"ws://127.0.0.1:1", "", "ws://127.0.0.1:1", "KAVRO Desktop Overlay"},
  };
  for (const Case& c : cases) {
    store_.set(keys::kObsUrl, c.url);
    store_.set(keys::kObsSource, c.source);
    // Stored values are read when the page is built, so the change above needs a new page to show.
    makePage();
    EXPECT_EQ(page().settings().url, c.expectedUrl);
    EXPECT_EQ(page().settings().source, c.expectedSource);
  }
}

TEST_F(ObsPageTest, FieldEditsPersistAndThePasswordStaysInTheCredentialStore) {
  intent("obs.url", {{"value", "ws://127.0.0.1:4460"}});
  intent("obs.scene", {{"value", "Gaming"}});
  intent("obs.source", {{"value", ""}});
  intent("obs.password", {{"value", "pässw0rd-secret"}});
  EXPECT_EQ(store_.get(keys::kObsUrl), "ws://127.0.0.1:4460");
  EXPECT_EQ(store_.get(keys::kObsScene), "Gaming");
  // The empty text is stored as it is. The default comes in when the settings are read back, as
  // the restart below shows.
  EXPECT_EQ(store_.get(keys::kObsSource), "");
  EXPECT_EQ(secrets_.get(kObsPasswordEntry), "pässw0rd-secret");
  EXPECT_EQ(page().summary(), (Json{{"connected", false}, {"scene", "Gaming"}, {"source", ""}}));

  // The password shows only as "set": never in the view, the store or the log.
  Json v = view();
  EXPECT_EQ(v["form"]["password"]["isSet"], true);
  EXPECT_EQ(v.dump().find("pässw0rd-secret"), std::string::npos);
  for (std::string_view key : keys::kAll) {
    EXPECT_EQ(store_.get(key).value_or("").find("pässw0rd-secret"), std::string::npos) << key;
  }

  // Wrong argument types change nothing; unknown names are not the page's.
  EXPECT_FALSE(intent("obs.scene", {{"value", 12}}).empty());
  // Here args is a list and not an object, so the router refuses it before the page is asked.
  EXPECT_FALSE(intent("obs.url", Json::array()).empty());
  EXPECT_EQ(page().settings().scene, "Gaming");
  EXPECT_FALSE(router_->knows("obs.nothing"));

  // A restart brings the edited settings back: the emptied source as its default, the password
  // from the credential store.
  makePage();
  EXPECT_EQ(page().settings().url, "ws://127.0.0.1:4460");
  EXPECT_EQ(page().settings().scene, "Gaming");
  EXPECT_EQ(page().settings().source, "KAVRO Desktop Overlay");
  EXPECT_EQ(page().settings().password, "pässw0rd-secret");

  // An empty password removes the entry; it does not store an empty one.
  intent("obs.password", {{"value", ""}});
  EXPECT_FALSE(secrets_.get(kObsPasswordEntry).has_value());
  EXPECT_EQ(view()["form"]["password"]["isSet"], false);
}

TEST_F(ObsPageTest, ABackupSetsOnlyAnObsAddressOnThisComputer) {
  struct Case {
    std::string url;
    bool taken;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:4460", true},
      {"ws://localhost:4455", true},
      {"ws://[::1]:4455", true},
      {"ws://127.8.9.10", true},
      {"ws://obs.example.com:4455", false},
      {"ws://192.168.1.20:4455", false},
      {"ws://127.0.0.1.evil.example:4455", false},
      {"ws://[::2]:4455", false},
      {"not a url", false},
  };
  auto refusals = [&] {
    int count = 0;
    for (const Json& entry : logs_.readLogs()) {
      // starts_with gives true or false, which adds 1 or 0 to the count.
      count += entry["message"].get<std::string>().starts_with(
          "OBS address from a settings backup refused");
    }
    return count;
  };
  for (const Case& c : cases) {
    // Puts the address back to a known value, so that a refused case cannot pass with the address
    // taken in the case before.
    intent("obs.url", {{"value", "ws://127.0.0.1:4455"}});
    // The log keeps growing over the cases, so each one is judged by the difference.
    const int refusedBefore = refusals();
    records::RestoredSettings restored;
    restored.obsUrl = c.url;
    restored.obsScene = "Scene";
    page().restoreBackup(restored);
    const std::string expected = c.taken ? c.url : "ws://127.0.0.1:4455";
    EXPECT_EQ(page().settings().url, expected) << c.url;
    EXPECT_EQ(store_.get(keys::kObsUrl), expected) << c.url;
    EXPECT_EQ(page().settings().scene, "Scene") << "the rest of the backup is taken: " << c.url;
    EXPECT_EQ(refusals() - refusedBefore, c.taken ? 0 : 1) << c.url;
  }
}

TEST_F(ObsPageTest, ConnectsWithTheStoredPasswordAndUsesAListedScene) {
  FakeObsOptions options;
  options.password = "s3cret";
  options.scenes = {"Scene", "Gaming"};
  FakeObsServer obs(options);
  secrets_.set(kObsPasswordEntry, "s3cret");
  store_.set(keys::kObsUrl, obs.url());
  // The page built by the fixture has already read its settings; a second one is needed to pick up
  // the address and password set here.
  makePage();

  intent("obs.connect");
  // No network handler has run yet, so this is the state straight after the click, with connect
  // disabled against a second one.
  EXPECT_EQ(view()["connection"]["state"], "connecting");
  EXPECT_EQ(actionOf(view(), "connect")["enabled"], false);
  // The scene list arrives after the connection is up, so waiting for connected alone could find
  // it empty.
  ASSERT_TRUE(
      runUntil([&] { return page().status().connected && !page().status().scenes.empty(); }));

  Json v = view();
  EXPECT_EQ(v["connection"]["label"], "OBS connected");
  EXPECT_EQ(v["statusLine"]["text"], "OBS connected");
  EXPECT_EQ(v["readiness"]["steps"][1]["ready"], true);
  EXPECT_EQ(actionOf(v, "disconnect")["label"], "Disconnect OBS");
  EXPECT_EQ(actionOf(v, "switchScene")["enabled"], false);  // no scene name yet
  ASSERT_EQ(v["scenes"]["entries"].size(), 2U);
  const std::string first = v["scenes"]["entries"][0]["name"];
  // With scenes known, the first listed one replaces the general "Scene name" hint.
  EXPECT_EQ(v["form"]["scene"]["placeholder"], first);

  intent("obs.useScene", {{"scene", "Gaming"}});
  intent("obs.useScene", {{"scene", "Not listed"}});  // a stale click changes nothing
  v = view();
  EXPECT_EQ(store_.get(keys::kObsScene), "Gaming");
  for (const Json& entry : v["scenes"]["entries"]) {
    EXPECT_EQ(entry["selected"], entry["name"] == "Gaming");
  }
  EXPECT_EQ(page().summary(),
            (Json{{"connected", true}, {"scene", "Gaming"}, {"source", "KAVRO Desktop Overlay"}}));

  // Switch scene: the status line shows the translated sentence until the scene name changes.
  intent("obs.switchScene");
  // This waits for the client's own sentence, which names the scene. The view shows its
  // translation while the field still says "Gaming", and the client's sentence once the field says
  // "Scene".
  ASSERT_TRUE(runUntil([&] { return page().status().message == "Switched OBS to Gaming."; }));
  EXPECT_EQ(view()["statusLine"]["text"], "Switch scene");
  intent("obs.scene", {{"value", "Scene"}});
  EXPECT_EQ(view()["statusLine"]["text"], "Switched OBS to Gaming.");

  intent("obs.disconnect");
  // The disconnect shows at once, without running the context.
  v = view();
  EXPECT_TRUE(v["scenes"].is_null());
  EXPECT_EQ(v["statusLine"]["text"], "OBS is disconnected.");
}

TEST_F(ObsPageTest, ARefusedPasswordIsSaidSo) {
  FakeObsOptions options;
  options.password = "right";
  FakeObsServer obs(options);
  // A wrong password and none at all lead to the same advice.
  for (const char* password : {"wrong", ""}) {
    intent("obs.password", {{"value", password}});
    connectTo(obs);
    Json line = view()["statusLine"];
    EXPECT_EQ(line["text"],
              "OBS refused the password. Check the password under Tools > WebSocket Server "
              "Settings in OBS.")
        << password;
    EXPECT_EQ(line["error"], true);
    // The client's status message stays neutral; the reason for the failure is kept apart in the
    // page's error text, which the status line shows instead.
    EXPECT_EQ(page().status().message, "OBS is disconnected.");
  }
  // The next connect clears the error text as it starts.
  intent("obs.password", {{"value", "right"}});
  intent("obs.connect");
  EXPECT_EQ(page().errorText(), "");
  ASSERT_TRUE(runUntil([&] { return page().status().connected; }));
}

// OBS quits while connected: an error with a failure notice in place of the last success, and no
// scene buttons left for a scene list that went with it. A disconnect asked for is no error.
TEST_F(ObsPageTest, ObsGoingAwayIsAnErrorAndClearsTheSceneControls) {
  FakeObsOptions options;
  options.scenes = {"Scene", "Gaming"};
  FakeObsServer obs(options);
  connectTo(obs);
  ASSERT_TRUE(runUntil([&] { return !page().status().scenes.empty(); }));
  intent("obs.useScene", {{"scene", "Gaming"}});
  intent("obs.source", {{"value", "Overlay"}});
  createOrUpdate();
  // Makes sure there is a success message for the lost connection to replace.
  ASSERT_EQ(statusMessage_, "OBS browser source created.");
  ASSERT_FALSE(view()["scenes"].is_null());

  obs.closeAll();
  ASSERT_TRUE(runUntil([&] { return !page().status().connected; }));
  Json shown = view();
  EXPECT_EQ(shown["statusLine"]["text"],
            "The connection to OBS was lost. Check that OBS is running, then connect again.");
  EXPECT_EQ(shown["statusLine"]["error"], true);
  EXPECT_EQ(statusMessage_, shown["statusLine"]["text"]);
  // One notice for one loss, however many views are built from it.
  EXPECT_EQ(failureNotices_, 1);
  EXPECT_TRUE(shown["scenes"].is_null());
  EXPECT_FALSE(actionOf(shown, "switchScene")["enabled"]);
  EXPECT_FALSE(actionOf(shown, "createUpdateSource")["enabled"]);

  connectTo(obs);
  EXPECT_EQ(page().errorText(), "");
  // The count stays at 1 below, which separates this asked-for disconnect from the loss above.
  intent("obs.disconnect");
  EXPECT_EQ(page().errorText(), "");
  EXPECT_EQ(failureNotices_, 1);
}

TEST_F(ObsPageTest, CreateOrUpdateNamesAnInputThatIsNoBrowserSource) {
  FakeObsServer obs;
  // An input of another kind already has the name that the page will be told to use.
  obs.addInput("Backdrop", "color_source_v3", Json{{"color", 4278190335U}});
  obs.addSceneItem("Scene", "Backdrop");
  connectTo(obs);
  intent("obs.scene", {{"value", "Scene"}});
  intent("obs.source", {{"value", "Backdrop"}});
  createOrUpdate();
  // U+2068 and U+2069 isolate the source's name, so that its writing direction does not disturb
  // the sentence around it.
  EXPECT_EQ(
      view()["statusLine"]["text"],
      "\"\u2068Backdrop\u2069\" in OBS is not a browser source, so it was left unchanged. Choose "
      "another source name.");
  EXPECT_EQ(obs.state().inputs["Backdrop"].kind, "color_source_v3");
  // Neither message hook has set a text: this refusal shows in the page's status line and nowhere
  // else.
  EXPECT_EQ(statusMessage_, "");
}

TEST_F(ObsPageTest, CreatesThenUpdatesTheBrowserSourceAndLogsEach) {
  FakeObsServer obs;  // one scene, "Scene"
  intent("obs.scene", {{"value", "Scene"}});
  connectTo(obs);
  ASSERT_TRUE(page().status().connected);

  intent("obs.createUpdateSource");
  // Kept in a variable because the reference taken from it is used over several lines.
  Json busyView = view();
  const Json& busy = actionOf(busyView, "createUpdateSource");
  EXPECT_EQ(busy["label"], "Updating source");
  EXPECT_EQ(busy["enabled"], false);
  intent("obs.createUpdateSource");  // a second click while busy sends nothing
  ASSERT_TRUE(runUntil([&] { return !page().sourceBusy(); }));
  EXPECT_EQ(statusMessage_, "OBS browser source created.");
  EXPECT_EQ(actionOf(view(), "createUpdateSource")["label"], "Create/update source");

  // Taken before the update below, so it shows the result of the creation alone.
  fakes::FakeObsState state = obs.state();
  ASSERT_EQ(state.inputs.count("KAVRO Desktop Overlay"), 1U);
  EXPECT_EQ(state.inputs["KAVRO Desktop Overlay"].settings["url"], kOverlayUrl);
  ASSERT_NE(state.item("Scene", "KAVRO Desktop Overlay"), nullptr);
  const std::vector<std::string> types = state.requestTypes();
  // One CreateInput after two clicks shows that the second click did not reach OBS.
  EXPECT_EQ(std::count(types.begin(), types.end(), "CreateInput"), 1);

  // The input exists by now, so the same intent updates it and reports that instead.
  createOrUpdate();
  EXPECT_EQ(statusMessage_, "OBS browser source updated.");

  Json logs = logs_.readLogs();
  ASSERT_EQ(logs.size(), 2U);
  // The log lists the newest entry first, so the update comes before the creation.
  const std::pair<const char*, const Json&> expected[] = {{"OBS browser source updated.", logs[0]},
                                                          {"OBS browser source created.", logs[1]}};
  for (const auto& [message, entry] : expected) {
    EXPECT_EQ(entry["level"], "info");
    EXPECT_EQ(entry["area"], "obs");
    EXPECT_EQ(entry["message"], message);
    EXPECT_EQ(entry["meta"], (Json{{"scene", "Scene"}, {"source", "KAVRO Desktop Overlay"}}));
  }
  EXPECT_EQ(view()["statusLine"]["text"], "OBS browser source updated.");
}

TEST_F(ObsPageTest, TheSourceCarriesOverlaySoundToTheMixerAsTheSoundPlaceAsks) {
  FakeObsServer obs;
  intent("obs.scene", {{"value", "Scene"}});
  connectTo(obs);
  struct Case {
    const char* place;
    bool reroute;
    const char* monitor;  // nullptr: monitoring left alone
  } cases[] = {{"pc", false, nullptr},
               {"overlay", true, "OBS_MONITORING_TYPE_MONITOR_AND_OUTPUT"},
               {"both", true, "OBS_MONITORING_TYPE_NONE"}};
  // The index of the first request not yet looked at. The server keeps all requests, so without it
  // a later case would also count the monitor requests of earlier ones.
  std::size_t seen = 0;
  // The first case creates the source and the later ones update it, so the sound settings are
  // checked on both paths.
  for (const Case& c : cases) {
    soundOutput_ = c.place;
    createOrUpdate();
    fakes::FakeObsState state = obs.state();
    EXPECT_EQ(state.inputs["KAVRO Desktop Overlay"].settings["reroute_audio"], c.reroute)
        << c.place;
    std::vector<Json> monitors;
    for (std::size_t i = seen; i < state.requests.size(); ++i) {
      if (state.requests[i]["requestType"] == "SetInputAudioMonitorType") {
        monitors.push_back(state.requests[i]["requestData"]);
      }
    }
    seen = state.requests.size();
    // For "pc" no monitor request may be sent at all, which leaves a choice made in OBS as it was.
    if (c.monitor == nullptr) {
      EXPECT_TRUE(monitors.empty()) << c.place;
    } else {
      // Exactly one request is expected. With reroute_audio on, OBS takes the sound into its
      // mixer; MONITOR_AND_OUTPUT also plays it on the monitoring device, while NONE sends it to
      // the output alone.
      EXPECT_EQ(monitors, (std::vector<Json>{Json{{"inputName", "KAVRO Desktop Overlay"},
                                                  {"monitorType", c.monitor}}}))
          << c.place;
    }
  }
  EXPECT_FALSE(view().contains("manualSource"));
}

TEST_F(ObsPageTest, AnObsWithoutBrowserSourcesGetsHandInstructionsWithTheUrl) {
  FakeObsServer obs;
  // The server will answer CreateInput with this refusal, so the page sees an OBS that does not
  // know the browser source kind.
  obs.setCannedResponse("CreateInput",
                        Json{{"result", false},
                             {"code", 605},
                             {"comment", "Your specified input kind is not supported by OBS."}});
  intent("obs.scene", {{"value", "Scene"}});
  connectTo(obs);
  createOrUpdate();
  Json manual = view()["manualSource"];
  ASSERT_TRUE(manual.is_object());
  EXPECT_EQ(manual["url"], kOverlayUrl);
  EXPECT_EQ(manual["title"], "Add the browser source by hand");
  EXPECT_NE(manual["help"].get<std::string>().find("Control audio via OBS"), std::string::npos);
  EXPECT_EQ(view()["statusLine"]["error"], true);

  // Any other refusal says nothing about adding it by hand.
  obs.setCannedResponse("CreateInput", Json{{"result", false}, {"code", 600}, {"comment", "No."}});
  // The second attempt fails with code 600, and the instructions left by the 605 before it are
  // gone from the view.
  createOrUpdate();
  EXPECT_FALSE(view().contains("manualSource"));
}

TEST_F(ObsPageTest, CommandFailuresShowInTheStatusLineAndAreNotLogged) {
  FakeObsServer obs;
  intent("obs.scene", {{"value", "Scene"}});
  intent("obs.source", {{"value", "Missing source"}});
  connectTo(obs);

  // The connection is fine but the scene has no such source, so the failure comes from the command
  // itself.
  intent("obs.hideSource");
  ASSERT_TRUE(runUntil([&] { return !page().errorText().empty(); }));
  Json line = view()["statusLine"];
  EXPECT_EQ(line["error"], true);
  EXPECT_NE(line["text"], "OBS is disconnected.");

  // A blank scene name passes the enabling test but the client refuses it.
  intent("obs.scene", {{"value", "   "}});
  // Three spaces are not empty, so the button is enabled; the client's refusal then replaces the
  // error of the hide command.
  createOrUpdate();
  EXPECT_EQ(page().errorText(), "Choose an OBS scene first.");
  // Covers both failures above. A source operation that succeeds does write a log entry.
  EXPECT_TRUE(logs_.readLogs().empty());
}

TEST_F(ObsPageTest, CompletionsAfterThePageIsGoneAreDropped) {
  FakeObsServer obs;
  // The delay keeps the answers on their way long enough for the page to be destroyed first.
  obs.setResponseDelay(50ms);
  intent("obs.scene", {{"value", "Scene"}});
  connectTo(obs);
  intent("obs.createUpdateSource");
  intent("obs.testOverlay");
  // The router still holds the handlers of this page, so no intent may be sent after this point.
  page_.reset();
  // The source operation finishes and the overlay timer falls due with nobody to tell.
  EXPECT_TRUE(runUntil([&] { return obs.state().inputs.count("KAVRO Desktop Overlay") == 1; }));
  // The condition is never true, so this just runs the context for 200 ms, well past the 50 ms
  // delay, to deliver the late answers. The result is ignored because false is expected.
  runUntil([] { return false; }, 200ms);
  manual_.advance(kTestOverlayMs);
  // The one record is the test overlay itself; a clearing would have added a null as the second.
  EXPECT_EQ(published_.size(), 1U);
  // A late "created" message would have replaced this text.
  EXPECT_EQ(statusMessage_, "OBS overlay test triggered.");
}

TEST_F(ObsPageTest, TestOverlayWorksWithoutObsAndClearsAfter3000Ms) {
  intent("obs.testOverlay");
  ASSERT_EQ(published_.size(), 1U);
  const Json& record = published_[0];
  // 36 characters is the length of a UUID in its usual text form.
  EXPECT_EQ(record["id"].get<std::string>().size(), 36U);
  EXPECT_EQ(record["type"], "message");
  EXPECT_EQ(record["title"], "KAVRO OBS test");
  EXPECT_EQ(record["message"], "Your local browser source is receiving overlays.");
  EXPECT_EQ(record["position"], "center");
  EXPECT_EQ(statusMessage_, "OBS overlay test triggered.");
  EXPECT_EQ(logs_.readLogs()[0]["message"], "OBS overlay test triggered.");

  // The times on the simulated clock: tests start at 0 and 1000, nothing is cleared at 2999, the
  // first clearing comes at 3000 and the second at 4000. A clearing is published as null.
  manual_.advance(1000);
  intent("obs.testOverlay");  // the first test's clearing still comes at its own time
  manual_.advance(1999);
  EXPECT_EQ(published_.size(), 2U);
  manual_.advance(1);
  ASSERT_EQ(published_.size(), 3U);
  EXPECT_TRUE(published_[2].is_null());
  manual_.advance(1000);
  ASSERT_EQ(published_.size(), 4U);
  EXPECT_TRUE(published_[3].is_null());

  intent("obs.copyUrl");
  EXPECT_EQ(copied_, kOverlayUrl);
  EXPECT_EQ(statusMessage_, "Local browser source URL copied.");
}

TEST_F(ObsPageTest, StatusMessagesFollowTheTranslatorsLocale) {
  translator_.setLocale(i18n::Locale::kAr);
  intent("obs.testOverlay");
  // Messages are rendered when they are handed over, so a locale set after the page was built
  // still applies.
  EXPECT_EQ(statusMessage_, translator_.translate("obs.testTriggered"));
  // Guards against a missing Arabic text: if the translator fell back to English, the comparison
  // above would still hold.
  EXPECT_NE(statusMessage_, "OBS overlay test triggered.");
  // With at(), an empty list throws and fails the test, where [] would read past the end.
  EXPECT_EQ(published_.at(0)["title"], translator_.translate("obs.testTitle"));
}

}  // namespace
}  // namespace kavro::shell::app
