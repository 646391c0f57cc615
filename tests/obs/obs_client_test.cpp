/*
 * Exercises ObsClient against a fake OBS WebSocket server: connecting, authentication, requests,
 * scene and source changes, and the ways a connection can end. In the fixture the client makes
 * progress only while a test spins runUntil, which runs the io_context and whatever was posted to
 * the manual scheduler. A typical test starts an operation, spins until a completion, the status
 * or the fake's state shows the outcome, and then compares texts and recorded requests. The last
 * test instead gives the client a CoreThread and reaches it through invoke.
 */
#include "core/obs/obs_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "core/runtime/core_thread.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "tests/fakes/fake_obs_server.hpp"

namespace kavro::obs {
namespace {

using namespace std::chrono_literals;
using fakes::FakeObsOptions;
using fakes::FakeObsServer;
using fakes::FakeObsState;

// The default empty password gives a fake that asks for no authentication, so the login runs only
// in tests that pass one.
FakeObsOptions withScenes(std::vector<std::string> scenes, std::string password = {}) {
  FakeObsOptions options;
  options.scenes = std::move(scenes);
  options.password = std::move(password);
  return options;
}

// The client on an io_context that the test thread runs: the test thread is the core thread.
class ObsClientTest : public ::testing::Test {
 protected:
  ObsClientTest() { recreate({}); }

  // A new client. With `manualClock`, its timers and completions go through simulated time:
  // the identification timer runs only when a test advances the clock.
  void recreate(ObsClientOptions options, bool manualClock = false) {
    // The old client goes first, so anything its teardown still reports lands in seen_ before the
    // clear below.
    client_.reset();
    // The cast gives both arms of the conditional the same base type; two sibling scheduler
    // classes have no common type of their own.
    runtime::Scheduler& scheduler =
        manualClock ? static_cast<runtime::Scheduler&>(manual_) : scheduler_;
    client_ = std::make_unique<ObsClient>(context_, scheduler, options);
    // Cleared before subscribing, because subscribe calls the listener at once with the current
    // status. That record becomes the first entry of seen_.
    seen_.clear();
    unsubscribe_ = client_->subscribe([this](const ObsStatus& status) { seen_.push_back(status); });
  }

  ObsClient& client() { return *client_; }
  const ObsStatus& status() { return client_->status(); }

