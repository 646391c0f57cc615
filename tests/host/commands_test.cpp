/*
 * Follows a native command call from the page to its reply. The dispatcher checks the name and
 * arguments, runs the command and turns an exception into a refusal; the queue decides when a
 * command that arrives during another may run; the bridge takes a call from the core thread to the
 * main thread and its reply back. A recording opener and a main thread driven by hand stand in for
 * the desktop, so the tests can see what ran, where and in which order. The last tests cover the
 * script put into the page, the link schemes and the app description.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/runtime/core_thread.hpp"
#include "host/build_info.hpp"
#include "host/command_dispatcher.hpp"
#include "host/commands/runtime_commands.hpp"
#include "host/description.hpp"
#include "host/host_bridge.hpp"
#include "host/page_script.hpp"

namespace kavro::host {
namespace {

// Notes each address it is asked to open and then returns the preset error. No error means
// success, and a failing open is recorded as well.
class RecordingOpener final : public UrlOpener {
 public:
  std::optional<std::string> open(const std::string& uri) override {
    opened.push_back(uri);
    return error;
  }
  std::vector<std::string> opened;
  std::optional<std::string> error;
};

// A fixed Windows build, so the expected replies do not depend on the system the tests run on.
constexpr BuildInfo kWindowsBuild{"KAVRO Desktop Runtime", "0.1.13", "windows", "x86_64", ""};

class RuntimeCommandsTest : public ::testing::Test {
 protected:
  // The members are declared further down but are already constructed when this body runs. The
  // commands work on this very opener, which is how the tests see the addresses they open.
  RuntimeCommandsTest() { addRuntimeCommands(dispatcher, kWindowsBuild, opener); }

  // The reply as the page sees it: the value's JSON text, or "refused: <text>".
  std::string call(std::string_view name, const Json& args) {
    runtime::NativeReply reply = dispatcher.dispatch(name, args);
    return reply.ok ? reply.value.dump() : "refused: " + reply.refusal;
  }

  // Declared before the dispatcher, so it is destroyed after it and outlives the commands that use
  // it.
  RecordingOpener opener;
  CommandDispatcher dispatcher;
};

TEST_F(RuntimeCommandsTest, RuntimeInfoIsTheThreeBuildTexts) {
  const std::string info = R"({"version":"0.1.13","platform":"windows","arch":"x86_64"})";
  // A command without parameters accepts an empty object, null and unknown members alike, with the
  // same reply.
  EXPECT_EQ(call("runtime_info", Json::object()), info);
  EXPECT_EQ(call("runtime_info", nullptr), info);
  EXPECT_EQ(call("runtime_info", Json{{"ignored", 1}}), info);
}

TEST_F(RuntimeCommandsTest, ThisBuildReportsItsOwnTarget) {
  // This text has to be changed together with the version of the build.
  EXPECT_EQ(buildInfo().version, "0.1.13");
#if defined(__linux__) && defined(__x86_64__)
  // Platform and architecture are compared only when compiled for this target; on others the
  // version check alone remains.
  EXPECT_EQ(buildInfo().platform, "linux");
  EXPECT_EQ(buildInfo().arch, "x86_64");
#endif
}

TEST_F(RuntimeCommandsTest, OpensTrimmedWebAddresses) {
  EXPECT_EQ(call("open_external_url", Json{{"url", "  https://example.com/a?b=1  "}}), "null");
  // Trimming covers Unicode white space too: C2 A0 is a no-break space and E3 80 80 an ideographic
  // space. Both go before the prefix is tested, otherwise the address would be refused.
  EXPECT_EQ(call("open_external_url", Json{{"url", "\xC2\xA0\xE3\x80\x80http://example.com\n"}}),
            "null");
  EXPECT_EQ(call("open_external_url", Json{{"url", "http://"}}), "null") << "the bare prefix";
  // The opener must receive the trimmed text, not the text the page sent.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.com/a?b=1",
                                                     "http://example.com", "http://"}));
}

TEST_F(RuntimeCommandsTest, RefusesEverythingButHttpAndHttps) {
  const std::string refused = "refused: Only http and https links can be opened externally.";
  // The refusal text is 51 characters long, counted without the prefix that the test helper adds.
  EXPECT_EQ(kOnlyWebLinks.size(), 51U);
  for (std::string_view url :
       {"HTTP://example.com", "Https://example.com", "ftp://example.com",
        "mailto:someone@example.com", "tel:+100", "http:/x", "httpx://a", "https:", "", "   ",
        "javascript:alert(1)", "file:///etc/passwd", " http ://x"}) {
    EXPECT_EQ(call("open_external_url", Json{{"url", url}}), refused) << url;
  }
  // A refusal must come before the opener is called, so nothing may have been recorded.
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(RuntimeCommandsTest, PassesTheOpenersOwnError) {
  // The text contains quotation marks outside ASCII, which must reach the page unchanged.
  opener.error = "Failed to find default application for content type ‘x-scheme-handler/https’";
  EXPECT_EQ(call("open_external_url", Json{{"url", "https://example.com"}}),
            "refused: " + *opener.error);
}

TEST_F(RuntimeCommandsTest, RefusesBadArgumentsBeforeTheCommandRuns) {
  // Absent and wrongly typed arguments get different texts. Null in place of the whole object
  // counts as no arguments, so url is missing, while a null url is present and is not a text.
  // Names are case-sensitive, so URL does not count as url.
  const std::string missing =
      "refused: Native command open_external_url is missing the argument url.";
  const std::string notText =
      "refused: Argument url of native command open_external_url must be a text.";
  EXPECT_EQ(call("open_external_url", Json::object()), missing);
  EXPECT_EQ(call("open_external_url", nullptr), missing);
  EXPECT_EQ(call("open_external_url", Json{{"URL", "https://x.test"}}), missing);
  for (const Json& value : {Json(nullptr), Json(5), Json(true), Json::array({"https://x.test"}),
                            Json{{"href", "https://x.test"}}}) {
    EXPECT_EQ(call("open_external_url", Json{{"url", value}}), notText) << value.dump();
  }
  // A bare text is not taken as the only argument; it is refused for not being an object.
  EXPECT_EQ(call("open_external_url", Json("https://x.test")),
            "refused: Native command open_external_url takes an object of arguments.");
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(RuntimeCommandsTest, RefusesUnknownNamesExactly) {
  // Names are neither trimmed nor matched without case, and the refusal repeats them as they came,
  // down to the trailing blank and the empty name.
  for (std::string_view name : {"Runtime_Info", "runtime_info ", "press_keys", ""}) {
    EXPECT_EQ(call(name, Json::object()), "refused: Unknown native command: " + std::string(name));
  }
}

TEST(CommandDispatcherTest, TheFirstFailingArgumentDecides) {
  CommandDispatcher dispatcher;
  int runs = 0;
  // The order of this list decides which argument is checked first. The command can use at()
  // without a test of its own, since it runs only when both are present and are texts.
  dispatcher.add("validate_local_asset", {"source", "kind"}, [&](const CommandArguments& args) {
    ++runs;
    return replyValue(args.at("source") + "/" + args.at("kind"));
  });
  auto refusal = [&](const Json& args) {
    return dispatcher.dispatch("validate_local_asset", args).refusal;
  };
  EXPECT_EQ(refusal(Json::object()),
            "Native command validate_local_asset is missing the argument source.");
  EXPECT_EQ(refusal(Json{{"source", "a.mp4"}}),
            "Native command validate_local_asset is missing the argument kind.");
  EXPECT_EQ(refusal(Json{{"source", 1}, {"kind", 2}}),
            "Argument source of native command validate_local_asset must be a text.");
  // The kind is given, but source comes first in the declared list and is the one reported.
  EXPECT_EQ(refusal(Json{{"kind", "video"}}),
            "Native command validate_local_asset is missing the argument source.");
  EXPECT_EQ(runs, 0);
  // The members are sent in reverse order with an unknown one added; arguments are found by name,
  // so neither matters.
  auto reply = dispatcher.dispatch("validate_local_asset",
                                   Json{{"kind", "video"}, {"source", "a.mp4"}, {"extra", 1}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, "a.mp4/video");
}

TEST(CommandDispatcherTest, AFailingCommandIsARefusalNotACrash) {
  CommandDispatcher dispatcher;
  // The return type is written out because the body only throws, and would otherwise be deduced as
  // void. The exception's own text becomes the refusal.
  dispatcher.add("save_diagnostics_bundle", {},
                 [](const CommandArguments&) -> runtime::NativeReply {
                   throw std::runtime_error("No space left on device");
                 });
  auto reply = dispatcher.dispatch("save_diagnostics_bundle", nullptr);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.refusal, "No space left on device");
}

// Commands can be submitted while another is still running, because a command may run an event
// loop of its own. The flag given to add settles whether such a newcomer runs at once or waits.
TEST(CommandQueueTest, ACommandArrivingDuringAnotherWaitsBehindItUnlessThatOneLetsIt) {
  struct Case {
    std::string what;
    // Passed to add for the outer command only: true lets other commands run while it is still
    // busy.
    bool meanwhile;
    std::vector<std::string> order;
  };
  // With false, the inner command is held back until the outer one has both ended and replied.
  // With true, it runs and replies inside the nested submit, before the outer command reaches its
  // end.
  const Case cases[] = {
      {"a dialog",
       false,
       {"outer starts", "outer ends", "outer replied", "inner runs", "inner replied"}},
      {"a download",
       true,
       {"outer starts", "inner runs", "inner replied", "outer ends", "outer replied"}},
  };
  for (const Case& c : cases) {
    CommandDispatcher dispatcher;
    CommandQueue queue(dispatcher);
    std::vector<std::string> order;
    dispatcher.add(
        "outer", {},
        [&](const CommandArguments&) {
          order.push_back("outer starts");
          // As if its own event loop delivered another call (a key press).
          queue.submit("inner", nullptr,
                       [&](runtime::NativeReply) { order.push_back("inner replied"); });
          order.push_back("outer ends");
          return replyValue(nullptr);
        },
        c.meanwhile);
    dispatcher.add("inner", {}, [&](const CommandArguments&) {
      order.push_back("inner runs");
      return replyValue(nullptr);
    });
    queue.submit("outer", nullptr, [&](runtime::NativeReply) { order.push_back("outer replied"); });
    // The order can be read at once because submit returns only after the outer command and the
    // one waiting behind it are done.
    EXPECT_EQ(order, c.order) << c.what;
  }
}

// The test thread plays the main thread: it runs what the bridge posts to it.
class ManualMainThread final : public MainThread {
 public:
  // Called from the core thread while the test thread may be taking tasks, hence the lock.
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Takes the whole list under the lock and runs it after release, so a task that posts again does
  // not block on the mutex. What it posts waits for the next call and is not counted in this one.
  std::size_t runAll() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

TEST(HostBridgeTest, RunsOnTheMainThreadAndRepliesOnTheCore) {
  runtime::CoreThread core;
  core.start();
  RecordingOpener opener;
  CommandDispatcher dispatcher;
  addRuntimeCommands(dispatcher, kWindowsBuild, opener);
  CommandQueue queue(dispatcher);
  ManualMainThread main;
  HostBridge bridge(core.scheduler(), main, queue);

  // Carries the reply from the core thread to the test thread, along with the answer to which
  // thread delivered it.
  std::promise<std::pair<std::string, bool>> replied;
  core.invoke([&] {
    bridge.invoke("runtime_info", Json::object(), [&](runtime::NativeReply reply) {
      replied.set_value({reply.value.dump(), core.onCoreThread()});
    });
  });
  // The block above has finished on the core by now, so exactly one task is waiting. The command
  // runs here, on the test thread.
  EXPECT_EQ(main.runAll(), 1U);
  // Waits until the core has delivered the reply.
  auto [value, onCore] = replied.get_future().get();
  EXPECT_EQ(value, R"({"version":"0.1.13","platform":"windows","arch":"x86_64"})");
  EXPECT_TRUE(onCore);

  // Once the window is gone nothing more runs.
  bool ran = false;
  core.invoke([&] {
    bridge.invoke("open_external_url", Json{{"url", "https://x.test"}},
                  [&](runtime::NativeReply) { ran = true; });
  });
  // The call has been posted but not run, so closing has to stop work already waiting and not just
  // later calls.
  bridge.close();
  main.runAll();
  // An empty task gives the core a turn to deliver a reply that was already posted, so ran is not
  // read too early.
  core.invoke([] {});
  EXPECT_FALSE(ran);
  EXPECT_TRUE(opener.opened.empty());
  // Stops the core while the objects its tasks refer to still exist.
  core.stop();
}

TEST(PageScriptTest, CarriesTheOriginsAndTheSecretAsJsonTexts) {
  const std::string script =
      pageScript({"http://127.0.0.1:5000", "http://localhost:5000"}, "ab\"c", "const post = 1;");
  EXPECT_NE(script.find(R"(["http://127.0.0.1:5000","http://localhost:5000"].includes()"),
            std::string::npos);
  // The quote inside the secret has to be escaped, or it would end the script's string early.
  EXPECT_NE(script.find(R"(const secret = "ab\"c";)"), std::string::npos);
  EXPECT_NE(script.find("const post = 1;"), std::string::npos);
  // The test for the top window must stand before the secret in the script. If that test were
  // absent, find would return npos, the largest value, and the comparison would fail as well.
  EXPECT_LT(script.find("window.top !== window"), script.find("const secret")) << script;
}

TEST(PageScriptTest, ExternalLinkSchemes) {
  // Here the scheme is matched without regard to case, and mailto and tel count too, unlike in
  // open_external_url, which refuses all of these but the first form.
  for (std::string_view uri : {"http://x", "HTTPS://x", "mailto:a@b", "tel:+1"}) {
    EXPECT_TRUE(isExternalLinkScheme(uri)) << uri;
  }
  // The plain word http has no colon and so is not a scheme.
  for (std::string_view uri : {"ftp://x", "file:///x", "javascript:void(0)", "about:blank", "http",
                               "data:text/html,x", ""}) {
    EXPECT_FALSE(isExternalLinkScheme(uri)) << uri;
  }
}

TEST(DescriptionTest, OneWindowAsDescribed) {
  // The bundle holds just an index page, which is enough for a description to be built.
  auto bundle =
      std::make_shared<const server::Bundle>(server::Bundle::fromOwned({{"/index.html", "", 0}}));
  AppDescription description = buildAppDescription(kWindowsBuild, bundle);
  EXPECT_EQ(description.window.title, "KAVRO Desktop Runtime");
  EXPECT_EQ(description.window.label, "main");
  EXPECT_EQ(description.window.width, 1180);
  EXPECT_EQ(description.window.height, 780);
  EXPECT_EQ(description.window.minWidth, 920);
  EXPECT_EQ(description.window.minHeight, 640);
  EXPECT_EQ(description.identity.packageName, "seltavo_desktop_runtime");
  // A bundle without any page must throw, so an app with nothing to show fails while it is being
  // described.
  EXPECT_THROW(buildAppDescription(kWindowsBuild, std::make_shared<const server::Bundle>()),
               std::runtime_error);
}

}  // namespace
}  // namespace kavro::host
