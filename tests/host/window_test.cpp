// The real window under a private Xvfb display: the page the window loads gets the session secret
// and the native bridge (and a page of any other origin gets neither), links leave the app as
// they should, sound plays without a click, a key test from the page reaches the focused
// program, the context menu offers only editing, and the kavro-desktop program opens, paints and
// closes cleanly.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <thread>

#include "core/runtime/core_thread.hpp"
#include "core/server/loopback_server.hpp"
#include "core/store/store.hpp"
#include "host/build_info.hpp"
#include "host/commands/keyboard_commands.hpp"
#include "host/commands/runtime_commands.hpp"
#include "host/keyboard/x11_key_injector.hpp"
#include "host/platform/desktop_platform.hpp"
#include "host/platform/linux/context_menu.hpp"
#include "tests/host/display_session.hpp"
#include "tests/server/test_bundle.hpp"

// Last: Xlib's None, Bool and Status macros would break the headers above.
#include "tests/host/key_recorder.hpp"

#ifndef KAVRO_DESKTOP_PROGRAM
#error "KAVRO_DESKTOP_PROGRAM must name the kavro-desktop binary"
#endif
#ifndef KAVRO_TEST_ARTIFACTS
#error "KAVRO_TEST_ARTIFACTS must name the folder for screenshots"
#endif

namespace kavro::host {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One Xvfb display for the whole program; GTK can only be started once per process.
class DisplayEnvironment : public ::testing::Environment {
 public:
  // Runs before the first test, so the variables are in place when GTK starts. With
  // WAYLAND_DISPLAY gone, GTK cannot pick the developer's own Wayland session over the private X
  // display. If Xvfb does not start, `display` stays empty and `whyNot` holds the reason for the
  // skip message.
  void SetUp() override {
    if (auto started = testing::VirtualDisplay::start(whyNot)) display.emplace(std::move(*started));
    if (display) ::setenv("DISPLAY", display->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  // Ends the display after the last test instead of leaving it to the environment's destructor.
  void TearDown() override { display.reset(); }

  std::optional<testing::VirtualDisplay> display;
  std::string whyNot;
};

// Set in main before any test runs and owned by GoogleTest once it is registered there.
DisplayEnvironment* environment = nullptr;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine without a usable Xvfb skips these tests with the reason instead of failing them.
    if (!environment->display) GTEST_SKIP() << environment->whyNot;
  }
};

class RecordingOpener final : public UrlOpener {
 public:
  // Returning no error tells the caller that the link was opened, while no browser is started on
  // the test machine.
  std::optional<std::string> open(const std::string& uri) override {
    opened.push_back(uri);
    return std::nullopt;
  }
  std::vector<std::string> opened;
};

// Collects the "results" intents that the probe pages send over their control channel; a
// "ready" intent goes to `onReady`, whose answer (when not null) is sent back to the page.
class ProbeListener final : public server::ControlListener {
 public:
  using Answer = std::function<void(server::ClientId, const Json&)>;
  explicit ProbeListener(std::function<void(const Json&)> onResults,
                         std::function<Json()> onReady = {}, Answer answer = {})
      : onResults_(std::move(onResults)),
        onReady_(std::move(onReady)),
        answer_(std::move(answer)) {}
  void onClientConnected(server::ClientId) override {}
  // Called from the server's side while the test's own thread is busy in the window loop, which is
  // why the callbacks below guard their results with a mutex. Intents with other names are
  // ignored.
  void onClientMessage(server::ClientId client, const Json& message) override {
    const std::string name = message.value("name", "");
    if (name == "results") onResults_(message.value("args", Json()));
    // Without an `onReady` hook the intent is dropped, so a page that waits for an answer needs
    // the hook.
    if (name == "ready" && onReady_) {
      Json reply = onReady_();
      if (!reply.is_null()) answer_(client, reply);
    }
  }
  void onClientClosed(server::ClientId) override {}