  // Runs the core loop until `done` holds; false when it still does not after `limit`.
  template <class Pred>
  bool runUntil(Pred done, std::chrono::milliseconds limit = 5s) {
    // Real time, even when the client runs on the manual clock: the limit guards the test against
    // hanging and is no part of the behaviour under test.
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds returns true without
    // running any handler.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Completions of a client made with manualClock wait here and would otherwise never run.
      // Simulated time does not move; that takes a call to advance.
      manual_.runPosted();
      // An io_context that runs out of work stops, and a stopped one runs no further handlers
      // until it is restarted.
      if (context_.stopped()) context_.restart();
      // With no work left, run_one_for returns 0 at once instead of waiting its 5 ms; the short
      // sleep keeps the loop from spinning at full speed.
      if (context_.run_one_for(5ms) == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Runs the core loop until the fake's state satisfies `condition`.
  template <class Pred>
  bool runUntilObs(const FakeObsServer& obs, Pred condition) {
    // The state is fetched anew on each turn, so the condition sees what the fake has received
    // meanwhile.
    return runUntil([&] { return condition(obs.state()); });
  }

  // Runs the core loop for a while, whatever happens.
  void runFor(std::chrono::milliseconds span) {
    // The condition never holds, so the loop ends at its deadline and the false result means
    // nothing here.
    runUntil([] { return false; }, span);
  }

  // Turns a callback operation into a return value: `start` receives the completion to pass on,
  // and the loop runs until that completion has stored its result. If it does not arrive within
  // the limit, the test is marked as failed and gets a placeholder failure, so the caller still
  // has a result to read.
  template <class T, class Start>
  Result<T> await(Start start) {
    std::optional<Result<T>> outcome;
    start([&outcome](Result<T> result) { outcome = std::move(result); });
    EXPECT_TRUE(runUntil([&] { return outcome.has_value(); })) << "operation never completed";
    return outcome.value_or(Result<T>(Failure{"(never completed)"}));
  }

  Result<> connect(const std::string& url, const std::string& password = {}) {
    // An operation that yields no value completes with std::monostate. The type is spelled out
    // because a generic lambda gives the compiler nothing to deduce it from.
    return await<std::monostate>([&](auto done) { client().connect(url, password, done); });
  }
  Result<Json> request(const std::string& type, Json data = nullptr) {
    return await<Json>([&](auto done) { client().request(type, data, done); });
  }
  Result<std::string> ensure(const std::string& scene, const std::string& source,
                             const std::string& url = "http://127.0.0.1:8731/?overlay=1") {
    BrowserSourceOptions options;
    options.sceneName = scene;
    options.sourceName = source;
    options.url = url;
    return await<std::string>([&](auto done) { client().ensureBrowserSource(options, done); });
  }
  Result<> setVisible(const std::string& scene, const std::string& source, bool visible) {
    return await<std::monostate>(
        [&](auto done) { client().setSourceVisible(scene, source, visible, done); });
  }

  // Leaves the scene list unchecked; tests that care about it look at it themselves.
  void expectDisconnectedStatus(const std::string& message = "OBS is disconnected.") {
    EXPECT_FALSE(status().connected);
    EXPECT_FALSE(status().connecting);
    EXPECT_EQ(status().message, message);
  }

  // The client is declared after the context and the schedulers it works with, so it is destroyed
  // before them.
  boost::asio::io_context context_;
  runtime::AsioScheduler scheduler_{context_};
  runtime::ManualScheduler manual_;
  std::unique_ptr<ObsClient> client_;
  ObsClient::Unsubscribe unsubscribe_;
  std::vector<ObsStatus> seen_;
};

// Compared as text, so field names and their order are fixed as well as the values. Only the
// scenes are set here; the other three fields show the defaults of a new status.
TEST(ObsStatusTest, InitialValueAndJsonFields) {
  ObsStatus status;
  status.scenes = {"A"};
  EXPECT_EQ(
      status.toJson().dump(),
      R"({"connected":false,"connecting":false,"message":"OBS is disconnected.","scenes":["A"]})");
}

TEST_F(ObsClientTest, ConnectsWithoutPasswordAndListsScenesInObsOrder) {
  FakeObsServer obs(withScenes({"Scene", "Gaming", "Just Chatting"}));
  Result<> result = connect(obs.url(), "ignored-password");
  ASSERT_TRUE(result.ok()) << result.error();

  EXPECT_TRUE(status().connected);
  EXPECT_FALSE(status().connecting);
  EXPECT_EQ(status().message, "OBS connected.");
  // OBS lists scenes from the bottom of its panel up; the client keeps that order.
  EXPECT_EQ(status().scenes, (std::vector<std::string>{"Just Chatting", "Gaming", "Scene"}));

  FakeObsState state = obs.state();
  ASSERT_EQ(state.identifies.size(), 1U);
  // No authentication block: a given password is ignored; no event subscriptions are sent.
  EXPECT_EQ(state.identifies[0], Json::parse(R"({"rpcVersion":1})"));
  EXPECT_EQ(state.requestTypes(), std::vector<std::string>{"GetSceneList"});
  EXPECT_FALSE(state.requests[0].contains("requestData"));
  EXPECT_EQ(state.requests[0]["requestId"].get<std::string>().size(), 36U);

  // Listeners saw: the initial record, the reset, connecting, identified, then the scene list.
  ASSERT_GE(seen_.size(), 4U);
  EXPECT_EQ(seen_.front(), ObsStatus{});
  // Searched for rather than indexed, so the test does not depend on where in the sequence this
  // record falls.
  EXPECT_TRUE(std::any_of(seen_.begin(), seen_.end(), [](const ObsStatus& s) {
    return s.connecting && s.message == "Connecting to OBS...";
  }));
  // The last record heard equals the current status, so no change went by without the listeners
  // being told.
  EXPECT_EQ(seen_.back(), status());
}

// The fake refuses a wrong password, as the next test shows, so a successful connect already
// proves that the authentication string matched. The check at the end only adds that it was sent
// as text.
TEST_F(ObsClientTest, AuthenticatesWhenObsAsksForAPassword) {
  FakeObsServer obs(withScenes({"Scene"}, "s3cret-pässword"));
  Result<> result = connect(obs.url(), "s3cret-pässword");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(status().connected);
  FakeObsState state = obs.state();
  ASSERT_EQ(state.identifies.size(), 1U);
  EXPECT_EQ(state.identifies[0]["rpcVersion"], 1);
  EXPECT_TRUE(state.identifies[0]["authentication"].is_string());
}

TEST_F(ObsClientTest, WrongOrMissingPasswordSaysThePasswordWasRefused) {
  FakeObsServer obs(withScenes({"Scene"}, "right"));
  // Both rounds use the same client and the same fake, so the second also shows that a refused
  // attempt does not block the next one.
  for (const char* password : {"wrong", ""}) {
    Result<> result = connect(obs.url(), password);
    ASSERT_FALSE(result.ok()) << password;
    EXPECT_EQ(result.error(), "OBS refused the password. Check the WebSocket password in OBS.")
        << password;
    EXPECT_EQ(result.errorCode(), kAuthenticationFailed) << password;
    // The failure can reach the caller before the socket has closed, and it is the close that
    // clears the connecting flag.
    ASSERT_TRUE(runUntil([&] { return !status().connecting; }));
    expectDisconnectedStatus();
  }
}

TEST_F(ObsClientTest, AnswersANewerRpcOfferWithVersionOne) {
  FakeObsOptions options = withScenes({"Scene"});
  options.helloRpcVersion = 2;
  FakeObsServer obs(options);
  ASSERT_TRUE(connect(obs.url()).ok());
  EXPECT_EQ(obs.state().identifies.at(0)["rpcVersion"], 1);
}

TEST_F(ObsClientTest, ServerThatNeverSaysHelloTimesOutAfter8000Ms) {
  // On the manual clock the eight seconds pass without any real waiting.
  recreate({}, true);
  FakeObsServer obs;
  obs.setSilent(true);
  std::optional<Result<>> outcome;
  client().connect(obs.url(), "", [&](Result<> r) { outcome = std::move(r); });
  ASSERT_TRUE(runUntilObs(obs, [](const FakeObsState& s) { return s.connectionsAccepted == 1; }));
  // Gives the client some real time to work through its side of the opening before simulated time
  // moves.
  runFor(20ms);
  // One millisecond short of the limit: 7999 must leave the attempt open, and the single step
  // further down makes it 8000 and ends it. The pause after this line lets a timeout that came too
  // early show itself.
  manual_.advance(7999);
  runFor(20ms);
  EXPECT_FALSE(outcome.has_value());
  EXPECT_TRUE(status().connecting);

  manual_.advance(1);
  ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->error(), "OBS connection timed out.");
  // The socket is closed; its close brings the status back to disconnected.
  ASSERT_TRUE(runUntil([&] { return !status().connecting; }));
  expectDisconnectedStatus();
  EXPECT_TRUE(runUntilObs(obs, [](const FakeObsState& s) { return s.connectionsOpen == 0; }));
}

TEST_F(ObsClientTest, NothingListeningCannotConnect) {
  std::uint16_t port = 0;
  {
    boost::asio::io_context scratch;
    // Port 0 lets the system choose a free port. The number is read while the acceptor still holds
    // it.
    boost::asio::ip::tcp::acceptor probe(scratch, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }  // closed again: nothing listens there now
  Result<> result = connect("ws://127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Could not connect to OBS WebSocket.");
  ASSERT_TRUE(runUntil([&] { return !status().connecting; }));
  expectDisconnectedStatus();
}

TEST_F(ObsClientTest, RefusedUrlFailsAtOnceWithTheRefusalText) {
  struct Case {
    const char* url;
    const char* error;
  };
  // In the first case the text before the colon is taken as the scheme, which is why the refusal
  // names 'localhost' rather than a missing scheme.
  const Case cases[] = {
      {"localhost:4455", "The WebSocket URL's scheme must be 'ws'; 'localhost' is not allowed."},
      {"ws://127.0.0.1:4455/#x", "Fragment identifiers are not allowed in WebSocket URLs."},
      {"not a url", "The WebSocket URL is not valid."},
  };
  for (const Case& c : cases) {
    Result<> result = connect(c.url);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    // Checked without waiting for the connecting flag to clear, unlike after a failed socket: a
    // refused URL leaves no attempt open once it has completed.
    expectDisconnectedStatus();
  }
}

TEST_F(ObsClientTest, ObsWithoutScenesConnectsWithItsOwnMessage) {
  FakeObsServer obs(withScenes({}));
  ASSERT_TRUE(connect(obs.url()).ok());
  EXPECT_TRUE(status().connected);
  EXPECT_EQ(status().message, "OBS connected. No scenes found.");
  EXPECT_TRUE(status().scenes.empty());
}

TEST_F(ObsClientTest, SceneListKeepsOnlyNamedScenes) {
  FakeObsServer obs;
  // Set before connecting, because the connect itself asks for the scene list. Of the five
  // entries, A and C stay; the bare string, the object without a name and the one with an empty
  // name are dropped.
  obs.setCannedResponse(
      "GetSceneList", Json::parse(R"({"result":true,"code":100})"),
      Json::parse(
          R"({"scenes":[{"sceneName":"A"},"B",{"sceneIndex":3},{"sceneName":""},{"sceneName":"C"}]})"));
  ASSERT_TRUE(connect(obs.url()).ok());
  EXPECT_EQ(status().scenes, (std::vector<std::string>{"A", "C"}));
}

TEST_F(ObsClientTest, SwitchesSceneAndRefreshesTheList) {
  FakeObsServer obs(withScenes({"Scene", "Gaming"}));
  ASSERT_TRUE(connect(obs.url()).ok());

  Result<> switched =
      await<std::monostate>([&](auto done) { client().setCurrentScene("Gaming", done); });
  ASSERT_TRUE(switched.ok()) << switched.error();
  EXPECT_EQ(obs.state().currentProgramScene, "Gaming");
  EXPECT_EQ(status().message, "Switched OBS to Gaming.");

  // OBS's own comment is the failure text; the status message is left alone.
  Result<> missing =
      await<std::monostate>([&](auto done) { client().setCurrentScene("Nope", done); });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No source was found by the name of `Nope`.");
  EXPECT_EQ(status().message, "Switched OBS to Gaming.");

  // Added in the fake alone, so the client learns of it by asking again. The scene added last
  // comes first, because OBS lists them in reverse: Outro, Gaming, Scene.
  obs.addScene("Outro");
  auto listed = await<std::vector<std::string>>([&](auto done) { client().refreshScenes(done); });
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value(), (std::vector<std::string>{"Outro", "Gaming", "Scene"}));
  EXPECT_EQ(status().scenes, listed.value());
  // A refresh puts the general message back in place of the one left by the switch.
  EXPECT_EQ(status().message, "OBS connected.");
}

TEST_F(ObsClientTest, ShowsAndHidesASource) {
  FakeObsServer obs(withScenes({"Scene"}));
  obs.addInput("Camera", "dshow_input");
  obs.addSceneItem("Scene", "Camera");
  ASSERT_TRUE(connect(obs.url()).ok());

  ASSERT_TRUE(setVisible("Scene", "Camera", false).ok());
  EXPECT_FALSE(obs.state().item("Scene", "Camera")->enabled);
  EXPECT_EQ(status().message, "Hid Camera in Scene.");

  ASSERT_TRUE(setVisible("Scene", "Camera", true).ok());
  EXPECT_TRUE(obs.state().item("Scene", "Camera")->enabled);
  EXPECT_EQ(status().message, "Showed Camera in Scene.");

  // The request carries an item id, not the source name: OBS addresses scene items by number, so
  // each change of visibility first looks the id up.
  EXPECT_EQ(obs.state().requests.back()["requestData"],
            Json::parse(R"({"sceneName":"Scene","sceneItemId":1,"sceneItemEnabled":true})"));
}

TEST_F(ObsClientTest, SourceVisibilityFailures) {
  FakeObsServer obs(withScenes({"Scene"}));
  ASSERT_TRUE(connect(obs.url()).ok());

  // OBS rejects the lookup: its comment is the failure.
  Result<> missing = setVisible("Scene", "Nowhere", true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "No scene items were found in the specified scene by that name or offset.");

  // OBS answers the lookup without a usable id.
  obs.setCannedResponse("GetSceneItemId", Json::parse(R"({"result":true,"code":100})"),
                        Json::parse(R"({"sceneItemId":"abc"})"));
  // The lookup reports success, but its id is the text "abc" where a number is needed, so the
  // client supplies its own failure text.
  Result<> unusable = setVisible("Scene", "Nowhere", true);
  ASSERT_FALSE(unusable.ok());
  EXPECT_EQ(unusable.error(), "OBS source was not found in that scene.");
  // Without an id nothing more is sent: the lookup is still the last request.
  EXPECT_EQ(obs.state().requestTypes().back(), "GetSceneItemId");
}

TEST_F(ObsClientTest, EnsureBrowserSourceCreatesThenUpdates) {
  FakeObsServer obs(withScenes({"Scene"}));
  ASSERT_TRUE(connect(obs.url()).ok());
  const std::string source = "KAVRO Desktop Overlay";

  Result<std::string> created = ensure("Scene", source);
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.value(), "created");
  EXPECT_EQ(status().message, "Created KAVRO Desktop Overlay in Scene.");
  FakeObsState state = obs.state();
  // After the connect's listing comes a lookup that finds nothing, which leads to the creation. A
  // second lookup then gets the id of the new item, so that it can be switched on.
  EXPECT_EQ(state.requestTypes(),
            (std::vector<std::string>{"GetSceneList", "GetSceneItemId", "CreateInput",
                                      "GetSceneItemId", "SetSceneItemEnabled"}));
  // Index 2 is the CreateInput request in the order checked above.
  EXPECT_EQ(state.requests[2]["requestData"], Json::parse(R"({
    "sceneName": "Scene", "inputName": "KAVRO Desktop Overlay", "inputKind": "browser_source",
    "inputSettings": {"url": "http://127.0.0.1:8731/?overlay=1", "width": 1920, "height": 1080,
                      "fps": 30, "reroute_audio": false, "shutdown": false,
                      "restart_when_active": true},
    "sceneItemEnabled": true})"));
  ASSERT_EQ(state.inputs.count(source), 1U);
  EXPECT_EQ(state.inputs[source].kind, "browser_source");
  ASSERT_NE(state.item("Scene", source), nullptr);
  EXPECT_TRUE(state.item("Scene", source)->enabled);

