// A run whose window is a browser the host opened: the native commands act for that window only,
// while a browser tab opened with a printed link takes the branches without the bridge.
#include <gtest/gtest.h>

#include <memory>

#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/shell/app/application.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

constexpr server::ClientId kWindow = 1;
constexpr server::ClientId kTab = 2;

// Runs one application with two connected clients, of which only kWindow is listed as a window.
// Tests send intents through intent() and then compare the host commands with the messages sent to
// the client.
class WindowBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before start, because the tests compare English message text.
    store_.set(store::keys::kLocale, "en");
    sender_.windowOnly = true;
    sender_.windowClients = {kWindow};
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, &bridge_,
                                         "http://127.0.0.1:47800/?overlay=1");
    app_->attachService({&http_, &secrets_});
    app_->start();
    app_->onClientConnected(kWindow);
    app_->onClientConnected(kTab);
    bridge_.calls.clear();  // runtime_info at start
  }
  void intent(server::ClientId client, std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(client,
                          Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    // Time is manual, so work scheduled within one view interval runs only when the clock is
    // moved.
    scheduler_.advance(kViewIntervalMs);
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& [name, args] : bridge_.calls) names.push_back(name);
    return names;
  }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::FakeBridge bridge_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  // Declared last so that it is destroyed first: the application is built on references to the
  // members above and must not outlive them.
  std::unique_ptr<Application> app_;
};

TEST_F(WindowBridgeTest, AKeyTestFromATabIsRefusedAndPressesNothing) {
  intent(kTab, "navigate", Json{{"page", "local-engine"}});
  intent(kTab, "engine.keyTest");
  // Gives a delayed key press time to fall due, so the empty command list means it was refused and
  // not merely still waiting.
  scheduler_.advance(5000);
  EXPECT_EQ(app_->statusMessage(),
            "This browser tab has no native commands; they belong to the app window.");
  EXPECT_TRUE(commands().empty());
  const Json logs = logs_.readLogs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.front()["message"], std::string(kNoBridgeInThisView));

  // The same intent from the window is the counter-check: it shows that the client, not the setup,
  // caused the refusal.
  intent(kWindow, "engine.keyTest");
  scheduler_.advance(5000);
  EXPECT_EQ(commands(), std::vector<std::string>{"press_key"});
  EXPECT_EQ(bridge_.calls.front().second["key"], "F13");
}

TEST_F(WindowBridgeTest, ATabOpensLinksAndChoosesFilesItselfWhileTheWindowUsesTheHost) {
  intent(kTab, "openExternal", Json{{"url", "https://example.com/help"}});
  intent(kTab, "sync.importSettings");
  EXPECT_TRUE(commands().empty());
  std::vector<std::string> effects;
  // Only effects addressed to the tab are collected; each one stands in for a host command the tab
  // cannot use.
  for (const Json& effect : sender_.of("effect", kTab))
    effects.push_back(effect.value("effect", ""));
  EXPECT_EQ(effects, (std::vector<std::string>{"window.open", "file.choose"}));

  intent(kWindow, "openExternal", Json{{"url", "https://example.com/help"}});
  intent(kWindow, "sync.importSettings");
  // The same two intents now reach the bridge, in the order they were sent.
  EXPECT_EQ(commands(), (std::vector<std::string>{"open_external_url", "open_settings_backup"}));
}

}  // namespace
}  // namespace kavro::shell::app