 private:
  std::function<void(const Json&)> onResults_;
  std::function<Json()> onReady_;
  Answer answer_;
};

// Runs in the window's page: tries the secret, the bridge and the link rules, reports, then
// moves to a page of another origin.
constexpr std::string_view kProbeScript = R"JS(
const report = (socket, results) =>
  socket.send(JSON.stringify({ type: "intent", name: "results", args: results }));
const call = async (name, args) => {
  try {
    return { value: await window.kavroNative.invoke(name, args) };
  } catch (reason) {
    return { refusal: reason, type: typeof reason };
  }
};
const click = (href, target, init) => {
  const link = document.createElement("a");
  link.href = href;
  if (target) link.target = target;
  link.textContent = "link";
  document.body.append(link);
  const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
  link.dispatchEvent(event);
  link.remove();
  return event.defaultPrevented;
};
const socket = new WebSocket(`ws://${location.host}/control`);
socket.addEventListener("open", async () => {
  socket.send(JSON.stringify({ type: "auth", secret: window.kavroSession }));
  const results = { secretType: typeof window.kavroSession };
  try {
    window.kavroSession = "changed";
    results.secretLocked = false;
  } catch {
    results.secretLocked = true;
  }
  results.info = await call("runtime_info", {});
  results.unknown = await call("no_such_command", {});
  results.badArgument = await call("open_external_url", { url: 5 });
  results.ftp = await call("open_external_url", { url: "ftp://example.com/file" });
  results.opened = await call("open_external_url", { url: "  https://example.com/opened  " });
  results.blank = click("https://example.com/blank", "_blank", {});
  results.alt = click("https://example.com/alt", "_blank", { altKey: true });
  results.ctrlMail = click("mailto:someone@example.com", "", { ctrlKey: true });
  results.ftpLink = click("ftp://example.com/link", "_blank", {});
  const cancelled = document.createElement("a");
  cancelled.href = "https://example.com/cancelled";
  cancelled.target = "_blank";
  cancelled.addEventListener("click", (event) => event.preventDefault());
  document.body.append(cancelled);
  cancelled.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
  report(socket, results);
  setTimeout(() => location.assign(document.body.dataset.next), 300);
});
)JS";

// Runs on the second origin: knows its own server's secret, reports what the window gave it.
constexpr std::string_view kForeignScript = R"JS(
const socket = new WebSocket(`ws://${location.host}/control`);
socket.addEventListener("open", () => {
  socket.send(JSON.stringify({ type: "auth", secret: document.body.dataset.secret }));
  socket.send(JSON.stringify({ type: "intent", name: "results", args: {
    secretType: typeof window.kavroSession,
    nativeType: typeof window.kavroNative,
  } }));
});
)JS";