  // The same name again, now present in the scene: the first lookup succeeds, so this call takes
  // the update path.
  Result<std::string> updated = ensure("Scene", source, "http://127.0.0.1:9000/?overlay=1");
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(updated.value(), "updated");
  EXPECT_EQ(status().message, "Updated KAVRO Desktop Overlay in Scene.");
  state = obs.state();
  EXPECT_EQ(state.inputs[source].settings["url"], "http://127.0.0.1:9000/?overlay=1");
  std::vector<std::string> types = state.requestTypes();
  // The count covers both calls, so the update has not created a second input.
  EXPECT_EQ(std::count(types.begin(), types.end(), "CreateInput"), 1);
}

TEST_F(ObsClientTest, EnsureBrowserSourceUpdatesAHiddenSourceInTheScene) {
  FakeObsServer obs(withScenes({"Scene"}));
  obs.addInput("Overlay", "browser_source",
               Json::parse(R"({"url":"http://old/","css":"body{}","width":800})"));
  obs.addSceneItem("Scene", "Overlay", false);
  ASSERT_TRUE(connect(obs.url()).ok());

  Result<std::string> result = ensure("Scene", "Overlay", "http://new/?overlay=1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "updated");

  FakeObsState state = obs.state();
  // The lookup succeeds here, so no CreateInput appears. The current settings are read before they
  // are written, and the item is enabled at the end although it was hidden.
  EXPECT_EQ(
      state.requestTypes(),
      (std::vector<std::string>{"GetSceneList", "GetSceneItemId", "GetInputSettings",
                                "SetInputSettings", "GetSceneItemId", "SetSceneItemEnabled"}));
  EXPECT_EQ(state.requests[3]["requestData"]["overlay"], true);
  // Laid over the current settings: settings the client does not send are kept.
  const Json& settings = state.inputs["Overlay"].settings;
  // The url and the width (800 before, 1920 now) are among the settings the client sends, so they
  // change; css is not, so it survives.
  EXPECT_EQ(settings["url"], "http://new/?overlay=1");
  EXPECT_EQ(settings["css"], "body{}");
  EXPECT_EQ(settings["width"], 1920);
  EXPECT_TRUE(state.item("Scene", "Overlay")->enabled);
}

// In the first two cases the lookup in the scene finds nothing, which is not yet a failure. The
// client goes on to create the input, and the comment on that refusal is what the caller receives.
TEST_F(ObsClientTest, EnsureBrowserSourceFailuresCarryObsComments) {
  FakeObsServer obs(withScenes({"Scene", "Other"}));
  obs.addInput("Elsewhere", "browser_source");
  obs.addSceneItem("Other", "Elsewhere");
  ASSERT_TRUE(connect(obs.url()).ok());

  struct Case {
    const char* scene;
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      // Not in this scene, but the input name is taken elsewhere: OBS refuses to create it.
      {"Scene", "Elsewhere", "A source already exists by that input name."},
      // The name belongs to a scene.
      {"Scene", "Other", "A source already exists by that input name."},
      {"Missing", "Overlay", "No source was found by the name of `Missing`."},
  };
  for (const Case& c : cases) {
    Result<std::string> result = ensure(c.scene, c.source);
    ASSERT_FALSE(result.ok()) << c.source;
    EXPECT_EQ(result.error(), c.error) << c.source;
  }
  // The refused creation has not put the existing input into this scene either.
  EXPECT_EQ(obs.state().item("Scene", "Elsewhere"), nullptr);
  EXPECT_EQ(status().message, "OBS connected.");
}

// The name of the creator's colour source in the scene: it keeps its settings and its place.
TEST_F(ObsClientTest, EnsureBrowserSourceLeavesAnotherKindOfInputAlone) {
  FakeObsServer obs(withScenes({"Scene"}));
  Json colour = Json::parse(R"({"color":4278190335,"width":640,"height":360})");
  obs.addInput("Backdrop", "color_source_v3", colour);
  obs.addSceneItem("Scene", "Backdrop");
  ASSERT_TRUE(connect(obs.url()).ok());

  Result<std::string> result = ensure("Scene", "Backdrop");
  ASSERT_FALSE(result.ok());
  // The code lets a caller recognise this case without comparing the message text.
  EXPECT_EQ(result.errorCode(), kNotBrowserSource);
  EXPECT_EQ(result.error(),
            "The OBS input Backdrop is not a browser source (color_source_v3), so it was left "
            "unchanged. Choose another source name.");
  FakeObsState state = obs.state();
  // The sequence stops after the settings are read: nothing is written and the item's visibility
  // is not touched.
  EXPECT_EQ(state.requestTypes(),
            (std::vector<std::string>{"GetSceneList", "GetSceneItemId", "GetInputSettings"}));
  EXPECT_EQ(state.inputs["Backdrop"].settings, colour);
  EXPECT_EQ(status().message, "OBS connected.");
}

TEST_F(ObsClientTest, EnsureBrowserSourceNeedsBothNames) {
  FakeObsServer obs;
  ASSERT_TRUE(connect(obs.url()).ok());
  struct Case {
    const char* scene;
    const char* source;
    const char* error;
  };
  // The bytes C2 A0 are a no-break space in UTF-8. A check that knew only ASCII blanks would take
  // it for a scene name.
  const Case cases[] = {
      {"", "Overlay", "Choose an OBS scene first."},
      {" \t\xC2\xA0", "Overlay", "Choose an OBS scene first."},
      {"Scene", "  ", "Choose a browser source name first."},
  };
  for (const Case& c : cases) {
    Result<std::string> result = ensure(c.scene, c.source);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(obs.state().requests.size(), 1U);  // only the connect's scene listing
}

// Without a connection the refusal still arrives through the completion, and only once the loop
// runs. Callers can therefore rely on their own code after the call running first.
TEST_F(ObsClientTest, RequestsNeedAConnectionAndCompleteLater) {
  bool called = false;
  std::string error;
  client().request("GetVersion", nullptr, [&](Result<Json> result) {
    called = true;
    error = result.error();
  });
  EXPECT_FALSE(called);  // never inside the call
  ASSERT_TRUE(runUntil([&] { return called; }));
  EXPECT_EQ(error, "OBS is not connected.");

  auto listed = await<std::vector<std::string>>([&](auto done) { client().refreshScenes(done); });
  EXPECT_EQ(listed.error(), "OBS is not connected.");
}

TEST_F(ObsClientTest, RequestResultsAndObsRefusals) {
  FakeObsServer obs;
  ASSERT_TRUE(connect(obs.url()).ok());

  Result<Json> version = request("GetVersion");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version.value()["rpcVersion"], 1);

  // Success without response data completes with an empty object.
  Result<Json> switched = request("SetCurrentProgramScene", Json{{"sceneName", "Scene"}});
  ASSERT_TRUE(switched.ok());
  EXPECT_EQ(switched.value(), Json::object());

  EXPECT_EQ(request("DoABarrelRoll").error(), "Your request type is not valid.");
  EXPECT_EQ(request("GetInputSettings", Json::object()).error(),
            "Your request is missing the `inputName` field.");

  // A refusal without a comment gets the fixed text.
  obs.setCannedResponse("StartStream", Json::parse(R"({"result":false,"code":500})"));
  EXPECT_EQ(request("StartStream").error(), "OBS request failed.");
  // An empty comment counts as none and gets the same fixed text.
  obs.setCannedResponse("StopStream", Json::parse(R"({"result":false,"code":501,"comment":""})"));
  EXPECT_EQ(request("StopStream").error(), "OBS request failed.");
}

TEST_F(ObsClientTest, IgnoresEventsUnknownIdsAndUnknownOpcodes) {
  FakeObsServer obs;
  ASSERT_TRUE(connect(obs.url()).ok());
  // Each of these is valid JSON, so it is skipped rather than treated as a broken message. In
  // turn: an event, a response to an id the client never sent, a batch response, an array with no
  // opcode at all, and an opcode given as text instead of a number.
  obs.sendToAll(R"({"op":5,"d":{"eventType":"StudioModeStateChanged","eventIntent":1024}})");
  obs.sendToAll(R"({"op":7,"d":{"requestId":"not-ours","requestStatus":{"result":true}}})");
  obs.sendToAll(R"({"op":9,"d":{"requestId":"batch","results":[]}})");
  obs.sendToAll(R"([1,2,3])");
  obs.sendToAll(R"({"op":"7","d":null})");
  // The answer to this request comes after all of the above on the same socket.
  Result<Json> version = request("GetVersion");
  ASSERT_TRUE(version.ok()) << version.error();
  EXPECT_TRUE(status().connected);
}

TEST_F(ObsClientTest, UnreadableMessageEndsTheConnection) {
  FakeObsServer obs;
  ASSERT_TRUE(connect(obs.url()).ok());
  obs.setUnanswered("GetStats");
  std::optional<Result<Json>> pending;
  client().request("GetStats", nullptr, [&](Result<Json> r) { pending = std::move(r); });
  // The connect's scene listing is the first request and GetStats the second. Waiting for both
  // makes sure that the request is in flight when the broken text arrives.
  ASSERT_TRUE(runUntilObs(obs, [](const FakeObsState& s) { return s.requests.size() == 2; }));
  obs.sendToAll("{not json");
  ASSERT_TRUE(runUntil([&] { return pending.has_value(); }));
  // The pending request learns only that the connection is gone, not that a message was
  // unreadable.
  EXPECT_EQ(pending->error(), "OBS disconnected.");
  // The request can fail before the status changes, so the status gets its own wait.
  ASSERT_TRUE(runUntil([&] { return !status().connected; }));
  expectDisconnectedStatus();
}

TEST_F(ObsClientTest, UnreadableMessageDuringIdentificationFailsTheAttempt) {
  FakeObsServer obs;
  obs.setSilent(true);
  std::optional<Result<>> outcome;
  client().connect(obs.url(), "", [&](Result<> r) { outcome = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return obs.state().connectionsAccepted == 1; }));
  // The silent fake holds back its greeting, so this text is the first message the client
  // receives.
  obs.sendToAll("Hello?");
  ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
  // During identification the connect's completion is still waiting, so it can carry the exact
  // reason.
  EXPECT_EQ(outcome->error(), "OBS sent a message that is not valid JSON.");
  ASSERT_TRUE(runUntil([&] { return !status().connecting; }));
  expectDisconnectedStatus();
}

// An event frame whose arrays and objects nest `depth` levels in all.
std::string eventNested(std::size_t depth) {
  return R"({"op":5,"d":{"eventType":"X","eventData":)" + std::string(depth - 2, '[') +
         std::string(depth - 2, ']') + "}}";
}

TEST_F(ObsClientTest, FramesNestedBeyondTheLimitAreRefusedBeforeTheyAreRead) {
  {
    SCOPED_TRACE("at the limit: read and ignored like any event");
    FakeObsServer obs;
    ASSERT_TRUE(connect(obs.url()).ok());
    obs.sendToAll(eventNested(64));
    // The answer comes behind the event on the same socket, so receiving it shows that the event
    // was read without ending the connection.
    Result<Json> version = request("GetVersion");
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_TRUE(status().connected);
  }
  {
    SCOPED_TRACE("one level more while identifying: the attempt fails with the reason");
    FakeObsServer obs;
    obs.setSilent(true);
    std::optional<Result<>> outcome;
    client().connect(obs.url(), "", [&](Result<> r) { outcome = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return obs.state().connectionsAccepted == 1; }));
    // 65 levels, made of 63 arrays inside the two objects: the smallest depth that is refused.
    obs.sendToAll(eventNested(65));
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error(), "OBS sent a message nested deeper than 64 levels.");
  }
  {
    SCOPED_TRACE("50,000 levels while connected: the connection ends, the process lives");
    FakeObsServer obs;
    ASSERT_TRUE(connect(obs.url()).ok());
    // A parser that recurses once per level could exhaust the stack on this text, so the depth has
    // to be settled before parsing starts.
    obs.sendToAll(eventNested(50'000));
    ASSERT_TRUE(runUntil([&] { return !status().connected; }));
    expectDisconnectedStatus();
  }
}

TEST_F(ObsClientTest, OversizedMessageEndsTheConnection) {
  ObsClientOptions options;
  // Large enough for the connect's own messages, while the padding of the event below is already
  // four times the limit.
  options.maxMessageBytes = 1024;
  recreate(options);
  FakeObsServer obs;
  ASSERT_TRUE(connect(obs.url()).ok());
  obs.sendToAll(R"({"op":5,"d":{"eventType":"X","eventData":{"pad":")" + std::string(4096, 'x') +
                R"("}}})");
  ASSERT_TRUE(runUntil([&] { return !status().connected; }));
  expectDisconnectedStatus();
}

