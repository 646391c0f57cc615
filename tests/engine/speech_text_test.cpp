/*
 * Turns comment and gift events into jobs and checks the exact text that would be spoken for them,
 * where an empty string means silence. Each table row pairs a change to the default TtsSettings
 * with an event and the expected text, and may bring its own rule. run() applies the change, lets
 * ActionEngine build the job and hands that job to speechTextFor. The first test follows the text
 * through message choice, comment type, mentions, emoji and blocked words; the second checks whose
 * events are spoken. Rows share no engine or settings, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine/action_engine.hpp"
#include "core/engine/speech_text.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::engine {
namespace {

// The rule used by rows that bring none. Its commentText does not limit the rows: run() passes
// rule and event straight to createJob, so a comment such as "/x" still yields a job. Its
// messageText differs from the plain comment, so a row shows which of the two was spoken.
Json commentTtsRule() {
  return Json{{"id", "local-tts"},
              {"name", "Comment TTS"},
              {"enabled", true},
              {"trigger", "specificComment"},
              {"commentText", ".say hello"},
              {"outputs", Json::array({"message", "tts"})},
              {"messageText", "{user} says {comment}"}};
}

// Fields in extra are written last and so replace the defaults: comment("hi", {{"username",
// "bob"}}) comes from bob, not sampleviewer. A field without a default, such as teamLevel, is
// simply added.
Json comment(std::string text, Json extra = Json::object()) {
  Json event = {{"id", "e1"},
                {"source", "comment"},
                {"kind", "comment"},
                {"username", "sampleviewer"},
                {"comment", std::move(text)}};
  for (const auto& [key, value] : extra.items()) event[key] = value;
  return event;
}

// Has no "comment" field on purpose, so the spoken text has to come from the job's message, and
// the comment type filter has nothing to test.
Json gift(Json extra = Json::object()) {
  Json event = {{"id", "e2"},         {"source", "alert"},
                {"kind", "gift"},     {"username", "sampleviewer"},
                {"giftName", "Rose"}, {"giftCoins", 1}};
  for (const auto& [key, value] : extra.items()) event[key] = value;
  return event;
}

// Filled by position, so the order of the fields matters to the tables below. An empty settings
// function keeps the default TtsSettings.
struct Case {
  std::string name;
  std::function<void(TtsSettings&)> settings;
  Json event;
  std::string expected;
  // Last, so that a row can leave it out and get the default rule.
  Json rule = commentTtsRule();
};

// Builds a new scheduler, engine and settings for each row, so nothing carries over. The scheduler
// is never advanced: the text is worked out from the job alone, without running it.
std::string run(const Case& c) {
  runtime::ManualScheduler scheduler;
  ActionEngine engine(scheduler);
  TtsSettings settings;
  // Calling an empty std::function would throw, and rows that keep the defaults pass {}.
  if (c.settings) c.settings(settings);
  ActionJobPtr job = engine.createJob(c.rule, c.event);
  return speechTextFor(*job, settings);
}

// Makes a settings function for one field from a pointer to member. Both arguments are captured by
// value, because the function is called long after set() has returned.
auto set(auto member, auto value) {
  return [member, value](TtsSettings& s) { s.*member = value; };
}

TEST(SpeechText, FollowsTheFilterSteps) {
  // The expected texts also fix the order of the steps. In "wow 🔥🔥 nice" the removed emoji leave
  // two spaces, which then collapse to one. "a 🔥 b" becomes "a b" the same way and only then
  // matches the blocked word "a b"; checked earlier, it would have been spoken.
  const std::vector<Case> cases = {
      // The settings' template wins over the rule's message; the command prefix is kept.
      {"default template", {}, comment(".say hello"), ".say hello"},
      {"cleared template uses the rule's message",
       set(&TtsSettings::messageTemplate, std::string()), comment(".say hello"),
       "sampleviewer says .say hello"},
      {"cleared template and message fall back to the comment",
       set(&TtsSettings::messageTemplate, std::string()), comment("hi there"), "hi there",
       Json{{"id", "r"}, {"trigger", "specificComment"}, {"messageText", ""}}},
      {"an event without comment speaks the job's message",
       {},
       gift(),
       "Thanks sampleviewer",
       Json{{"id", "r"}, {"trigger", "minCoins"}, {"messageText", "Thanks {user}"}}},
      {"disabled", set(&TtsSettings::enabled, false), comment("hello"), ""},

      // Comment types.
      {"custom exact", set(&TtsSettings::allowedCommentType, std::string("custom")),
       comment(".say hi"), ".say hi"},
      {"custom without boundary", set(&TtsSettings::allowedCommentType, std::string("custom")),
       comment(".sayhi"), ".sayhi"},
      {"custom after trimming the comment",
       set(&TtsSettings::allowedCommentType, std::string("custom")), comment("  .say hi"),
       ".say hi"},
      {"custom not at the start", set(&TtsSettings::allowedCommentType, std::string("custom")),
       comment("hi .say"), ""},
      {"custom is case-sensitive", set(&TtsSettings::allowedCommentType, std::string("custom")),
       comment(".SAY hi"), ""},
      {"custom lets other sources pass",
       set(&TtsSettings::allowedCommentType, std::string("custom")), gift(), "Thanks sampleviewer",
       Json{{"id", "r"}, {"trigger", "minCoins"}, {"messageText", "Thanks {user}"}}},
      {"blank custom command means .say",
       [](TtsSettings& s) {
         // set() changes one field only, and customCommand matters here just because the type is
         // "custom" as well.
         s.allowedCommentType = "custom";
         s.customCommand = "  ";
       },
       comment(".say x"), ".say x"},
      {"custom with another command",
       [](TtsSettings& s) {
         s.allowedCommentType = "custom";
         // The spaces around the command must be trimmed before the comparison, or "!tts hey"
         // would not start with it.
         s.customCommand = " !tts ";
       },
       comment("!tts hey"), "!tts hey"},
      {"dot passes", set(&TtsSettings::allowedCommentType, std::string("dot")), comment(".x"),
       ".x"},
      {"dot refuses", set(&TtsSettings::allowedCommentType, std::string("dot")), comment("/x"), ""},
      {"slash passes", set(&TtsSettings::allowedCommentType, std::string("slash")), comment("/x"),
       "/x"},
      {"slash refuses", set(&TtsSettings::allowedCommentType, std::string("slash")), comment("x/"),
       ""},

      // Mentions.
      {"mention removed", {}, comment("hello @bob how are you"), "hello how are you"},
      {"mention kept", set(&TtsSettings::readAtMentions, true), comment("hello @bob how are you"),
       "hello @bob how are you"},
      {"mention inside a word", {}, comment("mail a@b_1.c"), "mail a.c"},
      {"lone at sign stays", {}, comment("meet @ noon"), "meet @ noon"},
      {"only a mention is silence", {}, comment("@bob"), ""},
      {"single tab is kept, runs collapse", {}, comment("a\tb  c"), "a\tb c"},

      // Emoji.
      {"emoji removed", {}, comment("wow 🔥🔥 nice"), "wow nice"},
      {"emoji kept", set(&TtsSettings::readEmojis, true), comment("wow 🔥🔥 nice"), "wow 🔥🔥 nice"},
      {"only emoji is silence", {}, comment("🔥 🎉"), ""},
      {"joiners stay", {}, comment("dev 👩\u200d💻 here"), "dev \u200d here"},
      {"variation selectors stay", {}, comment("I ❤️ you"), "I \uFE0F you"},
      {"digits and Arabic text stay", {}, comment("مرحبا 123 ✨"), "مرحبا 123"},

      // Blocked words.
      {"blocked inside a word, any case", set(&TtsSettings::blockedWords, std::string("bad, spam")),
       comment("Spammer here"), ""},
      {"blocked on a later line", set(&TtsSettings::blockedWords, std::string("x\n  bad  \n")),
       comment("so BAD"), ""},
      {"blocked list of blanks blocks nothing",
       set(&TtsSettings::blockedWords, std::string(" ,\n")), comment("fine"), "fine"},
      {"blocked word checked after emoji removal",
       set(&TtsSettings::blockedWords, std::string("a b")), comment("a 🔥 b"), ""},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST(SpeechText, RoleFilter) {
  // Builds a settings function that picks the role and then applies further changes, such as a
  // lower teamMax. Name and changes are copied into the returned function, which outlives this
  // call.
  auto role = [](std::string name, std::function<void(TtsSettings&)> more = {}) {
    return [name, more](TtsSettings& s) {
      s.allowedRole = name;
      if (more) more(s);
    };
  };
  // Only the inner function is kept in the table, so it copies the list; the outer one may refer
  // to role because both live until the test ends.
  auto specific = [&](std::string list) {
    return role("specific", [list](TtsSettings& s) { s.specificUsers = list; });
  };
  // Several rows pin down a limit. With topCount 5, rank 4 passes under "top3", so the count
  // decides and not the role's name. A teamMin of 0 is read as 1, which keeps out teamLevel 0.
  // Rank 50 passes only through isTopFan. In user lists, case, surrounding spaces and leading at
  // signs are ignored on both sides, but an entry that is empty after that matches nobody, not
  // even a viewer with an empty name.
  const std::vector<Case> cases = {
      {"all", role("all"), comment("hi"), "hi"},
      {"followers need the flag", role("followers"), comment("hi"), ""},
      {"followers with the flag", role("followers"), comment("hi", {{"isFollower", true}}), "hi"},
      {"subscribers take super fans", role("subscribers"), comment("hi", {{"isSuperFan", true}}),
       "hi"},
      {"subscribers refuse others", role("subscribers"), comment("hi"), ""},
      {"moderators", role("moderators"), comment("hi", {{"isModerator", true}}), "hi"},
      {"moderators refuse", role("moderators"), comment("hi", {{"isModerator", false}}), ""},
      {"team without level", role("team"), comment("hi"), ""},
      {"team in range", role("team"), comment("hi", {{"teamLevel", "5"}}), "hi"},
      {"team above max", role("team", [](TtsSettings& s) { s.teamMax = 4; }),
       comment("hi", {{"teamLevel", 5}}), ""},
      {"team with unclamped 0 min reads as 1", role("team", [](TtsSettings& s) { s.teamMin = 0; }),
       comment("hi", {{"teamLevel", 0}}), ""},
      {"top rank within count", role("top3", [](TtsSettings& s) { s.topCount = 5; }),
       comment("hi", {{"supporterRank", 4}}), "hi"},
      {"top unranked", role("top3", [](TtsSettings& s) { s.topCount = 5; }), comment("hi"), ""},
      {"top fan flag", role("top3"), comment("hi", {{"isTopFan", true}, {"supporterRank", 50}}),
       "hi"},
      {"specific by user name", specific("@Bob, alice"), comment("hi", {{"username", "bob"}}),
       "hi"},
      {"specific by display name", specific("@Bob, alice"),
       comment("hi", {{"username", "x1"}, {"displayName", " Alice "}}), "hi"},
      {"specific with line breaks and @ on the viewer", specific("carol\r\n@dave"),
       comment("hi", {{"username", "@Dave"}}), "hi"},
      {"specific twice-prefixed entry", specific("@@bob"), comment("hi", {{"username", "bob"}}),
       "hi"},
      {"specific Unicode case", specific("ÉLODIE"), comment("hi", {{"username", "élodie"}}), "hi"},
      {"specific not listed", specific("@Bob, alice"), comment("hi", {{"username", "carol"}}), ""},
      {"specific empty list", specific(" , "), comment("hi"), ""},
      {"specific bare at sign names nobody", specific("@"), comment("hi", {{"username", ""}}), ""},
      {"role applies to gifts too", role("moderators"), gift(), "",
       Json{{"id", "r"}, {"trigger", "minCoins"}, {"messageText", "Thanks {user}"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
}

}  // namespace
}  // namespace kavro::engine
