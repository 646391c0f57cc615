/*
 * Runs the ports from makeViewOutputPorts against two in-memory places, the window and the overlay
 * page, and checks which one is asked to play and when the end callback fires. A request is parked
 * in its FakePlace together with its callback, so the test decides when and how that place
 * answers. The renderer is held back the same way: its callback waits in renders_ until the test
 * hands it a URL, or an empty string for a failed render. Ask indexes count from the start of a
 * test, so inserting a play or speak shifts the later ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/outputs/view_ports.hpp"

namespace kavro::outputs {
namespace {

// One place views play in (the window or the overlay page): what it was asked, the answers to
// give, and whether it is there.
struct FakePlace {
  bool up = true;
  struct Ask {
    std::string effect;
    Json args;
    std::int64_t timeoutMs = 0;
    std::function<void(const EffectAnswer&)> done;
  };
  std::vector<Ask> asks;

  // Moves the callback out of the list before running it, because the callback may make the ports
  // ask this same place again, and the growing vector would then relocate its elements. The ASSERT
  // only leaves this helper, not the calling test.
  void answer(std::size_t index, EffectAnswer result) {
    auto done = std::move(asks.at(index).done);
    ASSERT_TRUE(done);
    done(result);
  }
};

class SoundPlaceTest : public ::testing::Test {
 protected:
  // Every set of ports made here reports to the same fakes, so counts carry on across sets. The
  // lambdas capture this, so the ports must not outlive the fixture. With withRenderer false,
  // renderSpeech stays an empty std::function.
  OutputPorts ports(bool withRenderer = true) {
    ViewEffects view;
    // Reads the flag at each query, so a test can take a place away or bring it back after the
    // ports are built.
    view.connected = [this] { return window_.up; };
    view.request = [this](std::string_view effect, Json args, std::int64_t timeoutMs,
                          std::function<void(const EffectAnswer&)> done) {
      window_.asks.push_back({std::string(effect), std::move(args), timeoutMs, std::move(done)});
    };
    view.overlayConnected = [this] { return overlay_.up; };
    view.overlayRequest = [this](std::string_view effect, Json args, std::int64_t timeoutMs,
                                 std::function<void(const EffectAnswer&)> done) {
      overlay_.asks.push_back({std::string(effect), std::move(args), timeoutMs, std::move(done)});
    };
    if (withRenderer) {
      view.renderSpeech = [this](const SpeechRequest& request,
                                 std::function<void(std::string)> done) {
        rendered_.push_back(request.text);
        renders_.push_back(std::move(done));
      };
    }
    view.note = [this](std::string_view text) { notes_.emplace_back(text); };
    view.speechPlayed = [this](const std::string& url) { played_.push_back(url); };
    return makeViewOutputPorts(std::move(view), nullptr, nullptr, nullptr);
  }

  // Adds one entry to ends_ per finished sound, in the order they end: nullopt when it played,
  // otherwise the reason.
  void play(OutputPorts& p, SoundPlace place) {
    p.playAudio(AudioRequest{"http://127.0.0.1:47800/media/a.mp3", 0.5, place},
                [this](std::optional<std::string> failure) { ends_.push_back(failure); });
  }

  // The end callback carries no result, so spoken_ tells only that a speech is over, not how it
  // went.
  void speak(OutputPorts& p, SoundPlace place) {
    SpeechRequest request;
    request.text = "hello there";
    request.place = place;
    request.timeoutMs = 12'000;
    p.speak(request, [this] { ++spoken_; });
  }

  FakePlace window_;
  FakePlace overlay_;
  std::vector<std::string> notes_;
  std::vector<std::optional<std::string>> ends_;
  std::vector<std::string> rendered_;
  std::vector<std::function<void(std::string)>> renders_;
  int spoken_ = 0;
  std::vector<std::string> played_;  // clips the overlay page is done with
};

TEST_F(SoundPlaceTest, SettingNamesThePlace) {
  EXPECT_EQ(soundPlaceOf("overlay"), SoundPlace::kOverlay);
  EXPECT_EQ(soundPlaceOf("both"), SoundPlace::kBoth);
  // The match is exact and case-sensitive: "Overlay" is as unknown as "obs", and both fall back to
  // this PC.
  for (std::string_view other : {"pc", "", "Overlay", "obs"}) {
    EXPECT_EQ(soundPlaceOf(other), SoundPlace::kThisPc) << other;
  }
}

TEST_F(SoundPlaceTest, OverlaySoundPlaysOnlyThereAndEndsOnItsAnswer) {
  OutputPorts p = ports();
  play(p, SoundPlace::kOverlay);
  EXPECT_TRUE(window_.asks.empty());
  ASSERT_EQ(overlay_.asks.size(), 1u);
  EXPECT_EQ(overlay_.asks[0].effect, "audio.play");
  EXPECT_EQ(overlay_.asks[0].args["url"], "http://127.0.0.1:47800/media/a.mp3");
  EXPECT_EQ(overlay_.asks[0].timeoutMs, kAudioEffectLimitMs);
  EXPECT_TRUE(ends_.empty());
  overlay_.answer(0, {true, "", false});
  ASSERT_EQ(ends_.size(), 1u);
  EXPECT_EQ(ends_[0], std::nullopt);
  EXPECT_TRUE(window_.asks.empty());
  EXPECT_TRUE(notes_.empty());
}

TEST_F(SoundPlaceTest, APageThatRefusesLeavesTheSoundAndTheSpeechToThisPc) {
  OutputPorts p = ports();
  play(p, SoundPlace::kOverlay);
  // The refusal makes the ports ask the window from inside this call, so the window's ask can be
  // checked on the next line.
  overlay_.answer(0, {false, "play() failed because the user didn't interact", false});
  ASSERT_EQ(window_.asks.size(), 1u);
  EXPECT_EQ(window_.asks[0].effect, "audio.play");
  EXPECT_EQ(window_.asks[0].args["url"], "http://127.0.0.1:47800/media/a.mp3");
  EXPECT_TRUE(ends_.empty()) << "the sound ends when this PC has played it";
  window_.answer(0, {true, "", false});
  ASSERT_EQ(ends_.size(), 1u);
  EXPECT_EQ(ends_[0], std::nullopt);

  // Without a window the page's reason is the sound's failure.
  window_.up = false;
  play(p, SoundPlace::kOverlay);
  overlay_.answer(1, {false, "The element has no supported sources.", false});
  ASSERT_EQ(ends_.size(), 2u);
  EXPECT_EQ(ends_[1], "The element has no supported sources.");
  window_.up = true;

  // Speech the page refuses is spoken by the window's voices.
  speak(p, SoundPlace::kOverlay);
  // Speech for the overlay is rendered first, so the page gets its ask, the third in this test,
  // only when this callback delivers the URL.
  renders_.back()("http://127.0.0.1:47800/media/s1.wav");
  overlay_.answer(2, {false, "autoplay blocked", false});
  ASSERT_EQ(window_.asks.size(), 2u);
  EXPECT_EQ(window_.asks[1].effect, "speech.speak");
  EXPECT_EQ(spoken_, 0);
  window_.answer(1, {true, "", false});
  EXPECT_EQ(spoken_, 1);

  // In "both" this PC plays anyway: a refusal there asks it nothing more.
  play(p, SoundPlace::kBoth);
  overlay_.answer(3, {false, "blocked", false});
  // The three asks are the first fallback sound, the refused speech and the window's own half of
  // "both". A fourth would mean the sound is heard twice on this PC.
  EXPECT_EQ(window_.asks.size(), 3u);
}

TEST_F(SoundPlaceTest, WithoutAnOverlayPageThisPcPlaysAndThatIsNotedOncePerAbsence) {
  OutputPorts p = ports();
  overlay_.up = false;
  // Three requests in a row find no page: all of them reach the window, yet only one note is
  // written.
  play(p, SoundPlace::kOverlay);
  speak(p, SoundPlace::kBoth);
  play(p, SoundPlace::kOverlay);
  ASSERT_EQ(window_.asks.size(), 3u);
  EXPECT_EQ(window_.asks[1].effect, "speech.speak");  // the window's own voices
  EXPECT_TRUE(overlay_.asks.empty());
  EXPECT_EQ(notes_, std::vector<std::string>{std::string(kOverlayFallbackNote)});

  // The page comes back, then goes again: the next fallback is noted again.
  overlay_.up = true;
  // The fixture offers the ports no event for the page's return, only the overlayConnected query,
  // so this play is where they can notice it and make the next absence worth a note.
  play(p, SoundPlace::kOverlay);
  overlay_.up = false;
  play(p, SoundPlace::kOverlay);
  EXPECT_EQ(notes_.size(), 2u);

  // Nothing anywhere: the sound fails as it always did without a window.
  window_.up = false;
  play(p, SoundPlace::kOverlay);
  // No earlier ask in this test was answered, so an end can come only from the last play, which
  // fails within the call.
  ASSERT_FALSE(ends_.empty());
  EXPECT_TRUE(ends_.back().has_value());
}

TEST_F(SoundPlaceTest, BothWaitsForBothAndFailsOnlyWhenNeitherPlayed) {
  OutputPorts p = ports();
  play(p, SoundPlace::kBoth);
  ASSERT_EQ(window_.asks.size(), 1u);
  ASSERT_EQ(overlay_.asks.size(), 1u);
  // The first answer alone must not end the sound. Once the second is in, one place that played is
  // enough for success, so the window's "blocked" is dropped.
  overlay_.answer(0, {true, "", false});
  EXPECT_TRUE(ends_.empty());
  window_.answer(0, {false, "blocked", false});
  ASSERT_EQ(ends_.size(), 1u);
  EXPECT_EQ(ends_[0], std::nullopt);

  play(p, SoundPlace::kBoth);
  window_.answer(1, {false, "window failed", false});
  overlay_.answer(1, {false, "overlay failed", false});
  ASSERT_EQ(ends_.size(), 2u);
  // When both fail, the reported reason is the window's, which here also answered first.
  EXPECT_EQ(ends_[1], "window failed");

  // An overlay page that stops answering has played past the wait.
  play(p, SoundPlace::kBoth);
  window_.answer(2, {true, "", false});
  overlay_.answer(2, {false, "", true});
  EXPECT_EQ(ends_.at(2), std::nullopt);
}

TEST_F(SoundPlaceTest, OverlaySpeechPlaysTheRenderedAudio) {
  OutputPorts p = ports();
  speak(p, SoundPlace::kOverlay);
  EXPECT_TRUE(window_.asks.empty());
  ASSERT_EQ(rendered_, std::vector<std::string>{"hello there"});
  EXPECT_TRUE(overlay_.asks.empty());  // not before the audio exists
  renders_[0]("http://127.0.0.1:47800/media/s1.wav");
  ASSERT_EQ(overlay_.asks.size(), 1u);
  EXPECT_EQ(overlay_.asks[0].effect, "speech.play");
  EXPECT_EQ(overlay_.asks[0].args["url"], "http://127.0.0.1:47800/media/s1.wav");
  // Speech passes on the request's own limit, unlike audio.play, which uses kAudioEffectLimitMs.
  EXPECT_EQ(overlay_.asks[0].timeoutMs, 12'000);
  EXPECT_EQ(spoken_, 0);
  EXPECT_TRUE(played_.empty()) << "the clip stays while it plays";
  overlay_.answer(0, {true, "", false});
  EXPECT_EQ(spoken_, 1);
  // The clip is reported as done with only after the page's answer; reporting it earlier could
  // take the audio away while it plays.
  EXPECT_EQ(played_, std::vector<std::string>{"http://127.0.0.1:47800/media/s1.wav"});

  // Cancelling reaches both places.
  p.cancelSpeech();
  EXPECT_EQ(overlay_.asks.back().effect, "speech.cancel");
  EXPECT_EQ(window_.asks.back().effect, "speech.cancel");
}

TEST_F(SoundPlaceTest, SpeechThatCannotBeRenderedIsSpokenByTheWindow) {
  OutputPorts p = ports();
  speak(p, SoundPlace::kOverlay);
  // An empty URL means the render failed, so the window is asked to speak the text itself.
  renders_[0]("");
  ASSERT_EQ(window_.asks.size(), 1u);
  EXPECT_EQ(window_.asks[0].effect, "speech.speak");
  window_.answer(0, {true, "", false});
  EXPECT_EQ(spoken_, 1);

  OutputPorts noRenderer = ports(false);
  speak(noRenderer, SoundPlace::kOverlay);
  // Without a renderer there is no callback to wait for: the window is asked during speak, which
  // takes the shared count from 1 to 2.
  EXPECT_EQ(window_.asks.size(), 2u);
}

TEST_F(SoundPlaceTest, BothSpeechWaitsForTheWindowAndTheOverlay) {
  OutputPorts p = ports();
  speak(p, SoundPlace::kBoth);
  // In "both" the window starts at once with its own voices, while the overlay has to wait for the
  // rendered clip.
  ASSERT_EQ(window_.asks.size(), 1u);
  renders_[0]("http://127.0.0.1:47800/media/s2.wav");
  ASSERT_EQ(overlay_.asks.size(), 1u);
  window_.answer(0, {true, "", false});
  EXPECT_EQ(spoken_, 0);
  overlay_.answer(0, {true, "", false});
  EXPECT_EQ(spoken_, 1);

  // In "both", a text that cannot be rendered is not spoken twice by the window.
  speak(p, SoundPlace::kBoth);
  renders_[1]("");
  // One ask from the first speech and one from this. The failed render simply drops the overlay's
  // half, so the window's answer alone ends the speech.
  EXPECT_EQ(window_.asks.size(), 2u);
  window_.answer(1, {true, "", false});
  EXPECT_EQ(spoken_, 2);
}

}  // namespace
}  // namespace kavro::outputs
