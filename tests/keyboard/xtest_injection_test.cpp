// The real XTest backend against a private Xvfb display: a small X client owns the focused
// window and records the key events that arrive, as keysym names in order.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's None and Bool macros would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commands/keyboard_commands.hpp"
#include "host/keyboard/x11_key_injector.hpp"
#include "tests/host/display_session.hpp"
#include "tests/host/key_recorder.hpp"

namespace kavro::host::keyboard {
namespace {

using testing::KeyRecorder;
using testing::VirtualDisplay;

class XTestInjectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string whyNot;
    if (auto started = VirtualDisplay::start(whyNot)) {
      display_ = std::make_unique<VirtualDisplay>(std::move(*started));
    } else {
      whyNot_ = whyNot;
    }
  }
  static void TearDownTestSuite() { display_.reset(); }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X server for the injection test: " << whyNot_;
    recorder_.emplace(display_->name());
    ASSERT_TRUE(recorder_->ready());
  }

  static std::string pressed(X11KeyInjector& injector, std::string_view key) {
    const runtime::NativeReply reply = pressKey(key, injector);
    return reply.ok ? reply.value.get<std::string>() : "refused: " + reply.refusal;
  }

  static std::unique_ptr<VirtualDisplay> display_;
  static std::string whyNot_;
  std::optional<KeyRecorder> recorder_;
};

std::unique_ptr<VirtualDisplay> XTestInjectionTest::display_;
std::string XTestInjectionTest::whyNot_;

TEST_F(XTestInjectionTest, CombinationsArriveInTheWrittenOrder) {
  X11KeyInjector injector(display_->name());
  EXPECT_EQ(pressed(injector, "Ctrl+Shift+S"), "Pressed Ctrl+Shift+S.");
  EXPECT_EQ(recorder_->take(6), (std::vector<std::string>{"+Control_L", "+Shift_L", "+s", "-s",
                                                          "-Shift_L", "-Control_L"}));
  EXPECT_EQ(pressed(injector, "A+Ctrl"), "Pressed A+Ctrl.");
  EXPECT_EQ(recorder_->take(4), (std::vector<std::string>{"+a", "+Control_L", "-Control_L", "-a"}));
}

// F13 has no keycode on a default PC keyboard map: the injector binds a spare keycode for as
// long as it lives and gives it back when it closes.
TEST_F(XTestInjectionTest, KeysOutsideTheKeyboardMapBorrowASpareKeycode) {
  auto keycodeOfF13 = [&] {
    Display* probe = XOpenDisplay(display_->name().c_str());
    const int keycode = XKeysymToKeycode(probe, XK_F13);
    XCloseDisplay(probe);
    return keycode;
  };
  const KeyCode before = keycodeOfF13();
  {
    X11KeyInjector injector(display_->name());
    EXPECT_EQ(pressed(injector, "F13"), "Pressed F13.");
    EXPECT_EQ(pressed(injector, "Shift+F13"), "Pressed Shift+F13.");
    EXPECT_EQ(recorder_->take(6),
              (std::vector<std::string>{"+F13", "-F13", "+Shift_L", "+F13", "-F13", "-Shift_L"}));
    EXPECT_NE(keycodeOfF13(), 0);
  }
  EXPECT_EQ(keycodeOfF13(), before);
}

// Each supported code types the key it names: every code pressed and released once, in one batch.
TEST_F(XTestInjectionTest, EverySupportedKeyArrivesAsItsKeysym) {
  std::vector<KeyRecord> records;
  std::vector<std::string> expected;
  for (std::uint16_t code : supportedVirtualKeys()) {
    const unsigned long keysym = keysymForVirtualKey(code);
    ASSERT_NE(keysym, 0u) << "virtual-key code " << code;
    records.push_back({code, false});
    records.push_back({code, true});
    expected.push_back(std::string("+") + XKeysymToString(keysym));
    expected.push_back(std::string("-") + XKeysymToString(keysym));
  }
  X11KeyInjector injector(display_->name());
  ASSERT_TRUE(injector.inject(records)) << injector.lastFailure();
  EXPECT_EQ(recorder_->take(expected.size()), expected);
}

// A batch with a key that cannot be typed sends none of its keys, not even those before it.
TEST_F(XTestInjectionTest, ABatchThatCannotBeTypedSendsNothing) {
  X11KeyInjector injector(display_->name());
  const std::vector<KeyRecord> withNumpad = {
      {'A', false}, {0x60, false}, {0x60, true}, {'A', true}};
  EXPECT_FALSE(injector.inject(withNumpad));
  EXPECT_FALSE(injector.lastFailure().empty());
  // The next key is the first thing the window sees.
  EXPECT_EQ(pressed(injector, "Z"), "Pressed Z.");
  EXPECT_EQ(recorder_->take(2), (std::vector<std::string>{"+z", "-z"}));
}

TEST(XTestInjectionWithoutDisplayTest, NoDisplayIsTheInputRefusal) {
  X11KeyInjector injector(":65001");
  const runtime::NativeReply reply = pressKey("F13", injector);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.refusal, "Windows did not accept the keyboard input.");
  EXPECT_NE(injector.lastFailure().find(":65001"), std::string::npos) << injector.lastFailure();
}

}  // namespace
}  // namespace kavro::host::keyboard
