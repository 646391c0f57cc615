/*
 * Checks how editor drafts become saved action rules, how a rule set is listed and tagged, and how
 * both behave inside a running application. The first tests call the free functions in `rules` on
 * plain JSON, so they need no clock, store or service. The later ones use a fixture that builds an
 * Application over an in-memory store, a hand-driven clock and fakes for sending and HTTP, then
 * acts as client 1. There an intent goes in, the clock moves one view interval, and the result is
 * read from the last view, the engine's config, the logs or the recorded requests. Nothing happens
 * by itself in between, so a test that calls the feature directly must advance the clock before it
 * reads a view.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/engine/records.hpp"
#include "core/i18n/localisation.hpp"
#include "core/records/documents.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/features/engine/engine_feature.hpp"
#include "core/shell/features/engine/rule_draft.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

using rules::RuleBuild;

// The static is built on the first call and lives until the program ends, so the returned
// reference stays valid in every test.
const i18n::Translator& english() {
  static const i18n::Translator translator(i18n::Locale::kEn);
  return translator;
}

// Fixes what a save would otherwise take from its surroundings: the new id, the active screen, the
// name for a blank one and the gift picture lookup. Without an argument the lookup is an empty
// std::function, so a draft saved this way finds no catalogue picture.
RuleBuild build(std::function<std::string(std::string_view)> gifts = {}) {
  RuleBuild b;
  b.id = "desktop-rule-1";
  b.activeScreen = 1;
  b.fallbackName = "Created locally";
  b.giftPicture = std::move(gifts);
  return b;
}

// `get<std::string>` throws on an element that is not text, so a stray number or null in a list
// fails the test instead of being converted.
std::vector<std::string> texts(const Json& list) {
  std::vector<std::string> out;
  for (const Json& value : list) out.push_back(value.get<std::string>());
  return out;
}

// --- the draft and the rule a save makes of it ---

TEST(RuleDraft, FollowDraftWithAnEmptyNameGetsTheNewDraftDefaultsAndNoThresholdTags) {
  // Only the trigger differs from a new draft, so the name, thresholds and outputs checked below
  // come from the defaults and from build().
  Json draft = rules::newRuleDraft(1);
  draft["trigger"] = "follow";
  Json rule = rules::ruleFromDraft(draft, build());
  EXPECT_EQ(rule["id"], "desktop-rule-1");
  EXPECT_EQ(rule["name"], "Created locally");
  EXPECT_EQ(rule["minCoins"], 100);
  EXPECT_EQ(rule["minLikes"], 1000);
  EXPECT_EQ(texts(rule["outputs"]), (std::vector<std::string>{"message"}));
  // The rule still holds 100 coins and 1000 likes, but its trigger is "follow", so neither
  // threshold may appear as a tag.
  EXPECT_EQ(rules::ruleTags(rule, english()), (std::vector<std::string>{"screen-1", "5s display"}));
}

TEST(RuleDraft, MediaFollowsThePathAndTheGiftPicture) {
  Json draft = rules::newRuleDraft(1);
  // The path alone must add "media" behind the default "message"; no output button is pressed
  // here.
  draft["mediaName"] = "C:\\clip.mp4";
  Json saved = rules::ruleFromDraft(draft, build());
  EXPECT_EQ(texts(saved["outputs"]), (std::vector<std::string>{"message", "media"}));

  // Cleared path: "media" goes even though it is pressed.
  Json again = rules::draftFromRule(saved, 1);
  // `again` starts from the saved rule, whose outputs already hold "media", so the save has to
  // remove an output as well as add one.
  again["mediaName"] = "";
  EXPECT_EQ(texts(rules::ruleFromDraft(again, build())["outputs"]),
            (std::vector<std::string>{"message"}));

  // A catalogue gift by its exact name brings its picture and media, unless the picture is off.
  auto rose = [](std::string_view name) { return name == "Rose" ? std::string("/r.webp") : ""; };
  // The lookup matches "Rose" exactly, so the blanks around the typed name must be trimmed before
  // it is asked. Of the outputs, "bogus" is dropped and the second "tts" is merged with the first,
  // and the picture then adds "media": tts, bogus, tts becomes tts, media.
  Json gift = rules::newRuleDraft(1);
  gift["giftName"] = "  Rose ";
  gift["outputs"] = Json::array({"tts", "bogus", "tts"});
  Json withPicture = rules::ruleFromDraft(gift, build(rose));
  EXPECT_EQ(withPicture["giftImageUrl"], "/r.webp");
  EXPECT_EQ(texts(withPicture["outputs"]), (std::vector<std::string>{"tts", "media"}));
  // The gift still has a picture in the catalogue; switching the picture off is enough to keep
  // "media" out.
  gift["showGiftImage"] = false;
  EXPECT_EQ(texts(rules::ruleFromDraft(gift, build(rose))["outputs"]),
            (std::vector<std::string>{"tts"}));
}

TEST(RuleDraft, SaveBoundsTypedNumbers) {
  // `typed` is what the editor sends, which may be text, a number or null; `saved` is the value
  // expected under the same field of the rule.
  struct Case {
    const char* field;
    Json typed;
    Json saved;
  };
  // Zero, blank, null and unreadable values count as not given and take the field's fallback,
  // while a real number is moved to the nearest bound. So a duration of 0 becomes 5, but -4
  // becomes 1. The product 1e308 * 10 overflows to infinity and falls back to 5 like "abc". An
  // avatar size of 5000 stops at 360 and 1 rises to 40, whereas "x" gives 150. Numbers typed as
  // text, such as "12", are read as numbers.
  const Case cases[] = {
      {"duration", 0, 5},        {"duration", "abc", 5},      {"duration", -4, 1},
      {"duration", "12", 12},    {"duration", 1e308 * 10, 5}, {"minCoins", "", 1},
      {"minCoins", 0, 1},        {"minLikes", -50, 1},        {"controlAmount", "7", 7},
      {"avatarSize", 5000, 360}, {"avatarSize", 1, 40},       {"avatarSize", "x", 150},
      {"nameSize", 200, 80},     {"messageSize", 2, 10},      {"messageSize", nullptr, 22},
  };
  // Each case gets a new draft, so a value typed for one field cannot influence the next case.
  for (const Case& c : cases) {
    Json draft = rules::newRuleDraft(1);
    draft[c.field] = c.typed;
    EXPECT_EQ(rules::ruleFromDraft(draft, build())[c.field], c.saved)
        << c.field << " typed " << c.typed.dump();
  }
  // Flags are true unless exactly false; colours and fonts fall back when blank.
  Json draft = rules::newRuleDraft(1);
  // The number 0 is not the boolean false, so the avatar stays shown; the real false on the next
  // line is kept.
  draft["showAvatar"] = 0;
  draft["showName"] = false;
  draft["nameColor"] = "";
  // A removed field has to fall back just as the empty colour above does.
  draft.erase("messageFont");
  Json rule = rules::ruleFromDraft(draft, build());
  EXPECT_EQ(rule["showAvatar"], true);
  EXPECT_EQ(rule["showName"], false);
  EXPECT_EQ(rule["nameColor"], "#ff0000");
  EXPECT_EQ(rule["messageFont"], "Segoe UI");
}

TEST(RuleDraft, PickingAGiftFillsTheDraftAndKeepsAWrittenMessage) {
  // The values are the gift's name, its coins and its picture, which end up in `giftName`,
  // `minCoins` and `giftImageUrl`.
  const rules::PickedGift rose{"Rose", 1, "/assets/rose.webp"};
  Json cleared = rules::newRuleDraft(1);
  // A message of blanks counts as unwritten, so the template replaces it. {gift} is filled in at
  // once, while {user} stays as a placeholder in the draft.
  cleared["messageText"] = "  ";
  rules::pickGift(cleared, rose, "Thank you {user} for {gift}!");
  EXPECT_EQ(cleared["giftName"], "Rose");
  EXPECT_EQ(cleared["minCoins"], 1);
  EXPECT_EQ(texts(cleared["outputs"]), (std::vector<std::string>{"message", "media"}));
  EXPECT_EQ(cleared["messageText"], "Thank you {user} for Rose!");
  EXPECT_EQ(cleared["giftImageUrl"], "/assets/rose.webp");

  // A new draft already has the message "Thank you {user}!", which counts as written, so the
  // template is ignored. Picking the same gift twice also shows that "media" is not added a second
  // time.
  Json untouched = rules::newRuleDraft(1);
  rules::pickGift(untouched, rose, "Thank you {user} for {gift}!");
  rules::pickGift(untouched, rose, "Thank you {user} for {gift}!");
  EXPECT_EQ(untouched["messageText"], "Thank you {user}!");
  EXPECT_EQ(texts(untouched["outputs"]), (std::vector<std::string>{"message", "media"}));

  // A gift without coins keeps the draft's own; typing drops the picked picture.
  rules::pickGift(untouched, {"Mystery", 0, ""}, "");
  // The 1 was set by the earlier Rose pick; a coin count of 0 neither overwrites it nor restores
  // the new draft's 100.
  EXPECT_EQ(untouched["minCoins"], 1);
  rules::typeGiftName(untouched, "Lion");
  // The key itself must be gone, not merely empty, because the old picture does not belong to the
  // typed name.
  EXPECT_FALSE(untouched.contains("giftImageUrl"));
}

TEST(RuleDraft, OutputButtonsNeverLeaveTheDraftWithoutOutputs) {
  // The outputs go from message to message and tts, then to tts alone. Switching off that last one
  // would leave none, so "message" comes back.
  Json draft = rules::newRuleDraft(1);
  rules::toggleDraftOutput(draft, "tts");
  rules::toggleDraftOutput(draft, "message");
  EXPECT_EQ(texts(draft["outputs"]), (std::vector<std::string>{"tts"}));
  rules::toggleDraftOutput(draft, "tts");
  EXPECT_EQ(texts(draft["outputs"]), (std::vector<std::string>{"message"}));
  // Editing a rule without outputs starts from "message".
  EXPECT_EQ(
      texts(rules::draftFromRule(Json{{"id", "r"}, {"outputs", Json::array()}}, 2)["outputs"]),
      (std::vector<std::string>{"message"}));
}

// --- the page's views of a rule set ---

TEST(RuleListing, ScreensComeFromEntriesRulesAndScreenOne) {
  // The second entry has no number, so its 1 comes from the id "screen-1". The third claims number
  // 1 again and must neither add a second choice nor hide that screen 1 is offline. Screen 3 is
  // known only through rule "a", and screens without an `online` flag count as online.
  Json config{{"screens", Json::array({Json{{"id", "screen-2"}, {"number", 2}},
                                       Json{{"id", "screen-1"}, {"online", false}},
                                       Json{{"id", "screen-9"}, {"number", 1}}})},
              {"rules", Json::array({Json{{"id", "a"}, {"screen", "screen-3"}},
                                     Json{{"id", "b"}, {"screen", "screen-1"}}})}};
  std::vector<std::pair<std::int64_t, bool>> seen;
  for (const auto& choice : rules::screenChoices(config))
    seen.emplace_back(choice.number, choice.online);
  // The choices come sorted by number, although the config lists screen 2 first.
  EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, bool>>{{1, false}, {2, true}, {3, true}}));

  EXPECT_EQ(rules::pageQueueLimit(config, 2), 25);  // no maxQueue
  // Index 0 is the entry for screen 2. A limit of 0.4 is raised to 1, text such as "8" is read as
  // a number, and screen 7, which has no entry, gets 25.
  config["screens"][0]["maxQueue"] = 0.4;
  EXPECT_EQ(rules::pageQueueLimit(config, 2), 1);
  config["screens"][0]["maxQueue"] = "8";
  EXPECT_EQ(rules::pageQueueLimit(config, 2), 8);
  EXPECT_EQ(rules::pageQueueLimit(config, 7), 25);
}

TEST(RuleListing, ScreenSearchAndFiltersPickTheRows) {
  // Each rule lacks or differs in one thing the filters look at: "no-screen" has no screen, "gulf"
  // is the one with a country, and "f-msg" and "other" differ in output and screen.
  Json config{{"rules", Json::array({
                            Json{{"id", "no-screen"}, {"trigger", "follow"}, {"outputs", {"tts"}}},
                            Json{{"id", "gulf"},
                                 {"trigger", "minCoins"},
                                 {"countries", "AE"},
                                 {"screen", "screen-1"}},
                            Json{{"id", "f-msg"},
                                 {"trigger", "follow"},
                                 {"outputs", {"message"}},
                                 {"screen", "screen-1"}},
                            Json{{"id", "other"},
                                 {"trigger", "follow"},
                                 {"outputs", {"tts"}},
                                 {"screen", "screen-2"}},
                        })}};
  // The listing holds pointers to the rules inside `config`, so `config` must outlive it; the ids
  // are copied out here. The filter's values are, in order, the search text, the trigger and the
  // output, with "all" switching off either of the last two.
  auto ids = [&](std::int64_t screen, rules::RuleFilter filter) {
    std::vector<std::string> out;
    for (const Json* rule : rules::listRules(config, screen, filter).shown)
      out.push_back((*rule)["id"]);
    return out;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids(1, {}), (Ids{"no-screen", "gulf", "f-msg"}));
  EXPECT_EQ(ids(2, {}), (Ids{"other"}));  // the screen-less rule is listed under screen 1 only
  // The search ignores the blanks around AE and finds the rule through its `countries` field,
  // since its id does not contain that text.
  EXPECT_EQ(ids(1, {" AE ", "all", "all"}), (Ids{"gulf"}));
  // Both filters must match: "f-msg" has the trigger but not the output, and "gulf" has another
  // trigger.
  EXPECT_EQ(ids(1, {"", "follow", "tts"}), (Ids{"no-screen"}));
  EXPECT_EQ(ids(1, {"(.*)[", "all", "all"}), Ids{});  // searched as text, not as a pattern
  // `onScreen` counts the screen's rules before any filter, so a search for "zzz" still reports 3.
  EXPECT_EQ(rules::listRules(config, 1, {"zzz"}).onScreen, 3u);

  Json many{{"rules", Json::array()}};
  // These rules have no screen and so belong to screen 1. Twenty of them exceed the twelve rows
  // one listing shows, while the total still reports all twenty.
  for (int i = 0; i < 20; ++i) many["rules"].push_back(Json{{"id", "r" + std::to_string(i)}});
  auto listing = rules::listRules(many, 1, {});
  EXPECT_EQ(listing.shown.size(), 12u);
  EXPECT_EQ(listing.onScreen, 20u);
}

TEST(RuleListing, TagsFollowTheirOrderAndStopAtSeven) {
  Json rule{{"trigger", "specificComment"},
            {"screen", "screen-2"},
            {"duration", 3},
            {"infoDelay", 2},
            {"giftImageUrl", "/l.webp"},
            {"commentText", "hi"},
            {"fromSpecificUser", true},
            {"specificUser", "sam"},
            {"countryFilterEnabled", true},
            {"outputs", {"message", "control"}}};
  EXPECT_EQ(rules::ruleTags(rule, english()),
            (std::vector<std::string>{"screen-2", "3s display", "2s delay", "gift image",
                                      "comment: \u2068hi\u2069", "user: \u2068sam\u2069",
                                      "country filter"}));
  // With fewer tags before it, the control tag now fits, built from the team and the amount. A
  // duration of 0 reads "instant", and the missing screen is shown as screen-1.
  Json control{{"duration", 0},          {"countryFilterEnabled", true},
               {"outputs", {"control"}}, {"controlCommand", "addTeamScore"},
               {"controlTeam", "b"},     {"controlAmount", 5}};
  EXPECT_EQ(
      rules::ruleTags(control, english()),
      (std::vector<std::string>{"screen-1", "instant", "country filter", "control: team b 5"}));
}

TEST(RuleListing, ATriggersOwnFieldIsTaggedOnlyUnderThatTrigger) {
  // Every trigger field set at once, as a rule keeps them across edits of its trigger.
  Json base{{"duration", 0},         {"minCoins", 1000},       {"minLikes", 1000},
            {"giftName", "Lion"},    {"commentText", "hi"},    {"fromSpecificUser", true},
            {"specificUser", "sam"}, {"joinUsername", "nora"}, {"emoteName", "wave"}};
  // `own` lists just the tags the trigger adds after the two that each case shares, the screen and
  // the duration.
  struct Case {
    const char* trigger;
    std::vector<std::string> own;
  };
  // Thresholds are written with a thousands separator, so 1000 reads "1,000+". A comment trigger
  // can add two tags, the text and the user, while "follow" and "superfan" add none although all
  // the fields are set.
  const Case cases[] = {
      {"minCoins", {"1,000+ coins"}},
      {"minLikes", {"1,000+ likes"}},
      {"specificGift", {"Lion"}},
      {"specificComment", {"comment: \u2068hi\u2069", "user: \u2068sam\u2069"}},
      {"specificJoin", {"join: \u2068nora\u2069"}},
      {"topFanEmote", {"emote: \u2068wave\u2069"}},
      {"follow", {}},
      {"superfan", {}},
  };
  for (const Case& c : cases) {
    // Copying `base` leaves the trigger as the one difference between the cases.
    Json rule = base;
    rule["trigger"] = c.trigger;
    std::vector<std::string> expected{"screen-1", "instant"};
    expected.insert(expected.end(), c.own.begin(), c.own.end());
    EXPECT_EQ(rules::ruleTags(rule, english()), expected) << c.trigger;
  }
}

TEST(RuleDraft, AFileOnThisPcThatIsNotThereIsMissing) {
  // The random part of the name keeps test runs that share the temp directory from touching each
  // other's files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavro-rule-files-" + common::randomUuid());
  std::filesystem::create_directories(folder);
  const std::string sound = (folder / "thank you.mp3").string();
  // The unnamed stream is closed at the end of this statement, so the file is complete on disk
  // before the cases look for it.
  std::ofstream(sound) << "ID3";
  // The file name contains a space, so the raw and the %20 spelling must lead to the same file.
  // The host "localhost" means this PC, and a query such as ?t=1 is not part of the path. The
  // drive and share paths are compiled in just where they cannot name a local file; on Windows the
  // answer would depend on the machine.
  const struct {
    std::string reference;
    bool missing;
  } cases[] = {
    {"file://" + sound, false},
    {"file://" + (folder / "thank%20you.mp3").string(), false},
    {"file://localhost" + sound + "?t=1", false},
    {"file://" + (folder / "gone.mp3").string(), true},
    {"file://" + folder.string(), true},  // a folder is no sound
#if !defined(_WIN32)
    {"C:\\Sounds\\thank-you.mp3", true},
    {"\\\\pc\\share\\a.mp3", true},
    {"file:///C:/Sounds/thank-you.mp3", true},
#endif
    // Not this PC's files, or not checked here: web addresses, other hosts, service paths.
    {"https://cdn.example/a.mp3", false},
    {"file://nas/share/a.mp3", false},
    {"/uploads/a.mp3", false},
    {"/assets/sounds/ding.mp3", false},
    {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules::missingLocalFile(c.reference), c.missing) << c.reference;
  // The checks above are EXPECTs, which let the test continue, so the folder is removed even when
  // a case fails.
  std::filesystem::remove_all(folder);
}

TEST(RuleListing, HealthBoundaries) {
  // The first four values and the limit go into engineHealth(); `rate` and `attention` are what it
  // must return.
  struct Case {
    std::uint64_t completed, dropped, failed;
    std::size_t waiting;
    double limit;
    double rate;
    bool attention;
  };
  // The rate is the completed share in whole percent: 2 of 3 gives 67, and no actions at all gives
  // 100. Attention comes from any drop or failure, or from a queue close to its limit: 9 waiting
  // of 12 is still fine, 10 is not, and with a limit of 1 a single waiting action is enough. In
  // the last case 199 of 200 rounds up to 100, yet the one drop still asks for attention.
  const Case cases[] = {
      {0, 0, 0, 0, 12, 100, false}, {2, 1, 0, 0, 12, 67, true},    {1, 0, 1, 0, 12, 50, true},
      {5, 0, 0, 9, 12, 100, false}, {5, 0, 0, 10, 12, 100, true},  {0, 0, 0, 0, 1, 100, false},
      {0, 0, 0, 1, 1, 100, true},   {199, 1, 0, 0, 25, 100, true},
  };
  for (const Case& c : cases) {
    auto health = rules::engineHealth(c.completed, c.dropped, c.failed, c.waiting, c.limit);
    EXPECT_EQ(health.successRate, c.rate) << c.completed << "/" << c.dropped << "/" << c.failed;
    EXPECT_EQ(health.attention, c.attention) << c.waiting << " of " << c.limit;
  }
}

// --- the feature inside the application ---

constexpr std::string_view kSessionToken = "session-token-abcdef";

// Members start with the object and are shared by its helpers; googletest makes a new fixture for
// each test, so no store, log or clock carries over.
class EnginePageTest : public ::testing::Test {
 protected:
  // Everything the application should find at its start is put in place first: the language, and
  // with `signedIn` a session that ends one hour after the scheduler's current time. The two
  // routes give the sync a user and the commands an empty list, which RoutedHttp's default reply
  // lacks. A test can call this again to imitate a restart, because `store_` keeps its contents.
  void start(bool signedIn = false) {
    store_.set(store::keys::kLocale, "en");
    if (signedIn) {
      service::saveSession(
          store_, secrets_,
          service::ServerSession{std::string(kSessionToken),
                                 Json{{"id", "u1"}, {"email", "s@example.com"}},
                                 static_cast<double>(scheduler_.nowMs() + 3'600'000)});
      http_.routes["/api/desktop/sync"] = {200, R"({"ok":true,"user":{"id":"u1"}})"};
      http_.routes["/api/desktop/commands"] = {200, R"({"ok":true,"commands":[]})"};
    }
    // On a second start the new application is built before the assignment destroys the old one,
    // so the test must stop the old one first.
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    app_->attachService({&http_, &secrets_});
    app_->start();
    // FakeSender's helpers look at client 1 unless told otherwise, so this id has to match them.
    app_->onClientConnected(1);
    intent("navigate", Json{{"page", "local-engine"}});
  }
  // Advancing by one view interval lets the view that follows the intent go out, so page() can be
  // read directly afterwards.
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    scheduler_.advance(kViewIntervalMs);
  }
  void draft(std::string_view field, Json value) {
    intent("engine.draft", Json{{"field", field}, {"value", std::move(value)}});
  }
  // Returns a copy, because lastView() hands out a temporary. Before any view was sent the result
  // is null.
  Json page() const { return sender_.lastView()["page"]; }
  std::string status() const { return app_->statusMessage(); }
  EngineFeature& feature() { return *app_->feature<EngineFeature>(); }
  // Refers to the engine's current config, so tests copy an id out of it before they send an
  // intent that may change the rules.
  const Json& rules() { return app_->engine().rules().config()["rules"]; }
  bool logged(std::string_view message) const {
    for (const Json& record : logs_.readLogs()) {
      if (record.value("message", "") == message) return true;
    }
    return false;
  }
  // Returns the first record of the area, which is the latest one as long as readLogs() lists the
  // newest first. Without a match it returns null, and a field read from that is null too, so a
  // comparison fails without a crash.
  Json lastLog(std::string_view area) const {
    for (const Json& record : logs_.readLogs()) {
      if (record.value("area", "") == area) return record;
    }
    return nullptr;
  }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  // Holds references to `store_` and `scheduler_`, so both must be declared above it.
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  // Declared last and therefore destroyed first, while the store, clock, logs, sender and HTTP
  // fake it was given still exist.
  std::unique_ptr<Application> app_;
};

TEST_F(EnginePageTest, TheStageListsWhatRunsWhatWaitsAndFolds) {
  start(true);
  intent("engine.open");
  draft("name", "Thanks");
  draft("duration", 5);
  intent("engine.save");
  ASSERT_EQ(rules().size(), 1u);
  const std::string id = rules()[0]["id"];
  // Each intent moves the clock by just one view interval, so the first five-second run is still
  // going when the other two arrive and have to wait.
  for (int i = 0; i < 3; ++i) intent("engine.test", Json{{"id", id}});
  const Json stage = sender_.lastView()["shell"]["frame"]["stage"];
  ASSERT_TRUE(stage.is_object());
  EXPECT_TRUE(stage["open"]);
  std::vector<std::string> states;
  for (const Json& row : stage["rows"]) states.push_back(row["state"]);
  EXPECT_EQ(states, (std::vector<std::string>{"running", "queued", "queued"}));
  EXPECT_EQ(stage["rows"][0]["rule"], "Thanks");
  EXPECT_EQ(stage["rows"][1]["stateLabel"], "Queued");
  // The count is text for display and leaves out the running action, hence 2 for three tests.
  EXPECT_EQ(stage["waiting"]["value"], "2");
  EXPECT_EQ(stage["actions"][1]["intent"]["name"], "engine.clearQueue");
  EXPECT_TRUE(stage["actions"][1]["enabled"]);

  intent("stage.toggle");
  EXPECT_FALSE(sender_.lastView()["shell"]["frame"]["stage"]["open"]);
  EXPECT_EQ(sender_.lastView()["shell"]["frame"]["stage"]["toggle"]["label"], "Show stage");
}

TEST_F(EnginePageTest, CreateEditToggleAndDeleteThroughTheEditor) {
  start();
  EXPECT_EQ(page()["kind"], "local-engine");
  EXPECT_EQ(page()["empty"]["title"], "No rules for screen 1");
  EXPECT_TRUE(page()["editor"].is_null());

  intent("engine.open");
  ASSERT_TRUE(page()["editor"].is_object());
  EXPECT_EQ(page()["editor"]["title"], "Create new action");
  draft("name", "  VIP  ");
  draft("trigger", "specificGift");
  // The id is read from the first gift button on the page before the intent is sent, so the test
  // does not depend on a particular catalogue entry.
  intent("engine.pickGift", Json{{"id", page()["editor"]["gifts"]["buttons"][0]["id"]}});
  // A typed "0" counts as not given, so the saved duration checked below is 5.
  draft("duration", "0");
  intent("engine.output", Json{{"value", "tts"}});
  intent("engine.save");

  EXPECT_TRUE(page()["editor"].is_null());
  EXPECT_EQ(status(), "Action added to the local runtime.");
  ASSERT_EQ(rules().size(), 1u);
  const std::string id = rules()[0]["id"];
  // The pattern is a random UUID of version 4: the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex(
              "desktop-rule-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(rules()[0]["name"], "VIP");
  EXPECT_EQ(rules()[0]["duration"], 5);
  // "message" comes from the new draft, "media" from the picked gift and "tts" from the button, in
  // that order.
  EXPECT_EQ(texts(rules()[0]["outputs"]), (std::vector<std::string>{"message", "media", "tts"}));
  EXPECT_EQ(app_->engine().rules().config()["screens"].size(), 5u);  // default screens
  EXPECT_EQ(lastLog("action-engine")["message"], "Desktop action rule created.");
  EXPECT_EQ(page()["rules"][0]["name"], "VIP");
  EXPECT_EQ(page()["rules"][0]["summary"], "Specific Gift - Message, Media, TTS");

  intent("engine.edit", Json{{"id", id}});
  EXPECT_EQ(status(), "Action loaded in the editor.");
  EXPECT_EQ(page()["editor"]["title"], "Edit action");
  EXPECT_EQ(page()["editor"]["save"]["label"], "Update action");
  draft("name", "VIP 2");
  intent("engine.save");
  EXPECT_EQ(rules().size(), 1u);
  EXPECT_EQ(rules()[0]["name"], "VIP 2");
  EXPECT_EQ(status(), "Action rule updated.");

  intent("engine.toggle", Json{{"id", id}});
  EXPECT_EQ(rules()[0]["enabled"], false);
  EXPECT_EQ(page()["rules"][0]["test"]["enabled"], false);
  EXPECT_EQ(lastLog("action-engine")["message"], "Desktop action rule toggled.");

  // The rule is opened first so that the delete hits the one being edited; the editor must then
  // let go of its id.
  intent("engine.edit", Json{{"id", id}});
  intent("engine.delete", Json{{"id", id}});
  EXPECT_TRUE(rules().empty());
  EXPECT_EQ(status(), "Action rule deleted.");
  EXPECT_EQ(feature().editingId(), "");
  EXPECT_EQ(lastLog("action-engine")["meta"]["ruleId"], id);
}

TEST_F(EnginePageTest, SyncedRulesOfEveryIdTypeAreToggledSavedAndDeletedOnce) {
  start();
  // Each entry is JSON text, so "7" in quotes is a string and the bare 7 a number. "absent" is not
  // JSON and stands for a rule without an id, which is why it is tested before parsing.
  for (const char* id : {R"("7")", "7", "null", "\"\"", "true", "0.5", "absent"}) {
    SCOPED_TRACE(id);
    Json synced = Json::parse(R"({"enabled": true, "trigger": "follow", "name": "Synced",
                                  "screen": "screen-1"})");
    if (std::string_view(id) != "absent") synced["id"] = Json::parse(id);
    Json other{{"id", "other"}, {"enabled", true}, {"trigger", "follow"}, {"screen", "screen-1"}};
    app_->engine().rules().applyActionsConfig(Json{{"rules", Json::array({synced, other})}});
    // The config was applied directly and not by an intent, so this navigation also moves the
    // clock and brings a fresh view.
    intent("navigate", Json{{"page", "local-engine"}});
    ASSERT_EQ(page()["rules"].size(), 2u);
    const Json rowId = page()["rules"][0]["id"];
    ASSERT_TRUE(rowId.is_string());
    ASSERT_FALSE(rowId.get<std::string>().empty());
    // The row's id must be the one in the config, otherwise the intents below would not find the
    // rule and could add a copy.
    EXPECT_EQ(rules()[0]["id"], rowId);

    intent("engine.toggle", Json{{"id", rowId}});
    ASSERT_EQ(rules().size(), 2u) << "a toggle adds no copy";
    EXPECT_EQ(rules()[0]["enabled"], false);

    intent("engine.edit", Json{{"id", rowId}});
    draft("name", "Renamed");
    intent("engine.save");
    ASSERT_EQ(rules().size(), 2u) << "a save adds no copy";
    EXPECT_EQ(rules()[0]["name"], "Renamed");
    EXPECT_EQ(rules()[0]["id"], rowId);
    // The running engine keeps its own prepared list, which must not grow either.
    EXPECT_EQ(app_->engine().engine().rules().size(), 2u);

    intent("engine.delete", Json{{"id", rowId}});
    EXPECT_EQ(status(), "Action rule deleted.");
    ASSERT_EQ(rules().size(), 1u);
    EXPECT_EQ(rules()[0]["id"], "other");
    EXPECT_EQ(app_->engine().engine().rules().size(), 1u);
  }
}

TEST_F(EnginePageTest, AnEditPreparesAndNormalisesOnlyTheEditedRule) {
  start();
  intent("engine.loadDemo");
  // Returns the list by value, so `before` keeps the old pointers. An equal pointer later means
  // the rule was not prepared again.
  auto prepared = [this] { return app_->engine().engine().rules(); };
  const auto before = prepared();
  intent("engine.edit", Json{{"id", "local-tts"}});
  draft("duration", "9000");
  intent("engine.save");
  const auto after = prepared();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i]->id == "local-tts") {
      EXPECT_NE(after[i], before[i]);
      EXPECT_EQ(after[i]->json["duration"], 9000);
    } else {
      EXPECT_EQ(after[i], before[i]) << after[i]->id;
    }
  }
  // The same rule set as a whole normalisation gives, stored right after the edit.
  const Json& config = app_->engine().rules().config();
  // Normalising the whole config once more must change nothing, which shows that treating just the
  // edited rule left no difference.
  EXPECT_EQ(config, engine::normalizeActionsConfig(config));
  scheduler_.advance(1);
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kActionsConfig)), config);

  intent("engine.delete", Json{{"id", "local-tts"}});
  EXPECT_EQ(prepared().size(), before.size() - 1);
  scheduler_.advance(1);
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kActionsConfig))["rules"].size(),
            before.size() - 1);
}

TEST_F(EnginePageTest, ARuleDeletedMeanwhileKeepsTheEditorAndItsDraft) {
  start();
  app_->engine().rules().loadDemoRules();
  intent("engine.edit", Json{{"id", "local-audio"}});
  // The long name shows that the draft is kept in full when the save is refused.
  draft("name", std::string(10'000, 'x'));
  // A sync replaces the rule set without the edited rule.
  app_->engine().rules().applyActionsConfig(Json{{"rules", Json::array()}});
  intent("engine.save");
  EXPECT_TRUE(feature().editorOpen());
  EXPECT_EQ(feature().draft()["name"], std::string(10'000, 'x'));
  EXPECT_EQ(status(), app_->translator().translate("engine.ruleMissing"));
  // The refused save must not bring the deleted rule back.
  EXPECT_TRUE(rules().empty());

  for (std::string_view name : {"engine.toggle", "engine.delete", "engine.test", "engine.edit"}) {
    intent(name, Json{{"id", "local-audio"}});
    EXPECT_EQ(status(), app_->translator().translate("engine.ruleMissing")) << name;
  }
  // Values that mean nothing to the editor change nothing.
  const Json before = feature().draft();
  draft("trigger", "everything");
  draft("screen", "screen-x");
  draft("controlTeam", "c");
  draft("duration", Json::array());
  draft("id", "forged");
  EXPECT_EQ(feature().draft(), before);
}

TEST_F(EnginePageTest, PausedTestsAreBlockedAndHeavySpamKeepsTheQueueLimit) {
  start();
  intent("engine.loadDemo");
  EXPECT_EQ(status(), "Demo local action rules loaded.");

  intent("engine.pause", Json{{"value", true}});
  EXPECT_EQ(page()["safety"]["test"]["enabled"], false);
  // The page shows the button as disabled, but an intent can still arrive, so the engine itself
  // has to refuse it and note it as "blocked".
  intent("engine.test", Json{{"id", "local-audio"}});
  EXPECT_EQ(status(), "Rule test could not be queued.");
  EXPECT_EQ(app_->engine().engine().snapshot().history.front().status, "blocked");
  EXPECT_EQ(lastLog("action-engine")["level"], "warning");
  intent("engine.pause", Json{{"value", false}});

  // Nothing runs while the scheduler stands still, so the queue fills to screen 1's limit.
  std::size_t accepted = feature().heavySpam();
  EXPECT_EQ(accepted, 12u);
  // The running action takes one of the twelve places, so it is added to those waiting.
  EXPECT_EQ(app_->engine().engine().waitingCount() + (app_->engine().engine().active() ? 1 : 0),
            12u);
  EXPECT_GT(app_->engine().engine().dropped(), 0u);
  const std::string sentence = status();
  // The measured time in the middle differs from run to run, so just the text before and after it
  // is compared. A search limited to position 0 tests the beginning.
  EXPECT_EQ(sentence.rfind("Heavy spam test: 1000 events processed in ", 0), 0u) << sentence;
  EXPECT_NE(sentence.find(" ms, 12 actions accepted."), std::string::npos) << sentence;
  Json log = lastLog("performance");
  EXPECT_EQ(log["level"], "warning");
  EXPECT_EQ(log["meta"]["generated"], 1000);
  EXPECT_EQ(log["meta"]["accepted"], 12);

  scheduler_.advance(kViewIntervalMs);
  EXPECT_EQ(page()["diagnostics"]["attention"], true);
  // The page lists five of the waiting actions, fewer than the queue holds at this point.
  EXPECT_EQ(page()["waiting"].size(), 5u);
  intent("engine.clearQueue");
  EXPECT_EQ(app_->engine().engine().waitingCount(), 0u);
}

TEST_F(EnginePageTest, DemoButtonsTakeTheSimulatorsGiftAndCountry) {
  start();
  intent("engine.loadDemo");
  intent("simulator.set", Json{{"field", "giftName"}, {"value", "Lion"}});
  intent("simulator.set", Json{{"field", "coins"}, {"value", "0"}});
  intent("simulator.set", Json{{"field", "country"}, {"value", "SA"}});
  intent("engine.demo", Json{{"kind", "country"}});
  // This refers to an entry inside the feed, so it is read before stressQueue() feeds more events.
  const engine::LiveFeedEntry& fed = app_->engine().feed().entries().front();
  EXPECT_EQ(fed.country, "SA");
  EXPECT_NE(fed.detail.find("Lion"), std::string::npos);
  EXPECT_NE(fed.detail.find("1 coin"), std::string::npos) << fed.detail;  // 0 → at least 1
  EXPECT_EQ(lastLog("live-input")["message"], "Demo gift event simulated.");

  feature().stressQueue();
  EXPECT_GT(app_->engine().engine().snapshot().history.size(), 1u);
}

TEST_F(EnginePageTest, KeyboardTestKeyIsStoredBackedUpAndQueuesAOneOffRule) {
  start();
  EXPECT_EQ(page()["safety"]["key"]["value"], "F13");
  intent("engine.keyboardKey", Json{{"value", "Ctrl+Shift+K"}});
  EXPECT_EQ(store_.get(store::keys::kKeyboardTestKey), "Ctrl+Shift+K");
  records::SettingsBackupInputs in;
  feature().addBackup(in);
  EXPECT_EQ(in.keyboardTestKey, "Ctrl+Shift+K");

  intent("engine.keyTest");
  EXPECT_EQ(status(), "Keyboard bridge test queued for Ctrl+Shift+K.");
  Json log = lastLog("keyboard");
  EXPECT_EQ(log["message"], "Keyboard bridge test queued.");
  EXPECT_EQ(log["meta"]["key"], "Ctrl+Shift+K");

  // A key of blanks counts as no key, so there is nothing to test and the button is disabled.
  intent("engine.keyboardKey", Json{{"value", "  "}});
  EXPECT_EQ(page()["safety"]["test"]["enabled"], false);

  records::RestoredSettings restored;
  feature().restoreBackup(restored);  // an empty key in a backup is the default
  EXPECT_EQ(feature().keyboardTestKey(), "F13");

  // A new start reads the stored key.
  intent("engine.keyboardKey", Json{{"value", "F9"}});
  // The old application is stopped before start() builds the next one on the same store. start()
  // writes just the language there, so F9 must come from what was saved.
  app_->stop();
  start();
  EXPECT_EQ(page()["safety"]["key"]["value"], "F9");
}

TEST_F(EnginePageTest, UseInDraftOpensTheEditorWithTheAsset) {
  // Stored before start() so that the application finds the asset when it comes up.
  store_.set(store::keys::kLocalAssets,
             R"([{"id":"a","name":"Roar","type":"audio","url":"file:///C:/roar.mp3"}])");
  start();
  intent("navigate", Json{{"page", "assets"}});
  intent("assets.useInDraft", Json{{"id", "a"}});
  EXPECT_EQ(page()["id"], "local-engine");
  ASSERT_TRUE(page()["editor"].is_object());
  EXPECT_EQ(feature().draft()["audioName"], "file:///C:/roar.mp3");
  bool suggested = false;
  // The page is kept in a variable because page() returns a temporary; looping over a part of it
  // directly would read destroyed data.
  const Json view = page();
  for (const Json& field : view["editor"]["fields"]) {
    if (field["id"] == "audioName") {
      suggested = field["suggestions"][0]["value"] == "file:///C:/roar.mp3";
    }
  }
  EXPECT_TRUE(suggested);
}

TEST_F(EnginePageTest, SavesReachTheServiceAndFailuresAreLogged) {
  start(true);
  scheduler_.advance(1000);
  intent("engine.open");
  draft("trigger", "follow");
  intent("engine.save");
  auto sent = http_.to("/api/feature-config");
  // Opening the editor and changing the draft must send nothing; the save alone makes the one
  // request.
  ASSERT_EQ(sent.size(), 1u);
  // Without a body this parses as null, so the checks below fail normally instead of reading an
  // empty optional.
  Json body = Json::parse(sent[0].body.value_or("null"));
  EXPECT_EQ(body["featureKey"], "actions.rules");
  EXPECT_EQ(body["value"]["rules"][0]["trigger"], "follow");
  EXPECT_EQ(body["value"]["rules"][0]["name"], "Created locally");
  EXPECT_TRUE(logged("Action rules synced to the web dashboard."));

  // The service keeps what it was sent; the next sync brings the same rule back.
  http_.routes["/api/desktop/sync"] = {
      200, Json{{"ok", true}, {"user", {{"id", "u1"}}}, {"actions", body["value"]}}.dump()};
  const std::string id = body["value"]["rules"][0]["id"];
  scheduler_.advance(16'000);
  // The synced rule has the id of the local one, so it must take its place and not appear as a
  // second rule.
  ASSERT_EQ(rules().size(), 1u);
  EXPECT_EQ(rules()[0]["id"], id);

  http_.routes["/api/feature-config"] = {500, R"({"error":"nope"})"};
  // RoutedHttp answers within send(), so the failed reply can be handled without moving the clock,
  // which would also let another sync run.
  feature().toggle(id);
  ASSERT_EQ(rules().size(), 1u);
  EXPECT_EQ(rules()[0]["enabled"], false);  // the edit stays local until the next sync
  EXPECT_TRUE(logged("Action rules saved locally, but server sync failed."));
}

}  // namespace
}  // namespace kavro::shell::app