TEST_F(WindowTest, OwnPageGetsSecretAndBridgeOtherOriginsNeither) {
  RecordingOpener opener;
  // The recording opener takes the place of the system's, so links from commands and from clicks
  // end up in one list.
  auto platform = createDesktopPlatform(&opener);
  // initialise may rewrite both the count and the pointer, as toolkits do when they take out their
  // own options. It therefore gets writable variables and an array that ends in a null pointer,
  // like the arguments of main.
  int argc = 1;
  char name[] = "kavro_window_tests";
  char* args[] = {name, nullptr};
  char** argv = args;
  ASSERT_TRUE(platform->initialise(argc, argv));
  CommandDispatcher dispatcher;
  addRuntimeCommands(dispatcher, buildInfo(), platform->urlOpener());
  CommandQueue commands(dispatcher);

  // Guards the two results, which the listeners write during the run and the test reads at the
  // end.
  std::mutex mutex;
  Json ownResults;
  Json foreignResults;
  ProbeListener own([&](const Json& results) {
    std::lock_guard lock(mutex);
    ownResults = results;
  });
  // This report ends the run, because the page of the other origin comes last: the own page
  // reports first and then moves there. The inner block releases the mutex before quit() is
  // called.
  ProbeListener foreign([&](const Json& results) {
    {
      std::lock_guard lock(mutex);
      foreignResults = results;
    }
    platform->quit();
  });

  runtime::CoreThread core;
  core.start();
  // Both servers live on the core thread's context, so they are created and destroyed inside
  // core.invoke.
  std::unique_ptr<server::LoopbackServer> ownServer;
  std::unique_ptr<server::LoopbackServer> foreignServer;
  const std::string foreignSecret = server::generateSessionSecret();
  const std::string ownSecret = server::generateSessionSecret();
  runtime::Timer deadline;
  // The code after this call reads ownServer->origin(), so invoke must not return before the block
  // has run.
  core.invoke([&] {
    // The foreign server starts first because the own page carries its origin in data-next.
    server::ServerOptions foreignOptions;
    // Port 0 leaves the port to the system. Both servers run at the same time on different ports,
    // and a different port is already a different origin.
    foreignOptions.preferredPort = 0;
    foreignOptions.sessionSecret = foreignSecret;
    // This page gets its secret from its own markup. It needs one to report over the control
    // channel, and the window is expected to give it none.
    foreignOptions.bundle = server::testing::makeBundle(
        {{"/index.html", "<!doctype html><body data-secret=\"" + foreignSecret +
                             "\"><script type=\"module\" src=\"/probe.js\"></script></body>"},
         {"/probe.js", std::string(kForeignScript)}});
    foreignServer =
        std::make_unique<server::LoopbackServer>(core.context(), core.scheduler(), foreignOptions);
    foreignServer->start();
    foreignServer->setListener(&foreign);

    server::ServerOptions options;
    options.preferredPort = 0;
    options.sessionSecret = ownSecret;
    options.bundle = server::testing::makeBundle(
        {{"/index.html", "<!doctype html><body data-next=\"" + foreignServer->origin() +
                             "/\"><script type=\"module\" src=\"/probe.js\"></script></body>"},
         {"/probe.js", std::string(kProbeScript)}});
    ownServer = std::make_unique<server::LoopbackServer>(core.context(), core.scheduler(), options);
    ownServer->start();
    ownServer->setListener(&own);
    // Ends the window loop after 90 seconds if a page never reports. The results then stay null,
    // and the assertions below name the page that was silent.
    deadline = core.scheduler().callAfter(90000, [&] { platform->quit(); });
  });

  // The window loads its page from setup.url, so the content of this bundle is never shown.
  AppDescription description =
      buildAppDescription(buildInfo(), server::testing::makeBundle({{"/index.html", "unused"}}));
  WindowSetup setup;
  setup.description = &description;
  setup.url = ownServer->origin() + "/";
  // Only the own server is listed. The foreign origin is absent here, and that is the difference
  // the last two checks rest on.
  setup.origins = {ownServer->origin()};
  setup.sessionSecret = ownSecret;
  setup.commands = &commands;
  // Blocks until quit() is called by the foreign page's report or by the deadline.
  EXPECT_EQ(platform->run(setup), std::nullopt);
  // The order matters: the timer goes first so that it cannot fire on a finished platform, and the
  // servers go on the core thread while it still runs. The listeners were declared earlier and
  // outlive the servers that point to them.
  core.invoke([&] {
    deadline.cancel();
    ownServer.reset();
    foreignServer.reset();
  });
  core.stop();

  std::lock_guard lock(mutex);
  ASSERT_TRUE(ownResults.is_object()) << "the window's page never reported";
  EXPECT_EQ(ownResults["secretType"], "string");
  EXPECT_EQ(ownResults["secretLocked"], true);
  EXPECT_EQ(ownResults["info"]["value"], runtimeInfo(buildInfo()));
  // Refusals reach the page as the text itself, not as an error object.
  EXPECT_EQ(ownResults["unknown"],
            (Json{{"refusal", "Unknown native command: no_such_command"}, {"type", "string"}}));
  // The page passed the number 5, so the command is refused on the argument's type before any link
  // rule applies.
  EXPECT_EQ(ownResults["badArgument"]["refusal"],
            "Argument url of native command open_external_url must be a text.");
  EXPECT_EQ(ownResults["ftp"]["refusal"], "Only http and https links can be opened externally.");
  // Success has no value, which reaches the page as null. The spaces around the URL are gone in
  // the opener's list checked below.
  EXPECT_EQ(ownResults["opened"], (Json{{"value", nullptr}}));
  // The page reports event.defaultPrevented here: true means that the window's script took the
  // click over, false that it went on to the webview.
  EXPECT_EQ(ownResults["blank"], true) << "target _blank is intercepted";
  EXPECT_EQ(ownResults["alt"], false) << "Alt held: left to the webview";
  EXPECT_EQ(ownResults["ctrlMail"], true) << "Ctrl held, mailto";
  EXPECT_EQ(ownResults["ftpLink"], false) << "not a web, mail or telephone address";
  // Only presence is checked, so the order in which the command and the clicks reach the opener
  // does not matter.
  EXPECT_NE(std::find(opener.opened.begin(), opener.opened.end(), "https://example.com/opened"),
            opener.opened.end());
  EXPECT_NE(std::find(opener.opened.begin(), opener.opened.end(), "https://example.com/blank"),
            opener.opened.end());
  EXPECT_NE(std::find(opener.opened.begin(), opener.opened.end(), "mailto:someone@example.com"),
            opener.opened.end());
  EXPECT_EQ(std::find(opener.opened.begin(), opener.opened.end(), "https://example.com/cancelled"),
            opener.opened.end())
      << "a click the page cancelled is left alone";

  ASSERT_TRUE(foreignResults.is_object()) << "the page of the other origin never reported";
  EXPECT_EQ(foreignResults["secretType"], "undefined");
  EXPECT_EQ(foreignResults["nativeType"], "undefined");
}

