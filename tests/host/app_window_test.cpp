// kavro-desktop with its window in Debian's chromium (app mode), under a private Xvfb display:
// the window opens with the app's title and no browser chrome, sounds play without a gesture, the
// native bridge presses keys for that window only (a tab opened with the printed link is refused),
// closing the window ends the program with the store intact, a second start brings the first
// window forward, and a browser that cannot be had still leaves the printed link as the way in.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "core/common/json.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/host/display_session.hpp"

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
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kTitle = "KAVRO Desktop Runtime";

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (auto started = testing::VirtualDisplay::start(whyNot)) display.emplace(std::move(*started));
    if (display) ::setenv("DISPLAY", display->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override { display.reset(); }

  std::optional<testing::VirtualDisplay> display;
  std::string whyNot;
};

DisplayEnvironment* environment = nullptr;

// One WebSocket with a time limit on every read; text frames only.
class Socket {
 public:
  Socket() : ws_(context_) {}
  bool open(std::uint16_t port, const std::string& path, const std::string& origin = {}) {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
    if (ec) return false;
    if (!origin.empty()) {
      ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
        request.set(http::field::origin, origin);
      }));
    }
    ws_.read_message_max(64 << 20);
    ws_.handshake("127.0.0.1:" + std::to_string(port), path, ec);
    return !ec;
  }
  void send(const Json& message) {
    beast::error_code ignored;
    ws_.text(true);
    ws_.write(net::buffer(message.dump()), ignored);
  }
  // The next frame as JSON, or nullopt when none comes in time.
  std::optional<Json> read(std::chrono::milliseconds limit) {
    beast::flat_buffer buffer;
    std::optional<beast::error_code> result;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
    context_.restart();
    context_.run_for(limit);
    if (!result) {
      beast::get_lowest_layer(ws_).cancel();
      context_.restart();
      context_.run_for(1s);
      return std::nullopt;
    }
    if (*result) return std::nullopt;
    Json value = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    return value.is_discarded() ? std::nullopt : std::optional<Json>(std::move(value));
  }

 private:
  net::io_context context_;
  websocket::stream<beast::tcp_stream> ws_;
};

std::optional<std::string> httpGet(std::uint16_t port, const std::string& target,
                                   std::string* location = nullptr) {
  try {
    net::io_context context;
    beast::tcp_stream stream(context);
    stream.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    stream.expires_after(10s);
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    if (location != nullptr) *location = std::string(response[http::field::location]);
    return response.body();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The page of the app window, driven through the browser's DevTools protocol (the program passes
// --remote-debugging-port=0 on from KAVRO_BROWSER_ARGS; the port is in the profile folder).
class DevTools {
 public:
  bool attach(const fs::path& profile) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream file(profile / "DevToolsActivePort");
      int port = 0;
      if (file >> port && port > 0) {
        if (auto list = httpGet(static_cast<std::uint16_t>(port), "/json/list")) {
          const Json pages = Json::parse(*list, nullptr, false);
          for (const Json& page : pages.is_array() ? pages : Json::array()) {
            const std::string url = page.value("url", "");
            if (page.value("type", "") != "page" || !url.starts_with("http://127.0.0.1:")) continue;
            const std::string socket = page.value("webSocketDebuggerUrl", "");
            const std::string prefix = "ws://127.0.0.1:" + std::to_string(port);
            if (!socket.starts_with(prefix)) continue;
            return socket_.open(static_cast<std::uint16_t>(port), socket.substr(prefix.size()));
          }
        }
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  // The value of a script in the page (a promise is awaited); null when it threw.
  Json evaluate(const std::string& expression) {
    const int id = ++lastId_;
    socket_.send(Json{
        {"id", id},
        {"method", "Runtime.evaluate"},
        {"params", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}}});
    for (;;) {
      auto message = socket_.read(20s);
      if (!message) return nullptr;
      if (message->value("id", 0) != id) continue;  // events
      const Json result = message->value("result", Json::object());
      if (result.contains("exceptionDetails")) return nullptr;
      return result.value("result", Json::object()).value("value", Json());
    }
  }

 private:
  Socket socket_;
  int lastId_ = 0;
};

void saveScreenshot(const fs::path& file) {
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                  gdk_window_get_height(root));
  ASSERT_NE(picture, nullptr);
  fs::create_directories(file.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr)) << file;
  g_object_unref(picture);
}

