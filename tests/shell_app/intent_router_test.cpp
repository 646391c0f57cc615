// The one way from a view's intent to a feature: arguments are checked before any handler runs,
// and whatever is refused becomes one warning text.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/shell/app/intent_router.hpp"

namespace kavro::shell::app {
namespace {

// Each handler writes a line to calls_, so a test can tell a message that reached its handler from
// one refused on the way. The three intents differ in argument types, in required and optional
// arguments, and in what the handler reports back.
class IntentRouterTest : public ::testing::Test {
 protected:
  IntentRouterTest() {
    // An argument given by name alone is required text: leaving "page" out or sending 12 is
    // refused in the cases below.
    router_.add("page.open", {{"page"}}, [this](const IntentArgs& args) {
      calls_.push_back("page.open " + args.text("page"));
      return IntentResult::done();
    });
    // The third member says whether the argument is required and the fourth lists the values it
    // accepts. So field takes "name" or "coins", value must be present, and note may be left out.
    router_.add("field.set",
                {{"field", ArgType::kText, true, {"name", "coins"}},
                 {"value", ArgType::kTextOrNumber},
                 {"note", ArgType::kText, false}},
                [this](const IntentArgs& args) {
                  calls_.push_back("field.set " + args.text("field"));
                  return IntentResult::done();
                });
    // This handler returns unchanged(), which lets a test tell an intent that was handled from one
    // that also changed something.
    router_.add("flag.set", {{"on", ArgType::kBool}}, [this](const IntentArgs& args) {
      calls_.push_back(args.flag("on") ? "on" : "off");
      return IntentResult::unchanged();
    });
  }

  // The number 7 stands in the sender's place; no handler here looks at it.
  IntentRouter::Outcome send(const Json& message) { return router_.dispatch(7, message); }
  static Json intent(std::string_view name, Json args) {
    return Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}};
  }

  IntentRouter router_;
  std::vector<std::string> calls_;
};

// The cases follow a message from the outside in: its name, the shape of args, then each declared
// argument. The whole warning text is compared, so a reworded message fails here too.
TEST_F(IntentRouterTest, BadIntentsGiveOneWarningAndNeverReachAHandler) {
  struct Case {
    const char* what;
    Json message;
    const char* warning;
  };
  // For example, field "colour" is text and passes the type check, but is not in the list {"name",
  // "coins"}, so it is refused for its value and not for its type.
  const Case cases[] = {
      {"no name", Json{{"type", "intent"}}, "Ignored an intent without a name."},
      {"name not text", Json{{"type", "intent"}, {"name", 3}}, "Ignored an intent without a name."},
      {"unknown name", intent("self.destruct", Json::object()),
       "Ignored unknown intent self.destruct."},
      {"arguments not an object", intent("page.open", "obs"),
       "Ignored intent page.open: its arguments are not an object."},
      {"missing argument", intent("page.open", Json::object()),
       "Ignored intent page.open: argument 'page' is missing."},
      {"null for a required argument", intent("page.open", {{"page", nullptr}}),
       "Ignored intent page.open: argument 'page' is missing."},
      {"wrong type", intent("page.open", {{"page", 12}}),
       "Ignored intent page.open: argument 'page' must be text."},
      {"extra nesting", intent("page.open", {{"page", {{"id", "obs"}}}}),
       "Ignored intent page.open: argument 'page' must be text."},
      {"nested list", intent("field.set", {{"field", "name"}, {"value", Json::array({"x"})}}),
       "Ignored intent field.set: argument 'value' must be text or a number."},
      {"value outside the list", intent("field.set", {{"field", "colour"}, {"value", "x"}}),
       "Ignored intent field.set: argument 'field' has an unknown value."},
      {"optional of the wrong type",
       intent("field.set", {{"field", "name"}, {"value", 1}, {"note", 2}}),
       "Ignored intent field.set: argument 'note' must be text."},
      {"bool as text", intent("flag.set", {{"on", "true"}}),
       "Ignored intent flag.set: argument 'on' must be true or false."},
  };
  for (const Case& c : cases) {
    IntentRouter::Outcome outcome = send(c.message);
    EXPECT_FALSE(outcome.handled) << c.what;
    EXPECT_FALSE(outcome.changed) << c.what;
    EXPECT_EQ(outcome.warning, c.warning) << c.what;
  }
  // Checked once after all cases: a single handler run in any of them would have left an entry.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(IntentRouterTest, GoodIntentsReachTheirHandlerOnce) {
  // The undeclared argument "extra" does not get the intent refused.
  IntentRouter::Outcome opened = send(intent("page.open", {{"page", "obs"}, {"extra", 1}}));
  EXPECT_TRUE(opened.handled);
  EXPECT_TRUE(opened.changed);
  EXPECT_EQ(opened.warning, "");
  // Absent args read as no arguments; optional ones may be null.
  send(intent("field.set", {{"field", "coins"}, {"value", 5}, {"note", nullptr}}));
  IntentRouter::Outcome flag =
      send(Json{{"type", "intent"}, {"name", "flag.set"}, {"args", {{"on", true}}}});
  EXPECT_FALSE(flag.changed);
  // The outcome of field.set is not kept above, so its entry here is what shows that the null note
  // was accepted. The exact list also rules out a handler running twice.
  EXPECT_EQ(calls_, (std::vector<std::string>{"page.open obs", "field.set coins", "on"}));
}

TEST_F(IntentRouterTest, RefusalsAndFailuresOfAHandlerAreWarnings) {
  // A refusal comes from inside the handler, so the outcome counts as handled but not changed. The
  // router puts the intent's name before the reason and a full stop after it.
  router_.add("scene.use", {{"scene"}},
              [](const IntentArgs&) { return IntentResult::refuse("the scene is not listed"); });
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  router_.add("boom", {},
              [](const IntentArgs&) -> IntentResult { throw std::runtime_error("disk full"); });
  IntentRouter::Outcome refused = send(intent("scene.use", {{"scene", "Gaming"}}));
  EXPECT_TRUE(refused.handled);
  EXPECT_FALSE(refused.changed);
  EXPECT_EQ(refused.warning, "Ignored intent scene.use: the scene is not listed.");
  // The message has no args at all, which is fine for an intent that declares none. The exception
  // ends in the warning and does not leave dispatch.
  IntentRouter::Outcome failed = send(Json{{"type", "intent"}, {"name", "boom"}});
  EXPECT_TRUE(failed.handled);
  EXPECT_EQ(failed.warning, "Intent boom failed: disk full");
}

TEST_F(IntentRouterTest, AnIntentHasOneOwner) {
  // The name alone decides: the second registration throws although its argument list differs from
  // the first.
  EXPECT_THROW(router_.add("page.open", {}, [](const IntentArgs&) { return IntentResult::done(); }),
               std::logic_error);
  EXPECT_TRUE(router_.knows("page.open"));
  EXPECT_FALSE(router_.knows("page.close"));
}

}  // namespace
}  // namespace kavro::shell::app
