/*
 * Runs the press_key command through a real dispatcher and checks its reply together with the key
 * records it hands on. The fixture registers the commands against a recording injector, so no real
 * key is pressed. Each test sends JSON arguments, then compares the stored batches, which shows
 * whether anything was sent and in how many calls.
 */
#include "host/commands/keyboard_commands.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kavro::host {
namespace {

using keyboard::KeyRecord;

class RecordingInjector final : public keyboard::KeyInjector {
 public:
  bool inject(std::span<const KeyRecord> records) override {
    // Copied, because a span owns nothing and the test reads the records after the call has
    // returned.
    batches.emplace_back(records.begin(), records.end());
    return accepts;
  }
  std::vector<std::vector<KeyRecord>> batches;
  bool accepts = true;
};

class PressKeyTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, and the injector, declared first, outlives the
  // dispatcher.
  PressKeyTest() { addKeyboardCommands(dispatcher, injector); }

  std::string call(const Json& args) {
    const runtime::NativeReply reply = dispatcher.dispatch("press_key", args);
    return reply.ok ? reply.value.dump() : "refused: " + reply.refusal;
  }

  RecordingInjector injector;
  CommandDispatcher dispatcher;
};

TEST_F(PressKeyTest, SendsOneBatchAndRepeatsTheArgumentAsReceived) {
  EXPECT_EQ(call(Json{{"key", "Ctrl+Shift+S"}}), R"("Pressed Ctrl+Shift+S.")");
  EXPECT_EQ(call(Json{{"key", " ctrl + shift + s "}}), R"("Pressed  ctrl + shift + s .")");
  ASSERT_EQ(injector.batches.size(), 2u);
  // Three keys, each with a press and a release record: 3 x 2 = 6.
  EXPECT_EQ(injector.batches[0].size(), 6u);
  EXPECT_EQ(injector.batches[0], injector.batches[1]);
}

TEST_F(PressKeyTest, RefusedTextsPressNothing) {
  EXPECT_EQ(call(Json{{"key", " + "}}), "refused: Keyboard key is empty.");
  EXPECT_EQ(call(Json{{"key", "Ctrl+Foo"}}), "refused: Unsupported keyboard key: Foo");
  EXPECT_EQ(call(Json{{"key", "Page\tUp"}}), "refused: Unsupported keyboard key: Page\tUp");
  // Argument errors are the dispatcher's, before the command runs.
  EXPECT_TRUE(call(Json::object()).starts_with("refused: "));
  EXPECT_TRUE(call(Json{{"key", 13}}).starts_with("refused: "));
  EXPECT_TRUE(injector.batches.empty());
}

TEST_F(PressKeyTest, AnInputTheSystemDoesNotTakeIsRefusedOnce) {
  injector.accepts = false;
  EXPECT_EQ(call(Json{{"key", "F13"}}), "refused: Windows did not accept the keyboard input.");
  ASSERT_EQ(injector.batches.size(), 1u);  // no retry
  const std::vector<KeyRecord> f13 = {{0x7C, false}, {0x7C, true}};
  EXPECT_EQ(injector.batches[0], f13);
}

}  // namespace
}  // namespace kavro::host