// What a probe page may use beyond the window itself.
struct ProbeHooks {
  std::function<void(CommandDispatcher&)> commands;  // native commands the page may call
  std::function<Json()> onReady;                     // answers the page's "ready" intent
};

// Opens the window on a page of its own server and returns what the page reports as "results";
// null when it never did.
Json resultsOfPage(const std::map<std::string, std::string>& files, const ProbeHooks& hooks = {}) {
  // No opener is passed, since the pages used with this helper follow no links.
  auto platform = createDesktopPlatform();
  int argc = 1;
  char name[] = "kavro_window_tests";
  char* args[] = {name, nullptr};
  char** argv = args;
  // The fatal ASSERT macros work only in functions that return void, so this helper uses EXPECT.
  EXPECT_TRUE(platform->initialise(argc, argv));
  CommandDispatcher dispatcher;
  if (hooks.commands) hooks.commands(dispatcher);
  CommandQueue commands(dispatcher);

  std::mutex mutex;
  Json results;
  // Declared before the listener because its answer callback captures this pointer by reference.
  // The server itself is made later, before any page can connect and send "ready".
  std::unique_ptr<server::LoopbackServer> server;
  ProbeListener listener(
      [&](const Json& reported) {
        {
          std::lock_guard lock(mutex);
          results = reported;
        }
        // quit() comes after the inner block, so the window loop is not ended while the mutex is
        // held.
        platform->quit();
      },
      hooks.onReady,
      [&](server::ClientId client, const Json& reply) { server->send(client, reply); });
  runtime::CoreThread core;
  core.start();
  const std::string secret = server::generateSessionSecret();
  runtime::Timer deadline;
  core.invoke([&] {
    server::ServerOptions options;
    options.preferredPort = 0;
    options.sessionSecret = secret;
    options.bundle = server::testing::makeBundle(files);
    server = std::make_unique<server::LoopbackServer>(core.context(), core.scheduler(), options);
    server->start();
    server->setListener(&listener);
    // After 60 seconds without a report the window closes and the function returns null, which
    // each caller checks first.
    deadline = core.scheduler().callAfter(60000, [&] { platform->quit(); });
  });
  AppDescription description =
      buildAppDescription(buildInfo(), server::testing::makeBundle({{"/index.html", "unused"}}));
  WindowSetup setup;
  setup.description = &description;
  setup.url = server->origin() + "/";
  setup.origins = {server->origin()};
  setup.sessionSecret = secret;
  setup.commands = &commands;
  EXPECT_EQ(platform->run(setup), std::nullopt);
  // Timer and server are removed on the core thread before it stops; after that no callback can
  // touch the locals of this function.
  core.invoke([&] {
    deadline.cancel();
    server.reset();
  });
  core.stop();
  std::lock_guard lock(mutex);
  return results;
}