TEST_F(ObsClientTest, RequestInFlightFailsWhenObsGoesAway) {
  // OBS can close the connection in an orderly way or just vanish; the caller gets the same text
  // for both. The client is reused, so the second round also shows that it can connect again after
  // a loss.
  for (bool drop : {false, true}) {
    FakeObsServer obs(withScenes({"Scene"}));
    ASSERT_TRUE(connect(obs.url()).ok());
    obs.setCloseOnRequest("GetVersion", drop);
    Result<Json> result = request("GetVersion");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "OBS disconnected.") << (drop ? "drop" : "close");
    ASSERT_TRUE(runUntil([&] { return !status().connected; }));
    expectDisconnectedStatus();
    // The scene names went with OBS.
    EXPECT_TRUE(status().scenes.empty());
  }
}

TEST_F(ObsClientTest, DisconnectFailsPendingRequestsAndClearsScenes) {
  FakeObsServer obs(withScenes({"Scene"}));
  ASSERT_TRUE(connect(obs.url()).ok());
  obs.setUnanswered("GetStats");
  std::optional<Result<Json>> pending;
  client().request("GetStats", nullptr, [&](Result<Json> r) { pending = std::move(r); });
  ASSERT_TRUE(runUntilObs(obs, [](const FakeObsState& s) { return s.requests.size() == 2; }));
  runFor(50ms);
  EXPECT_FALSE(pending.has_value());  // no per-request time limit

  // The status changes inside this call, so it is checked without running the loop. The pending
  // request, in contrast, completes only once the loop runs again.
  client().disconnect();
  expectDisconnectedStatus();
  EXPECT_TRUE(status().scenes.empty());
  ASSERT_TRUE(runUntil([&] { return pending.has_value(); }));
  EXPECT_EQ(pending->error(), "OBS disconnected.");
  // The close still has to travel to the fake, which takes further turns of the loop.
  EXPECT_TRUE(runUntilObs(obs, [](const FakeObsState& s) { return s.connectionsOpen == 0; }));
}