class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!environment->display) GTEST_SKIP() << environment->whyNot;
    if (!fs::exists(kChromium)) GTEST_SKIP() << kChromium << " is not installed";
    dataDir_ = fs::temp_directory_path() /
               ("kavro-app-window-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dataDir_);
    fs::create_directories(dataDir_);
    store::SqliteStore::open(dataDir_ / "storage.sqlite3")->set("seltavo-locale", "en");
  }
  void TearDown() override {
    if (!dataDir_.empty()) fs::remove_all(dataDir_);
  }

  std::unique_ptr<testing::ChildProcess> startProgram(const std::string& browser = kChromium) {
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{KAVRO_DESKTOP_PROGRAM},
        std::map<std::string, std::string>{{"DISPLAY", environment->display->name()},
                                           {"KAVRO_DATA_DIR", dataDir_.string()},
                                           {"KAVRO_WINDOW", "app"},
                                           {"KAVRO_BROWSER", browser},
                                           {"KAVRO_BROWSER_ARGS", "--remote-debugging-port=0"},
                                           {"KAVRO_STARTUP_TRACE", "1"},
                                           {"KAVRO_HEADLESS", "0"}},
        true);
  }

  // A control channel of the interface with the secret a one-time link handed over.
  static std::unique_ptr<Socket> tabChannel(const std::string& link) {
    static const std::regex kLink(R"(http://127\.0\.0\.1:(\d+)(/session\?code=[0-9a-f]+))");
    std::smatch match;
    if (!std::regex_search(link, match, kLink)) return nullptr;
    const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
    std::string location;
    if (!httpGet(port, match[2], &location)) return nullptr;
    static const std::regex kSecret(R"(^/#session=([0-9a-f]+)$)");
    std::smatch secret;
    if (!std::regex_match(location, secret, kSecret)) return nullptr;
    auto socket = std::make_unique<Socket>();
    if (!socket->open(port, "/control", "http://127.0.0.1:" + std::string(match[1])))
      return nullptr;
    socket->send(Json{{"type", "auth"}, {"secret", secret[1]}});
    return socket;
  }

  fs::path dataDir_;
};

// Sends intents over a second control channel of the window's page, with the secret and the
// capability its own link handed over (the page keeps both in its tab's storage).
std::string windowIntents(const Json& intents) {
  return "new Promise((done) => {"
         "  const socket = new WebSocket(`ws://${location.host}/control`);"
         "  socket.onopen = () => {"
         "    socket.send(JSON.stringify({type: 'auth', secret: "
         "sessionStorage.getItem('kavro.session'),"
         "                                window: sessionStorage.getItem('kavro.window')}));"
         "    for (const intent of " +
         intents.dump() +
         ") socket.send(JSON.stringify({type: 'intent', name: intent[0], args: intent[1]}));"
         "    setTimeout(() => { socket.close(); done('sent'); }, 500);"
         "  };"
         "  socket.onerror = () => done('failed');"
         "})";
}