// A short tone as a WAV file (16-bit mono PCM), served like a rule's sound file.
std::string toneWav() {
  // 22050 * 3 / 10 gives 6615 samples, or 0.3 seconds. Multiplying first keeps the integer
  // division exact.
  constexpr std::uint32_t kRate = 22050;
  constexpr std::uint32_t kSamples = kRate * 3 / 10;
  std::string wav;
  // Appends the lowest byte first, as WAV requires, whatever the machine's own byte order. For
  // example put(22050, 4) with 22050 = 0x5622 appends 22 56 00 00.
  auto put = [&wav](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  wav += "RIFF";
  // The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk and 8 for
  // the data header make 36, plus 13,230 bytes of samples, 13,266 in all.
  put(36 + kSamples * 2, 4);
  // Two four-character codes in a row; the space at the end belongs to "fmt ".
  wav += "WAVEfmt ";
  // The length of the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  // Bytes per second: 22,050 samples of two bytes are 44,100. The next two fields are the bytes
  // per sample frame and the bits per sample.
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  wav += "data";
  put(kSamples * 2, 4);
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    const double phase = 2 * std::numbers::pi * 440.0 * i / kRate;
    // The value goes through a signed 16-bit type first, because converting a negative double
    // straight to an unsigned type is undefined. A sample of -1 thus becomes 0xFFFF. The amplitude
    // 8000 stays well below the limit of 32,767.
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(phase))), 2);
  }
  return wav;
}

// Plays the tone as the effects of a live event do: no click or key press comes before it.
constexpr std::string_view kAutoplayScript = R"JS(
const socket = new WebSocket(`ws://${location.host}/control`);
socket.addEventListener("open", () => {
  socket.send(JSON.stringify({ type: "auth", secret: window.kavroSession }));
  const events = [];
  const report = (extra) =>
    socket.send(JSON.stringify({ type: "intent", name: "results", args: { events, ...extra } }));
  const audio = new Audio("/tone.wav");
  audio.addEventListener("playing", () => events.push("playing"));
  audio.addEventListener("ended", () => {
    events.push("ended");
    report({});
  });
  audio.addEventListener("error", () =>
    report({ error: (audio.error && audio.error.message) || "the audio could not be loaded" }));
  audio.play().then(
    () => events.push("play resolved"),
    (reason) => report({ refused: `${reason.name}: ${reason.message}` }));
});
)JS";

TEST_F(WindowTest, SoundPlaysWithoutAUserGesture) {
  const Json results = resultsOfPage(
      {{"/index.html",
        "<!doctype html><body><script type=\"module\" src=\"/autoplay.js\"></script></body>"},
       {"/autoplay.js", std::string(kAutoplayScript)},
       {"/tone.wav", toneWav()}});
  // The page reports when the tone has ended, when it cannot be loaded, or when play() is
  // rejected. A null result therefore means that none of these happened before the deadline.
  ASSERT_TRUE(results.is_object()) << "the page never reported";
  // "refused" carries the rejection of play(), which is how a webview answers when it demands a
  // user gesture. "error" stands for a sound that could not be loaded or decoded, a different
  // cause.
  EXPECT_FALSE(results.contains("refused")) << results.dump();
  EXPECT_FALSE(results.contains("error")) << results.dump();
  const Json& events = results["events"];
  // The three may arrive in any order as far as this check is concerned; "ended" shows that the
  // tone really ran through.
  for (const char* event : {"play resolved", "playing", "ended"}) {
    EXPECT_NE(std::find(events.begin(), events.end(), event), events.end())
        << event << " missing in " << results.dump();
  }
}

