/*
 * Tests how a rule's outputs run, in two layers. ExecutorTest drives a real ActionEngine and
 * OutputExecutor on a manual clock: a rule is queued, the executor calls the fake ports, and the
 * test decides when, or whether, each completion is called. What comes out is read from the
 * overlay, the history text, the completed and failed counts and the simulated time. ViewPortsTest
 * then checks the ports made by makeViewOutputPorts, which pass sound, speech and keys to a view
 * or a native bridge and translate the answers into output ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/action_engine.hpp"
#include "core/outputs/output_executor.hpp"
#include "core/outputs/view_ports.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::outputs {
namespace {

// Ports that record every call in start order and keep the completions for the test to call.
struct FakePorts {
  // Shared by the ports below to show the order between kinds of output; the other vectors keep
  // the order within one kind.
  std::vector<std::string> calls;
  std::vector<std::pair<AudioRequest, OutputEnd>> audio;
  std::vector<std::pair<SpeechRequest, std::function<void()>>> speech;
  std::vector<std::pair<std::string, OutputEnd>> keys;
  std::vector<std::pair<service::HttpRequest, std::function<void(service::HttpResult)>>> http;
  int cancels = 0;

  // The lambdas capture this, so the FakePorts object has to stay in place and outlive whatever
  // holds the returned ports.
  OutputPorts ports() {
    OutputPorts p;
    p.playAudio = [this](AudioRequest request, OutputEnd end) {
      calls.push_back("audio");
      audio.emplace_back(std::move(request), std::move(end));
    };
    p.speak = [this](SpeechRequest request, std::function<void()> done) {
      calls.push_back("speech");
      speech.emplace_back(std::move(request), std::move(done));
    };
    p.cancelSpeech = [this] { ++cancels; };
    p.pressKey = [this](std::string key, OutputEnd end) {
      calls.push_back("keyboard");
      keys.emplace_back(std::move(key), std::move(end));
    };
    p.sendHttp = [this](service::HttpRequest request,
                        std::function<void(service::HttpResult)> done) {
      calls.push_back("control");
      http.emplace_back(std::move(request), std::move(done));
    };
    // Offers the three outcomes the executor has to handle: a file under /srv/ gets a link,
    // another file URL gets an empty string, and anything else passes through unchanged.
    p.linkMedia = [](std::string_view url) -> std::string {
      if (url.starts_with("file:///srv/")) return "http://127.0.0.1:47800/media/abc.mp4";
      if (url.starts_with("file:")) return "";
      return std::string(url);
    };
    return p;
  }
};

service::HttpResult httpAnswer(long status, std::string body) {
  service::HttpResult result;
  result.transportOk = true;
  result.status = status;
  result.body = std::move(body);
  return result;
}

// The display name "Ana" is what the overlay tests expect as the title of a message card and in
// place of {user}.
Json comment(const std::string& text = "hello there") {
  return Json{{"id", "e1"},        {"source", "comment"},  {"kind", "comment"},
              {"username", "ana"}, {"displayName", "Ana"}, {"comment", text},
              {"giftName", "Rose"}};
}

// Builds a rule with a three second duration, which is where the 3000 ms expected in many tests
// comes from. Entries in fields replace the defaults of the same name, so {"name", ""} yields a
// rule without a usable name.
Json rule(const Json& outputs, const Json& fields = Json::object()) {
  Json r = Json{{"id", "r1"},         {"name", "Rule one"},
                {"enabled", true},    {"trigger", "specificComment"},
                {"outputs", outputs}, {"messageText", "Hi {user}"},
                {"duration", 3}};
  r.update(fields);
  return r;
}

class ExecutorTest : public ::testing::Test {
 protected:
  ExecutorTest() { engine_.setTtsSettings(engine::TtsSettings{}); }

  // Queues the rule and runs until its outputs have started.
  void run(const Json& r, const Json& event = comment()) {
    // A fatal check in a helper leaves just the helper, so the calling test carries on after a
    // failure here.
    ASSERT_TRUE(engine_.enqueueRule(r, event));
    // Advancing by zero runs what is due now without moving the clock, so the outputs start at the
    // time the rule was queued.
    scheduler_.advance(0);
    ASSERT_TRUE(engine_.active());
  }
  // Simulated milliseconds until the running job ends.
  std::int64_t msUntilDone() {
    // Counts from this call and not from the start of the job, so time a test has already advanced
    // is missing from the result.
    common::EpochMs start = scheduler_.nowMs();
    // Jumps from timer to timer. It also stops when no timer is left, so a job that would never
    // end gives a wrong time instead of a hang.
    while (engine_.active() && scheduler_.runNextTimer()) {
    }
    scheduler_.runPosted();
    return scheduler_.nowMs() - start;
  }
  [[nodiscard]] std::string lastHistory() const {
    // The newest entry is at the front. At least one job must have ended before this is called,
    // since front() on an empty history is undefined.
    return engine_.snapshot().history.front().message;
  }

  // The order of these members matters. executor_ is built from fake_ and engine_ from scheduler_
  // and executor_, and destruction runs in reverse, so the ports' captured pointer stays valid
  // while the engine and executor go away.
  runtime::ManualScheduler scheduler_;
  FakePorts fake_;
  std::shared_ptr<OutputExecutor> executor_ = std::make_shared<OutputExecutor>(fake_.ports());
  engine::ActionEngine engine_{scheduler_, 1, executor_};
};

TEST_F(ExecutorTest, OverlayFollowsTheOutputsAndTheMediaReference) {
  struct Case {
    const char* name;
    Json outputs;
    Json fields;
    std::string type;
    std::string title;
    std::optional<std::string> mediaUrl;
  };
  // A card is of type "media" when a reference is found: mediaName, or the gift picture unless
  // showGiftImage is false. Its title is then the rule's name, or "Media action" if that is empty,
  // instead of the viewer's display name. In the last case linkMedia returns "" for the C: file,
  // and the overlay keeps the file URL.
  const std::vector<Case> cases = {
      {"message only", Json::array({"message"}), Json::object(), "message", "Ana", std::nullopt},
      {"no media reference", Json::array({"message", "media"}), Json::object(), "message", "Ana",
       std::nullopt},
      {"gift image hidden", Json::array({"message", "media"}),
       Json{{"showGiftImage", false}, {"giftImageUrl", "/assets/tiktok-gifts/ae/rose.webp"}},
       "message", "Ana", std::nullopt},
      {"gift image", Json::array({"message", "media"}),
       Json{{"giftImageUrl", "/assets/tiktok-gifts/ae/rose.webp"}}, "media", "Rule one",
       "/assets/tiktok-gifts/ae/rose.webp"},
      {"local file linked", Json::array({"media"}),
       Json{{"mediaName", "file:///srv/clip.mp4"}, {"name", ""}}, "media", "Media action",
       "http://127.0.0.1:47800/media/abc.mp4"},
      {"unservable file kept", Json::array({"media"}), Json{{"mediaName", R"(C:\clips\a.mp4)"}},
       "media", "Rule one", "file:///C:/clips/a.mp4"},
  };
  for (const Case& c : cases) {
    run(rule(c.outputs, c.fields));
    auto overlay = engine_.snapshot().overlay;
    ASSERT_TRUE(overlay) << c.name;
    EXPECT_EQ(overlay->id, engine_.active()->id) << c.name;
    EXPECT_EQ(overlay->type, c.type) << c.name;
    EXPECT_EQ(overlay->title, c.title) << c.name;
    EXPECT_EQ(overlay->message, "Hi Ana") << c.name;
    EXPECT_EQ(overlay->mediaUrl, c.mediaUrl) << c.name;
    EXPECT_EQ(overlay->position, "center") << c.name;
    // Lets the job finish, so that the overlay's removal can be checked and the next case starts
    // with an idle engine.
    msUntilDone();
    EXPECT_FALSE(engine_.snapshot().overlay) << c.name;
  }
  // A media output without a usable reference shows nothing and still completes.
  run(rule(Json::array({"media"}), Json{{"position", "top"}}));
  EXPECT_FALSE(engine_.snapshot().overlay);
  EXPECT_EQ(msUntilDone(), 3000);
  // The six cases plus the run without a reference make seven completed jobs; showing nothing is
  // not a failure.
  EXPECT_EQ(engine_.completed(), cases.size() + 1);
}

TEST_F(ExecutorTest, StreamCardCarriesGiftPictureAvatarAndDisplayControls) {
  const std::string rose = "/assets/tiktok-gifts/ae/rose.webp";
  const std::string pic = "https://cdn.test/ana.webp";
  struct Case {
    const char* name;
    Json outputs;
    Json fields;
    std::string avatar;  // the event's avatarUrl
    std::optional<std::string> giftImageUrl;
    std::optional<std::string> avatarUrl;
  };
  // The gift picture comes from the rule and may be a local file, which goes through linkMedia.
  // The avatar comes from the event, so web and inline data URLs pass while file and relative ones
  // are dropped.
  const std::vector<Case> cases = {
      {"message with gift and avatar", Json::array({"message"}), Json{{"giftImageUrl", rose}}, pic,
       rose, pic},
      {"media card keeps the gift too", Json::array({"media"}), Json{{"giftImageUrl", rose}}, pic,
       rose, pic},
      {"gift picture hidden", Json::array({"message"}),
       Json{{"giftImageUrl", rose}, {"showGiftImage", false}}, pic, std::nullopt, pic},
      {"avatar hidden", Json::array({"message"}), Json{{"showAvatar", false}}, pic, std::nullopt,
       std::nullopt},
      {"local file served as gift", Json::array({"message"}),
       Json{{"giftImageUrl", "file:///srv/rose.png"}}, "", "http://127.0.0.1:47800/media/abc.mp4",
       std::nullopt},
      {"inline avatar", Json::array({"message"}), Json::object(), "data:image/png;base64,AA",
       std::nullopt, "data:image/png;base64,AA"},
      // The service names the picture: it never makes this PC serve one of its own files.
      {"local avatar refused", Json::array({"message"}), Json::object(), "file:///home/me/a.png",
       std::nullopt, std::nullopt},
      {"relative avatar refused", Json::array({"message"}), Json::object(), "/uploads/a.png",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Json event = comment();
    // A case without an avatar sends an event that lacks the field, not one with an empty string.
    if (!c.avatar.empty()) event["avatarUrl"] = c.avatar;
    run(rule(c.outputs, c.fields), event);
    auto overlay = engine_.snapshot().overlay;
    ASSERT_TRUE(overlay) << c.name;
    EXPECT_EQ(overlay->giftImageUrl, c.giftImageUrl) << c.name;
    EXPECT_EQ(overlay->avatarUrl, c.avatarUrl) << c.name;
    msUntilDone();
  }

  // The display controls go as the rule holds them; the record's JSON leaves out what is absent.
  run(rule(Json::array({"message"}), Json{{"showName", false},
                                          {"nameSize", 40},
                                          {"nameColor", "#00ff00"},
                                          {"messageFont", "Tajawal"},
                                          {"borderColor", nullptr}}));
  Json shown = engine_.snapshot().overlay->toJson();
  // The null borderColor must vanish instead of being sent as null, so four of the five controls
  // remain.
  EXPECT_EQ(shown["style"], (Json{{"showName", false},
                                  {"nameSize", 40},
                                  {"nameColor", "#00ff00"},
                                  {"messageFont", "Tajawal"}}));
  EXPECT_FALSE(shown.contains("giftImageUrl"));
  EXPECT_FALSE(shown.contains("avatarUrl"));
  msUntilDone();
  run(rule(Json::array({"message"})));
  // Without any display control the whole style key is left out, not sent as an empty object.
  EXPECT_FALSE(engine_.snapshot().overlay->toJson().contains("style"));
  msUntilDone();
}

TEST_F(ExecutorTest, OutputsStartTogetherInOrderWithTheirArguments) {
  engine_.setControlTarget(engine::ControlTarget{"https://kavro.example/", "kwt_1"});
  engine::TtsSettings tts;
  tts.voiceURI = "urn:voice";
  tts.lang = "ar-SA";
  tts.rate = 7;  // changed on the page without clamping
  tts.pitch = -1;
  engine_.setTtsSettings(tts);
  // The outputs are listed in nearly the reverse of the order they must start in, so the check on
  // calls below proves that the executor's own order wins. The volume is a percentage: 150 becomes
  // 1.5 and is clamped to 1.0.
  run(rule(Json::array({"control", "keyboard", "tts", "audio", "message"}),
           Json{{"audioName", "/sounds/a.mp3"}, {"keyboardKey", "F13"}, {"volume", 150}}));

  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"audio", "speech", "keyboard", "control"}));
  // The relative sound path is resolved against the control target's origin, the same one the
  // control request uses.
  EXPECT_EQ(fake_.audio[0].first.url, "https://kavro.example/sounds/a.mp3");
  EXPECT_EQ(fake_.audio[0].first.volume, 1.0);
  const SpeechRequest& speech = fake_.speech[0].first;
  // Speech reads the event's comment, not the rule's messageText, which would have given "Hi Ana".
  EXPECT_EQ(speech.text, "hello there");
  EXPECT_EQ(speech.voiceURI, "urn:voice");
  EXPECT_EQ(speech.lang, "ar-SA");
  // The settings are clamped on the way out: rate 7 becomes 2.0 and, below, pitch -1 becomes 0.0.
  EXPECT_EQ(speech.rate, 2.0);
  EXPECT_EQ(speech.pitch, 0.0);
  EXPECT_EQ(speech.volume, 1.0);
  EXPECT_EQ(fake_.keys[0].first, "F13");
  const service::HttpRequest& control = fake_.http[0].first;
  EXPECT_EQ(control.url, "https://kavro.example/api/actions/control");
  // The token travels in the JSON body, as the next check shows, and not in a header.
  for (const auto& [name, value] : control.headers) EXPECT_NE(name, "Authorization");
  EXPECT_EQ(Json::parse(*control.body)["token"], "kwt_1");

  // All four ends arrive at simulated time zero, so the job then lasts for the rule's duration of
  // 3000 ms.
  fake_.audio[0].second(std::nullopt);
  fake_.speech[0].second();
  fake_.keys[0].second(std::nullopt);
  fake_.http[0].second(httpAnswer(200, "<html>ok</html>"));
  EXPECT_EQ(msUntilDone(), 3000);
  EXPECT_EQ(lastHistory(), "Action completed locally.");
}

TEST_F(ExecutorTest, RunningTimeFollowsTheSoundUpTo15Seconds) {
  struct Case {
    std::optional<std::int64_t> soundMs;  // none: the rule has no sound
    std::int64_t expected;
  };
  // The running time is the longer of the duration and the sound, with the sound counted up to 15
  // seconds. A 1 s sound therefore still takes 3 s, and a 30 s sound is left behind at 15 s.
  for (const Case& c :
       std::vector<Case>{{10'000, 10'000}, {30'000, 15'000}, {std::nullopt, 3000}, {1000, 3000}}) {
    // Keeps index 0 pointing at the current case's sound.
    fake_.audio.clear();
    run(rule(Json::array({"audio"}),
             c.soundMs ? Json{{"audioName", "https://cdn.example/a.mp3"}} : Json::object()));
    common::EpochMs start = scheduler_.nowMs();
    runtime::Timer soundEnds;
    if (c.soundMs) {
      ASSERT_EQ(fake_.audio.size(), 1U);
      // Calls the completion at the sound's length, as a player would. For the 30 s sound that is
      // after the job has already ended.
      soundEnds = scheduler_.callAfter(*c.soundMs, [this] { fake_.audio[0].second(std::nullopt); });
    }
    while (engine_.active() && scheduler_.runNextTimer()) {
    }
    EXPECT_EQ(scheduler_.nowMs() - start, c.expected) << c.expected;
    EXPECT_EQ(lastHistory(), "Action completed locally.");
    // The 30 s sound ends during this advance, while audio[0] still holds its completion; the next
    // case clears it.
    scheduler_.advance(30'000);  // a late end of the sound changes nothing
  }
  EXPECT_EQ(engine_.completed(), 4U);
  // A sound cut off by the 15 second limit counts as completed, not as failed.
  EXPECT_EQ(engine_.failed(), 0U);
}

TEST_F(ExecutorTest, FirstFailureInStartOrderNotInTime) {
  engine_.setControlTarget(engine::ControlTarget{"https://kavro.example", "kwt_1"});
  run(rule(Json::array({"keyboard", "control", "audio"}),
           Json{{"keyboardKey", "Ctrl+Foo"}, {"audioName", "https://cdn.example/a.mp3"}}));
  // The control request fails first in time, but the keyboard comes before it in start order, so
  // the keyboard's text must be the one in the history.
  fake_.http[0].second(httpAnswer(403, R"({"error":"Not allowed"})"));
  scheduler_.advance(100);
  fake_.keys[0].second("Unsupported keyboard key: Foo");
  fake_.audio[0].second(std::nullopt);
  // The clock has already moved 100 ms, so 2900 of the 3000 ms remain.
  EXPECT_EQ(msUntilDone(), 2900) << "the other outputs are not cut short";
  EXPECT_EQ(lastHistory(), "Action failed locally: Unsupported keyboard key: Foo");
  EXPECT_EQ(engine_.failed(), 1U);

  // A failure without text, and a failed sound ahead of a failed control.
  run(rule(Json::array({"control", "audio"}), Json{{"audioName", "https://cdn.example/a.mp3"}}));
  // The fake keeps requests from earlier runs, so this second control request is at index 1, and
  // the third at index 2.
  fake_.http[1].second(httpAnswer(500, "<html>Internal Server Error</html>"));
  // An empty string is still a failure, because success is nullopt. Sound starts before control,
  // so the general text is reported and not the control error that came first.
  fake_.audio[1].second("");
  msUntilDone();
  EXPECT_EQ(lastHistory(), "Action failed locally: Action output failed.");

  run(rule(Json::array({"control"})));
  fake_.http[2].second(httpAnswer(500, "<html>Internal Server Error</html>"));
  msUntilDone();
  EXPECT_EQ(lastHistory(), "Action failed locally: Control action failed (addLikes)");
}

TEST_F(ExecutorTest, ControlWithoutATargetSendsNothing) {
  // No target, an empty token and an empty origin are treated alike: the output is skipped, and
  // the job completes after its normal duration.
  for (const std::optional<engine::ControlTarget>& target :
       {std::optional<engine::ControlTarget>(),
        std::optional<engine::ControlTarget>(engine::ControlTarget{"https://kavro.example", ""}),
        std::optional<engine::ControlTarget>(engine::ControlTarget{"", "kwt_1"})}) {
    engine_.setControlTarget(target);
    run(rule(Json::array({"control"})));
    EXPECT_EQ(msUntilDone(), 3000);
  }
  EXPECT_TRUE(fake_.http.empty());
  EXPECT_EQ(engine_.completed(), 3U);
}

TEST_F(ExecutorTest, AClientThatLosesTheControlRequestCannotHoldTheQueue) {
  engine_.setControlTarget(engine::ControlTarget{"https://kavro.example", "kwt_1"});
  run(rule(Json::array({"control"})));
  // The fake never answers the request, so the job ends at the executor's own limit of 20 seconds.
  // Unlike an overlong sound, this counts as a failure.
  EXPECT_EQ(msUntilDone(), 20'000);
  EXPECT_EQ(engine_.failed(), 1U);
}

TEST_F(ExecutorTest, SpeechIsSilentWhenDisabledAndBoundedWhenItNeverEnds) {
  engine::TtsSettings off;
  off.enabled = false;
  engine_.setTtsSettings(off);
  run(rule(Json::array({"tts"}), Json{{"duration", 2}}));
  // With speech disabled the port is not called at all, and the job simply lasts its two seconds.
  EXPECT_EQ(msUntilDone(), 2000);
  EXPECT_TRUE(fake_.speech.empty());

  engine_.setTtsSettings(engine::TtsSettings{});
  run(rule(Json::array({"tts"})));
  ASSERT_EQ(fake_.speech.size(), 1U);
  EXPECT_EQ(fake_.speech[0].first.volume, 0.8) << "the settings' volume without a rule volume";
  // The same limit goes out with the request and bounds the job, so view and executor give up
  // after the same time.
  const std::int64_t limit = fake_.speech[0].first.timeoutMs;
  EXPECT_EQ(limit, speechSafetyMs("hello there", 1));
  // The speech's done is never called, so the job runs to the limit. It is then cancelled once and
  // still recorded as completed.
  EXPECT_EQ(msUntilDone(), limit);
  EXPECT_EQ(fake_.cancels, 1) << "the view is told to stop";
  EXPECT_EQ(lastHistory(), "Action completed locally.");

  // Longer texts and slower voices get longer, but never unbounded, limits.
  EXPECT_LT(speechSafetyMs("hi", 1), speechSafetyMs(std::string(200, 'a'), 1));
  EXPECT_LT(speechSafetyMs("hello", 2), speechSafetyMs("hello", 0.5));
  // A million characters at half speed hit the ceiling of 600'000 ms, which is ten minutes.
  EXPECT_EQ(speechSafetyMs(std::string(1'000'000, 'a'), 0.5), 600'000);
}

// The view side of the ports: effects to the primary view, the native keyboard.
class ViewPortsTest : public ::testing::Test {
 protected:
  struct Sent {
    std::string effect;
    Json args;
    std::int64_t timeoutMs;
    std::function<void(const EffectAnswer&)> done;
  };
  // Replies inside invoke with whatever next holds, so a test has to set next before it presses a
  // key.
  class FakeBridge final : public runtime::NativeBridge {
   public:
    void invoke(std::string_view command, Json args,
                std::function<void(runtime::NativeReply)> reply) override {
      calls.emplace_back(std::string(command), std::move(args));
      reply(next);
    }
    std::vector<std::pair<std::string, Json>> calls;
    runtime::NativeReply next;
  };

  // A bridge sends keys to the desktop keyboard; nullptr sends them to the view. The callbacks
  // capture the fixture and read connected_ at the moment they are called.
  OutputPorts ports(runtime::NativeBridge* bridge) {
    ViewEffects view;
    view.connected = [this] { return connected_; };
    view.request = [this](std::string_view effect, Json args, std::int64_t timeoutMs,
                          std::function<void(const EffectAnswer&)> done) {
      sent_.push_back({std::string(effect), std::move(args), timeoutMs, std::move(done)});
    };
    return makeViewOutputPorts(std::move(view), bridge, nullptr, nullptr);
  }

  bool connected_ = true;
  std::vector<Sent> sent_;
};

TEST_F(ViewPortsTest, WithoutAViewSoundFailsClearlyAndSpeechEndsAtOnce) {
  connected_ = false;
  OutputPorts p = ports(nullptr);
  // The outer optional tells whether the callback ran, the inner one holds the failure text. A
  // single optional could not tell "ended without failure" from "never called".
  std::optional<std::optional<std::string>> audio;
  p.playAudio({"https://cdn.example/a.mp3", 0.5}, [&](auto failure) { audio = failure; });
  EXPECT_EQ(audio, std::optional<std::string>("No window is open to play the sound."));
  bool spoken = false;
  p.speak(SpeechRequest{}, [&] { spoken = true; });
  EXPECT_TRUE(spoken);
  std::optional<std::optional<std::string>> key;
  p.pressKey("F13", [&](auto failure) { key = failure; });
  ASSERT_TRUE(key.has_value()) << "the key output ends at once";
  // A key without a view or a bridge ends without failure, whereas the sound above reports one.
  EXPECT_EQ(*key, std::nullopt);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ViewPortsTest, SoundAndSpeechGoToTheViewAndEndWithItsAnswer) {
  OutputPorts p = ports(nullptr);
  std::vector<std::optional<std::string>> ends;
  // Starts three sounds so that each can get a different answer below.
  for (int i = 0; i < 3; ++i) {
    p.playAudio({"http://127.0.0.1:47800/media/a.mp3", 0.7},
                [&](std::optional<std::string> failure) { ends.push_back(failure); });
  }
  ASSERT_EQ(sent_.size(), 3U);
  EXPECT_EQ(sent_[0].effect, "audio.play");
  EXPECT_EQ(sent_[0].args.dump(), R"({"url":"http://127.0.0.1:47800/media/a.mp3","volume":0.7})");
  // Longer than the 15 seconds for which a job waits on a sound, so the view's timeout does not
  // cut in first.
  EXPECT_GT(sent_[0].timeoutMs, 15'000);
  sent_[0].done({true, "", false});
  sent_[1].done({false, "MEDIA_ELEMENT_ERROR: Format error", false});
  // The answer with the last flag set, a view that did not reply in time, ends the sound without
  // failure, although the answer is not ok and has a text. An answer without that flag passes its
  // error on.
  sent_[2].done({false, "The view did not answer in time.", true});
  EXPECT_EQ(ends, (std::vector<std::optional<std::string>>{
                      std::nullopt, "MEDIA_ELEMENT_ERROR: Format error", std::nullopt}));

  // The last value, 12'000, is not part of the effect's arguments; it becomes the timeout of the
  // request.
  SpeechRequest speech{"hi", "urn:v", "en-US", 1.5, 0.5, 0.25, 12'000};
  int spoken = 0;
  p.speak(speech, [&] { ++spoken; });
  EXPECT_EQ(sent_[3].effect, "speech.speak");
  EXPECT_EQ(
      sent_[3].args.dump(),
      R"({"text":"hi","voiceURI":"urn:v","lang":"en-US","rate":1.5,"pitch":0.5,"volume":0.25})");
  EXPECT_EQ(sent_[3].timeoutMs, 12'000);
  sent_[3].done({false, "The view closed before the effect ended.", false});
  EXPECT_EQ(spoken, 1) << "speech never fails";
  p.cancelSpeech();
  EXPECT_EQ(sent_[4].effect, "speech.cancel");
}

TEST_F(ViewPortsTest, KeysGoToTheDesktopKeyboardOrToTheViewItself) {
  FakeBridge bridge;
  OutputPorts native = ports(&bridge);
  std::vector<std::optional<std::string>> ends;
  // The text of a successful reply is dropped and the output ends with nullopt; for a failed reply
  // the error text becomes the failure.
  bridge.next = runtime::NativeReply{true, "Pressed F13.", ""};
  native.pressKey("F13", [&](auto failure) { ends.push_back(failure); });
  bridge.next = runtime::NativeReply{false, nullptr, "Unsupported keyboard key: Foo"};
  native.pressKey("Ctrl+Foo", [&](auto failure) { ends.push_back(failure); });
  ASSERT_EQ(bridge.calls.size(), 2U);
  EXPECT_EQ(bridge.calls[0].first, "press_key");
  EXPECT_EQ(bridge.calls[0].second.dump(), R"({"key":"F13"})");
  EXPECT_EQ(ends, (std::vector<std::optional<std::string>>{std::nullopt,
                                                           "Unsupported keyboard key: Foo"}));
  EXPECT_TRUE(sent_.empty());

  OutputPorts preview = ports(nullptr);
  preview.pressKey("Ctrl+Foo", [&](auto failure) { ends.push_back(failure); });
  // The last entry was the bridge's error for this same key, so nullopt here proves that the view
  // path ended at once and without checking the key.
  EXPECT_EQ(ends.back(), std::nullopt);
  ASSERT_EQ(sent_.size(), 1U);
  EXPECT_EQ(sent_[0].effect, "key.dispatch");
  EXPECT_EQ(sent_[0].args.dump(), R"({"key":"Ctrl+Foo"})");
  // No completion is handed over, so whatever the view answers cannot reach the output.
  EXPECT_FALSE(sent_[0].done);
}

}  // namespace
}  // namespace kavro::outputs