TEST_F(AppWindowTest, TheWindowHoldsTheBridgeATabDoesNotAndClosingEndsTheProgram) {
  auto program = startProgram();
  const auto linkLine = program->waitForLine("without the native commands): ", 60s);
  ASSERT_TRUE(linkLine) << program->output();
  ASSERT_TRUE(program->waitForLine("window connected", 90s)) << program->output();

  auto window = testing::findWindow(environment->display->name(), kTitle);
  ASSERT_TRUE(window) << "no window titled " << kTitle;
  EXPECT_GE(window->width, 920);
  EXPECT_GE(window->height, 640);

  DevTools page;
  ASSERT_TRUE(page.attach(dataDir_ / "browser"));
  EXPECT_EQ(page.evaluate("document.title"), kTitle);
  // An app window: above the page only a title bar, no tabs, address bar or toolbar (those take
  // 80 pixels and more).
  const Json chrome = page.evaluate("outerHeight - innerHeight");
  ASSERT_TRUE(chrome.is_number()) << chrome;
  EXPECT_LT(chrome.get<int>(), 60);
  // Live-event sounds start without a click.
  EXPECT_EQ(page.evaluate("new AudioContext().state"), "running");
  EXPECT_EQ(page.evaluate("navigator.userActivation.hasBeenActive"), false);

  std::this_thread::sleep_for(1500ms);  // web fonts and pictures
  saveScreenshot(fs::path(KAVRO_TEST_ARTIFACTS) / "app-window.png");

  // A tab opened with the printed link: its key test is refused, nothing is pressed.
  testing::KeyRecorder recorder(environment->display->name());
  ASSERT_TRUE(recorder.ready());
  auto tab = tabChannel(*linkLine);
  ASSERT_TRUE(tab);
  tab->send(Json{{"type", "intent"}, {"name", "navigate"}, {"args", {{"page", "local-engine"}}}});
  tab->send(Json{{"type", "intent"}, {"name", "engine.keyTest"}, {"args", Json::object()}});
  bool refused = false;
  for (int i = 0; i < 50 && !refused; ++i) {
    auto message = tab->read(5s);
    if (!message) break;
    refused = message->dump().find("This browser tab has no native commands") != std::string::npos;
  }
  EXPECT_TRUE(refused) << "the tab never heard the refusal";

  // The window's key test reaches the focused program, in order.
  EXPECT_EQ(page.evaluate(windowIntents(
                Json::array({Json::array({"navigate", {{"page", "local-engine"}}}),
                             Json::array({"engine.keyboardKey", {{"value", "Ctrl+Shift+K"}}}),
                             Json::array({"engine.keyTest", Json::object()})}))),
            "sent");
  EXPECT_EQ(recorder.take(6), (std::vector<std::string>{"+Control_L", "+Shift_L", "+k", "-k",
                                                        "-Shift_L", "-Control_L"}))
      << "only the window's test presses keys";

  // Closing the window ends the program cleanly, and what it stored is there.
  tab.reset();
  window = testing::findWindow(environment->display->name(), kTitle);
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::requestClose(environment->display->name(), window->id));
  EXPECT_EQ(program->waitForExit(30s), 0) << program->output();
  EXPECT_EQ(
      store::SqliteStore::open(dataDir_ / "storage.sqlite3")->get(store::keys::kKeyboardTestKey),
      "Ctrl+Shift+K");
}

TEST_F(AppWindowTest, ASecondStartBringsTheRunningWindowForward) {
  auto first = startProgram();
  ASSERT_TRUE(first->waitForLine("window connected", 90s)) << first->output();
  auto second = startProgram();
  EXPECT_EQ(second->waitForExit(30s), 0) << second->output();
  EXPECT_NE(second->output().find("already running on this data folder"), std::string::npos)
      << second->output();
  EXPECT_TRUE(first->waitForLine("bringing it forward", 10s)) << first->output();
  EXPECT_EQ(testing::findWindow(environment->display->name(), kTitle).has_value(), true);
  first->signal(SIGTERM);
  EXPECT_EQ(first->waitForExit(30s), 0) << first->output();
}

// A browser that cannot be had leaves the program running with the printed link as its way in,
// and says why.
TEST_F(AppWindowTest, WithoutAUsableBrowserTheLinkIsTheWayIn) {
  const fs::path scripts = dataDir_ / "browsers";
  fs::create_directories(scripts);
  auto script = [&](const std::string& name, const std::string& body) {
    const fs::path file = scripts / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  };
  struct Case {
    std::string browser;
    std::string said;
    bool blockProfile = false;
  };
  const Case cases[] = {
      {script("crashes", "exit 3"), "the app window's browser ended again (exit status 3)"},
      {script("old", "echo 'Chromium 80.0.3987.0'; exit 0"), "is version 80, older than 90"},
      {kChromium, "profile folder", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(dataDir_ / "browser");
    if (c.blockProfile) std::ofstream(dataDir_ / "browser") << "a file where the folder goes";
    auto program = startProgram(c.browser);
    EXPECT_TRUE(program->waitForLine(c.said, 60s)) << c.browser << "\n" << program->output();
    EXPECT_TRUE(program->waitForLine("/session?code=", 10s)) << c.browser << "\n"
                                                             << program->output();
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(30s), 0) << c.browser << "\n" << program->output();
    fs::remove_all(dataDir_ / "browser");
  }
}

}  // namespace
}  // namespace kavro::host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kavro::host::environment = new kavro::host::DisplayEnvironment;
  ::testing::AddGlobalTestEnvironment(kavro::host::environment);
  return RUN_ALL_TESTS();
}