// The last step of a rule's key press or the engine page's key test: the page asks the native
// bridge to press a key, and the focused program (not the window) receives it, in order.
constexpr std::string_view kKeyTestScript = R"JS(
const socket = new WebSocket(`ws://${location.host}/control`);
socket.addEventListener("open", () => {
  socket.send(JSON.stringify({ type: "auth", secret: window.kavroSession }));
  socket.send(JSON.stringify({ type: "intent", name: "ready", args: {} }));
});
socket.addEventListener("message", async (event) => {
  if (JSON.parse(event.data).type !== "go") return;
  const results = {};
  for (const key of ["Ctrl+Shift+S", "Ctrl+/"]) {
    try {
      results[key] = { value: await window.kavroNative.invoke("press_key", { key }) };
    } catch (reason) {
      results[key] = { refusal: String(reason) };
    }
  }
  socket.send(JSON.stringify({ type: "intent", name: "results", args: results }));
});
)JS";

TEST_F(WindowTest, AKeyTestFromThePageReachesTheFocusedProgram) {
  // The injector and the recorder are captured by reference in the hooks, so they are declared
  // here and outlive the window's run.
  keyboard::X11KeyInjector injector(environment->display->name());
  // Left empty at first: building the recorder takes the input focus, which must not happen before
  // the window is up.
  std::optional<testing::KeyRecorder> recorder;
  ProbeHooks hooks;
  hooks.commands = [&](CommandDispatcher& dispatcher) {
    addKeyboardCommands(dispatcher, injector);
  };
  // Only once the window shows its page: the recorder then takes the input focus from it.
  hooks.onReady = [&] {
    recorder.emplace(environment->display->name());
    // The page presses keys only after "go". If the recorder is not ready, the null answer is not
    // sent, the page stays idle and the run ends at the helper's deadline.
    return recorder->ready() ? Json{{"type", "go"}} : Json();
  };
  const Json results = resultsOfPage(
      {{"/index.html",
        "<!doctype html><body><script type=\"module\" src=\"/keys.js\"></script></body>"},
       {"/keys.js", std::string(kKeyTestScript)}},
      hooks);
  ASSERT_TRUE(results.is_object()) << "the page never reported";
  // The reply only says that the keys were sent; the recorder's list below shows that they
  // arrived.
  EXPECT_EQ(results["Ctrl+Shift+S"], (Json{{"value", "Pressed Ctrl+Shift+S."}}));
  // A key text the bridge refuses presses nothing and comes back as the refusal's text.
  EXPECT_EQ(results["Ctrl+/"], (Json{{"refusal", "Unsupported keyboard key: /"}}));
  ASSERT_TRUE(recorder.has_value());
  // Three keys give six events. The modifiers go down before the letter and come up after it in
  // reverse order, so the program sees S while both are held. The recorder names the key "s" even
  // with Shift down.
  EXPECT_EQ(recorder->take(6), (std::vector<std::string>{"+Control_L", "+Shift_L", "+s", "-s",
                                                         "-Shift_L", "-Control_L"}));
}

TEST_F(WindowTest, ContextMenuKeepsOnlyEditingActions) {
  // The menu items need GTK to be started, and this test opens no window that would do it. The
  // call does no harm if an earlier test already started it.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  using Actions = std::vector<WebKitContextMenuAction>;
  // This value marks a separator in the lists below; it never stands for an entry with an action.
  constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  struct Case {
    const char* where;
    Actions offered;
    Actions kept;
  };
  // A separator stays only between two kept entries. In the text field the one before Select All
  // remains, while the one before Inspect would end the menu and goes. For the selected link only
  // Copy is left, so both separators go. Copying a picture's address does not count as editing.
  const std::vector<Case> cases = {
      {"page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {}},
      {"text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"selected link text",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"picture",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
       {}},
  };
  for (const Case& c : cases) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : c.offered) {
      webkit_context_menu_append(
          menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                     : webkit_context_menu_item_new_from_stock_action(action));
    }
    // The result is true only if an entry is left; a menu that ends up empty must answer false.
    EXPECT_EQ(trimToEditingActions(menu), !c.kept.empty()) << c.where;
    Actions left;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
      auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
      // Separators are recognised by their own query, then written as the marker so that both
      // lists compare directly.
      left.push_back(webkit_context_menu_item_is_separator(entry) != FALSE
                         ? kSeparator
                         : webkit_context_menu_item_get_stock_action(entry));
    }
    EXPECT_EQ(left, c.kept) << c.where;
    // The menu took over the floating reference of each appended item, so releasing the menu is
    // enough.
    g_object_unref(menu);
  }
}

