// One golden view message per page kind, as the core builds it for a signed-in creator in
// English, the page table (tests/golden/pages.json) and the intent table
// (tests/golden/intents.json). The renderer's type check reads the same files
// (ui/dev/golden-types.mjs), so the core, the TypeScript model types and the browser-preview mock
// cannot drift apart. After a deliberate change to a view model, run this test with
// KAVRO_UPDATE_GOLDEN=1 to write the files again.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/obs/obs_client.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/core_thread.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/pages.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

#if !defined(KAVRO_GOLDEN_VIEWS_DIR) || !defined(KAVRO_GOLDEN_DIR)
#error "KAVRO_GOLDEN_DIR and KAVRO_GOLDEN_VIEWS_DIR name the folders of the golden files"
#endif

namespace kavro::shell::app {
namespace {

constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;
const Json kUser = {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}};

class GoldenViewsTest : public ::testing::Test {
 protected:
  // A PC that has been used: speech for the top supporters, one asset, one saved live, and a
  // service that knows the live, so every list of every page has an entry to type-check.
  void SetUp() override {
    store_.set(store::keys::kLocale, "en");
    service::saveServiceOrigin(store_, "https://kavro.example", service::ServiceSettings{});
    store_.set(store::keys::kTtsSettings, R"({"allowedRole":"top3"})");
    store_.set(store::keys::kLocalAssets, R"([{"id":"asset-1","name":"Roar","type":"audio",)"
                                          R"("url":"https://kavro.example/roar.mp3"}])");
    Json session = {{"id", "live-1"},
                    {"token", "kwt_golden_token"},
                    {"status", "ended"},
                    {"startedAt", "2026-12-01T20:00:00.000Z"},
                    {"endedAt", "2026-12-01T21:00:00.000Z"},
                    {"events", 2},
                    {"actions", 1},
                    {"errors", 0},
                    {"activity", Json::array({{{"id", "evt-1"},
                                               {"kind", "gift"},
                                               {"username", "nora"},
                                               {"giftName", "Rose"},
                                               {"coins", 5},
                                               {"at", "2026-12-01T20:10:00.000Z"}}})}};
    store_.set(store::keys::kLiveSessions, Json::array({session}).dump());
    Json snapshot = {
        {"isLive", true},
        {"seq", 12},
        {"viewers", 340},
        {"totalGifts", 1200},
        {"totalLikes", 5400},
        {"newFollowers", 18},
        {"topSupporters",
         Json::array({{{"name", "nora"}, {"points", 900}, {"giftCoins", 850}, {"giftCount", 4}}})},
        {"recentActivity", Json::array({{{"kind", "gift"},
                                         {"username", "nora"},
                                         {"message", "sent Rose x5"},
                                         {"at", "2026-12-01T20:10:00.000Z"}}})},
        {"recentComments", Json::array({{{"username", "omar"},
                                         {"comment", "hello"},
                                         {"isSuperFan", true},
                                         {"supporterRank", "2"}}})}};
    http_.routes["/api/desktop/sync"] = {200,
                                         Json{{"user", kUser},
                                              {"delivery", {{"overlayToken", "kwt_golden_token"}}},
                                              {"liveSnapshot", snapshot}}
                                             .dump()};
  }

  void start(bool signedIn, bool withObs = true) {
    if (signedIn) {
      service::saveSession(
          store_, secrets_,
          service::ServerSession{"t0k3n", kUser, static_cast<double>(kStart + 3'600'000)});
    }
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    ServiceDeps deps;
    deps.http = &http_;
    deps.secrets = &secrets_;
    if (withObs) deps.obs = &obsClient_;
    app_->attachService(std::move(deps));
    app_->start();
    app_->onClientConnected(1);
    app_->onClientMessage(1, Json{{"type", "voices"},
                                  {"voices", Json::array({{{"name", "Samantha"},
                                                           {"lang", "en-US"},
                                                           {"voiceURI", "samantha"},
                                                           {"default", true}}})}});
    // One simulated gift in the recent events.
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", "simulator.simulate"}});
    scheduler_.advance(kViewIntervalMs);
  }

  // The view of a page, with what differs from run to run (record ids) made stable.
  Json viewOf(std::string_view pageId) {
    app_->navigate(pageId);
    scheduler_.advance(kViewIntervalMs);
    Json view = app_->buildView();
    view["rev"] = 1;
    Json& page = view["page"];
    if (page["kind"] == "live-input") {
      int n = 0;
      for (Json& entry : page["recent"]["entries"]) entry["id"] = "event-" + std::to_string(++n);
    }
    // The device id is made at first start.
    if (page["kind"] == "core") page["figures"][4]["value"] = "device-1";
    if (page["kind"] == "local-engine") {
      int n = 0;
      for (Json& entry : page["history"]["entries"]) entry["id"] = "entry-" + std::to_string(++n);
    }
    if (page["kind"] == "sync") {
      int n = 0;
      for (Json& entry : page["logs"]["entries"]) entry["id"] = "log-" + std::to_string(++n);
    }
    return view;
  }

  // Compares with the golden file, or writes it when asked to.
  static void checkGolden(std::string_view kind, const Json& view,
                          std::string_view dir = KAVRO_GOLDEN_VIEWS_DIR) {
    std::string path = std::string(dir) + "/" + std::string(kind) + ".json";
    std::string text = view.dump(2) + "\n";
    if (const char* update = std::getenv("KAVRO_UPDATE_GOLDEN"); update && *update == '1') {
      std::ofstream(path, std::ios::binary) << text;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing; run with KAVRO_UPDATE_GOLDEN=1";
    std::stringstream stored;
    stored << in.rdbuf();
    Json golden = Json::parse(stored.str(), nullptr, false);
    EXPECT_EQ(golden, view) << kind << ": the view model changed. If that is meant, run this "
                            << "test with KAVRO_UPDATE_GOLDEN=1, rebuild the UI (its types read "
                            << "the same file) and commit both.";
  }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("golden-device"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  boost::asio::io_context obsContext_;
  runtime::AsioScheduler obsScheduler_{obsContext_};
  obs::ObsClient obsClient_{obsContext_, obsScheduler_};
  std::unique_ptr<Application> app_;
};

TEST_F(GoldenViewsTest, EveryPageKindMatchesItsGoldenFile) {
  start(true);
  // Every page of the table and an unknown one. A kind's golden file is its namesake page's view
  // (else its first page's); the engine page's is written with its editor open, below.
  std::set<std::string, std::less<>> pageIds;
  for (const PageInfo& page : pageTable()) pageIds.emplace(page.id);
  std::set<std::string, std::less<>> written = {"local-engine"};
  Json pages = Json::array();
  auto check = [&](std::string_view pageId) {
    Json view = viewOf(pageId);
    std::string kind = view["page"]["kind"];
    bool namesake = kind == pageId || !pageIds.contains(kind);
    if (namesake && written.insert(kind).second) checkGolden(kind, view);
    return kind;
  };
  for (const PageInfo& page : pageTable()) {
    pages.push_back({{"id", page.id},
                     {"kind", check(page.id)},
                     {"title", page.titleKey},
                     {"description", page.descriptionKey},
                     {"webPath", page.webPath}});
  }
  EXPECT_EQ(check("no-such-page"), "fallback");
  // The page table as the browser-preview mock reads it.
  Json aliases = Json::object();
  for (const PageAlias& alias : pageAliases()) aliases[std::string(alias.text)] = alias.page;
  checkGolden("pages", Json{{"pages", std::move(pages)}, {"aliases", std::move(aliases)}},
              KAVRO_GOLDEN_DIR);
}

TEST_F(GoldenViewsTest, TheIntentTableMatchesItsGoldenFile) {
  // Every intent a view may send, its arguments and the page (or the shell) that answers it.
  start(true);
  checkGolden("intents", app_->router().describe(), KAVRO_GOLDEN_DIR);
}

TEST_F(GoldenViewsTest, APageWhoseFeatureIsAbsentIsEmpty) {
  // Without an OBS client the OBS page has no owner: the frame draws it empty.
  start(true, false);
  Json view = viewOf("obs");
  ASSERT_EQ(view["page"]["kind"], "empty");
  checkGolden("empty", view);
}

TEST_F(GoldenViewsTest, TheEnginePageWithItsEditorMatchesItsGoldenFile) {
  start(true);
  auto intent = [this](std::string_view name, Json args) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
  };
  intent("engine.loadDemo", Json::object());
  intent("engine.test", Json{{"id", "local-audio"}});
  intent("engine.open", Json::object());
  intent("engine.draft", Json{{"field", "trigger"}, {"value", "specificGift"}});
  intent("engine.draft", Json{{"field", "giftName"}, {"value", "Rose"}});
  intent("engine.output", Json{{"value", "control"}});
  intent("engine.display", Json::object());
  checkGolden("local-engine", viewOf("local-engine"));
}

TEST_F(GoldenViewsTest, TheSignInScreenMatchesItsGoldenFile) {
  start(false);
  Json view = viewOf("overview");
  ASSERT_EQ(view["shell"]["screen"], "signIn");
  checkGolden("sign-in", view);
}

// Strings of a view that a creator reads: every text except the ones that are data by their
// field (ids, addresses, intents, icons, form values) and the parts isolated as user or service
// data (between U+2068 and U+2069).
void readTexts(const Json& value, std::string_view field, std::vector<std::string>& out) {
  static const std::set<std::string, std::less<>> kDataFields = {
      "id",        "href",     "icon",        "url",     "email",  "origin",   "value",  "picture",
      "kind",      "intent",   "location",    "page",    "tone",   "status",   "name",   "username",
      "trigger",   "reply",    "displayName", "link",    "token",  "voiceURI", "lang",   "path",
      "key",       "state",    "comment",     "message", "gift",   "initial",  "avatar", "locale",
      "direction", "wordmark", "type",        "seq",     "metric", "mode",     "scene",  "source"};
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!kDataFields.contains(key)) readTexts(member, key, out);
    }
  } else if (value.is_array()) {
    for (const Json& member : value) readTexts(member, field, out);
  } else if (value.is_string()) {
    std::string text = value.get<std::string>();
    std::string kept;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 3, "\u2068") == 0) {
        ++depth;
        i += 2;
      } else if (text.compare(i, 3, "\u2069") == 0) {
        if (depth > 0) --depth;
        i += 2;
      } else if (depth == 0) {
        kept.push_back(text[i]);
      }
    }
    out.push_back(std::move(kept));
  }
}