TEST_F(ObsClientTest, ConnectWhileConnectedDropsTheOldConnection) {
  FakeObsServer obs(withScenes({"Scene"}));
  ASSERT_TRUE(connect(obs.url()).ok());
  obs.setUnanswered("GetStats");
  std::optional<Result<Json>> pending;
  client().request("GetStats", nullptr, [&](Result<Json> r) { pending = std::move(r); });
  ASSERT_TRUE(runUntilObs(obs, [](const FakeObsState& s) { return s.requests.size() == 2; }));

  ASSERT_TRUE(connect(obs.url()).ok());
  // No wait precedes this check: the old request must have failed by the time the new connection
  // is up.
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->error(), "OBS disconnected.");
  // Two connections accepted and one open means that the first socket was closed and the second is
  // the one still in use.
  EXPECT_TRUE(runUntilObs(obs, [](const FakeObsState& s) {
    return s.connectionsAccepted == 2 && s.connectionsOpen == 1;
  }));
  runFor(50ms);  // the old socket's close has come and gone
  EXPECT_TRUE(status().connected);
  EXPECT_EQ(status().message, "OBS connected.");
}

TEST_F(ObsClientTest, DisconnectWhileConnectingEndsTheAttempt) {
  recreate({}, true);
  FakeObsServer obs;
  obs.setSilent(true);
  std::optional<Result<>> outcome;
  client().connect(obs.url(), "", [&](Result<> r) { outcome = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return obs.state().connectionsAccepted == 1; }));

  client().disconnect();
  // Holds directly after the call, before the loop has run or the fake has seen the close.
  expectDisconnectedStatus();
  ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->error(), "OBS disconnected.");

  // Neither the dropped socket's close nor the attempt's timer changes anything later.
  std::size_t updates = seen_.size();
  EXPECT_TRUE(runUntilObs(obs, [](const FakeObsState& s) { return s.connectionsOpen == 0; }));
  // Well past the 8000 ms limit: a timer that outlived its attempt would fire now and report a
  // timeout.
  manual_.advance(10000);
  runFor(20ms);
  EXPECT_EQ(seen_.size(), updates);
  expectDisconnectedStatus();
}