// Captures the root window, which is the whole virtual display and not just one program's window.
// GDK must be started first. A failed ASSERT in here leaves only this helper, and the calling test
// goes on.
void saveScreenshot(const fs::path& file) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                  gdk_window_get_height(root));
  ASSERT_NE(picture, nullptr);
  fs::create_directories(file.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr)) << file;
  // The picture is a new reference owned by the caller.
  g_object_unref(picture);
}

TEST_F(WindowTest, DesktopProgramOpensPaintsAndClosesWithTheWindow) {
  // gdk is needed for the screenshot; a no-op when the other test started it already.
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
  // The program runs once per stored locale, so both a right-to-left and a left-to-right window
  // are opened and saved as a picture.
  for (const char* locale : {"ar", "en"}) {
    // Process id and locale in the name keep test programs that run side by side out of each
    // other's data. What an earlier process with the same id left there is removed first.
    const fs::path dataDir =
        fs::temp_directory_path() /
        ("kavro-window-" + std::to_string(::getpid()) + "-" + std::string(locale));
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    // The locale is stored before the program starts. The handle is a temporary that goes at the
    // end of this statement, ahead of the program's own use of the folder.
    store::SqliteStore::open(dataDir / "storage.sqlite3")->set("seltavo-locale", locale);

    // A separate process has its own GTK, so the window can be opened twice here although one
    // process can start GTK only once.
    testing::ChildProcess program({KAVRO_DESKTOP_PROGRAM},
                                  {{"DISPLAY", environment->display->name()},
                                   {"KAVRO_DATA_DIR", dataDir.string()},
                                   {"KAVRO_STARTUP_TRACE", "1"},
                                   {"KAVRO_HEADLESS", "0"}});
    auto painted = program.waitForLine("first paint", 90s);
    // Checked before the window is looked up; on failure the program's own output is the message.
    ASSERT_TRUE(painted) << program.output();

    auto window = testing::findWindow(environment->display->name(), "KAVRO Desktop Runtime");
    ASSERT_TRUE(window) << "no window titled KAVRO Desktop Runtime";
    // The first two numbers are the size the window opens with, the other two the smallest size it
    // allows.
    EXPECT_EQ(window->width, 1180);
    EXPECT_EQ(window->height, 780);
    EXPECT_EQ(window->minWidth, 920);
    EXPECT_EQ(window->minHeight, 640);

    std::this_thread::sleep_for(1500ms);  // let web fonts and pictures arrive
    saveScreenshot(fs::path(KAVRO_TEST_ARTIFACTS) /
                   ("desktop-window-" + std::string(locale) + ".png"));

    // Asks the window to close instead of killing the process, so the exit status 0 below covers
    // the program's own shutdown.
    ASSERT_TRUE(testing::requestClose(environment->display->name(), window->id));
    EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
    // Comes after the wait for the exit, when the program no longer has its database open.
    fs::remove_all(dataDir);
  }
}

}  // namespace
}  // namespace kavro::host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests read this pointer, so it is set before they run. GoogleTest takes ownership with the
  // registration and deletes the object, so main must not.
  kavro::host::environment = new kavro::host::DisplayEnvironment;
  ::testing::AddGlobalTestEnvironment(kavro::host::environment);
  return RUN_ALL_TESTS();
}