// Two Latin words of two letters or more in a row, leaving out the names of products and
// services (which Arabic texts write in Latin letters) and addresses.
bool hasEnglishWords(std::string_view text) {
  static const std::set<std::string, std::less<>> kNames = {
      "KAVRO", "OBS", "Studio",   "TikTok",  "LIVE",    "Windows", "WebSocket", "API",
      "Super", "Fan", "Subathon", "Browser", "Control", "audio",   "via",       "Ctrl",
      "Shift", "AE",  "US",       "SA",      "ar",      "en",      "EN",        "AR",
      "Enter", "URL", "TTS",      "ID",      "PC",      "http",    "https",     "localhost"};
  int run = 0;
  std::string word;
  auto finishWord = [&] {
    if (word.size() >= 2 && !kNames.contains(word)) {
      if (++run >= 2) return true;
    } else if (!word.empty()) {
      run = 0;
    }
    word.clear();
    return false;
  };
  for (std::size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ' ';
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'') {
      word.push_back(c);
      continue;
    }
    if (finishWord()) return true;
    // Anything but a space or simple punctuation between two words breaks the run.
    if (c != ' ' && c != ',' && c != ':' && c != '.') run = 0;
    if (static_cast<unsigned char>(c) >= 0x80) run = 0;
  }
  return false;
}

TEST_F(GoldenViewsTest, ArabicViewsHaveNoEnglishSentence) {
  store_.set(store::keys::kLocale, "ar");
  start(true);
  std::set<std::string, std::less<>> seen;
  auto check = [&](std::string_view pageId) {
    Json view = viewOf(pageId);
    ASSERT_EQ(view["shell"]["locale"], "ar");
    std::vector<std::string> texts;
    readTexts(view, "", texts);
    for (const std::string& text : texts) {
      if (hasEnglishWords(text) && seen.insert(text).second) {
        ADD_FAILURE() << pageId << ": " << text;
      }
    }
  };
  for (const PageInfo& page : pageTable()) check(page.id);
}

}  // namespace
}  // namespace kavro::shell::app