TEST_F(ObsClientTest, CloseOfAReplacedSocketChangesNothing) {
  recreate({}, true);
  FakeObsServer first(withScenes({"Scene"}));
  FakeObsServer second;
  second.setSilent(true);
  ASSERT_TRUE(connect(first.url()).ok());

  std::optional<Result<>> outcome;
  client().connect(second.url(), "", [&](Result<> r) { outcome = std::move(r); });
  // The client has already moved on to the second server, so this close belongs to a socket it no
  // longer uses. Taken for the current one, it would end the new attempt and show OBS as
  // disconnected.
  first.closeAll();
  ASSERT_TRUE(runUntil([&] { return first.state().connectionsOpen == 0; }));
  runFor(50ms);
  EXPECT_TRUE(status().connecting);
  EXPECT_EQ(status().message, "Connecting to OBS...");
  EXPECT_FALSE(outcome.has_value());

  // The attempt still ends by its own timer, which shows that the old socket's close had not ended
  // it quietly.
  manual_.advance(8000);
  ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->error(), "OBS connection timed out.");
}

TEST_F(ObsClientTest, SubscribersHearChangesUntilTheyUnsubscribe) {
  std::vector<std::string> messages;
  auto unsubscribe = client().subscribe([&](const ObsStatus& s) { messages.push_back(s.message); });
  // The first message arrives within subscribe itself, without running the loop.
  EXPECT_EQ(messages, std::vector<std::string>{"OBS is disconnected."});
  client().disconnect("Bye.");
  EXPECT_EQ(messages.back(), "Bye.");
  unsubscribe();
  client().disconnect();
  // The initial message and "Bye." make two; the disconnect after unsubscribing was not heard.
  EXPECT_EQ(messages.size(), 2U);
  client_.reset();
  unsubscribe();  // after the client is gone: harmless
}

// The client must be used on the thread that runs its context. Here that is not the test thread,
// so creation, connect, status and destruction all go through invoke, and the fixture's own client
// and loop stay idle.
TEST_F(ObsClientTest, RunsOnTheCoreThread) {
  runtime::CoreThread core;
  core.start();
  FakeObsServer obs(withScenes({"Scene"}));
  auto remote =
      core.invoke([&] { return std::make_shared<ObsClient>(core.context(), core.scheduler()); });
  // The completion runs on the core thread; the promise carries its result over to the test
  // thread.
  std::promise<Result<>> connected;
  core.invoke([&] {
    remote->connect(obs.url(), "", [&](Result<> r) { connected.set_value(std::move(r)); });
    return 0;
  });
  // Fetching the future after the connect has started loses nothing, because the promise keeps a
  // result that was set earlier.
  auto future = connected.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(future.get().ok());
  EXPECT_TRUE(core.invoke([&] { return remote->status().connected; }));
  // Destroyed on the core thread while that still runs; once the core has stopped, no work could
  // be handed to it.
  core.invoke([&] {
    remote.reset();
    return 0;
  });
  core.stop();
}

}  // namespace
}  // namespace kavro::obs
