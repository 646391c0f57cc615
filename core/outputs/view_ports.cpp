#include "core/outputs/view_ports.hpp"

#include <memory>
#include <utility>

namespace kavro::outputs {
namespace {

constexpr std::string_view kNoView = "No window is open to play the sound.";

struct Shared {
  ViewEffects view;
  bool fallbackNoted = false;

  bool windowUp() const { return view.connected && view.request && view.connected(); }
  bool overlayUp() const {
    return view.overlayConnected && view.overlayRequest && view.overlayConnected();
  }
};

// Which places play one sound: the chosen ones that are there, with this PC standing in for a
// missing overlay page (noted once until an overlay page is seen again).
struct Route {
  bool window = false;
  bool overlay = false;
};

Route route(Shared& shared, SoundPlace place) {
  if (place == SoundPlace::kThisPc) return {true, false};
  if (shared.overlayUp()) {
    shared.fallbackNoted = false;
    return {place == SoundPlace::kBoth, true};
  }
  if (!shared.fallbackNoted && shared.view.note) {
    shared.fallbackNoted = true;
    shared.view.note(kOverlayFallbackNote);
  }
  return {true, false};
}

// Ends once every started part has ended. A sound fails only when it played nowhere; the window's
// reason comes first.
class PartsJoin {
 public:
  PartsJoin(int parts, OutputEnd end) : left_(parts), end_(std::move(end)) {}
  void partEnded(std::optional<std::string> failure) {
    if (failure) {
      if (!failure_) failure_ = std::move(failure);
    } else {
      succeeded_ = true;
    }
    if (--left_ > 0) return;
    OutputEnd end = std::move(end_);
    end(succeeded_ ? std::nullopt : std::move(failure_));
  }

 private:
  int left_;
  OutputEnd end_;
  bool succeeded_ = false;
  std::optional<std::string> failure_;
};

std::function<void(const EffectAnswer&)> audioAnswer(OutputEnd end) {
  return [end = std::move(end)](const EffectAnswer& answer) {
    // A view that stops answering has played past the wait anyway.
    if (answer.ok || answer.timedOut) return end(std::nullopt);
    end(answer.message);
  };
}

Json audioArgs(std::string url, double volume) {
  Json args = Json::object();
  args["url"] = std::move(url);
  args["volume"] = volume;
  return args;
}

void speakInWindow(const std::shared_ptr<Shared>& shared, SpeechRequest speech,
                   std::function<void()> done) {
  // Without a view there is no speech engine: the output ends at once, silently.
  if (!shared->windowUp()) return done();
  Json args = Json::object();
  args["text"] = std::move(speech.text);
  args["voiceURI"] = std::move(speech.voiceURI);
  args["lang"] = std::move(speech.lang);
  args["rate"] = speech.rate;
  args["pitch"] = speech.pitch;
  args["volume"] = speech.volume;
  shared->view.request("speech.speak", std::move(args), speech.timeoutMs,
                       [done = std::move(done)](const EffectAnswer&) { done(); });
}

// The overlay page plays the text rendered to audio by the core. When it cannot be rendered, the
// window speaks it instead, unless it already does.
void speakInOverlay(const std::shared_ptr<Shared>& shared, SpeechRequest speech, bool windowToo,
                    std::function<void()> done) {
  auto fallback = [shared, speech, windowToo, done]() mutable {
    if (windowToo) return done();
    speakInWindow(shared, std::move(speech), std::move(done));
  };
  if (!shared->view.renderSpeech) return fallback();
  std::int64_t timeoutMs = speech.timeoutMs;
  shared->view.renderSpeech(
      speech, [shared, timeoutMs, fallback = std::move(fallback), done](std::string url) mutable {
        if (url.empty() || !shared->overlayUp()) return fallback();
        // The volume is in the rendered audio already.
        // A page that refuses (it may block autoplay) leaves the speech to this PC.
        shared->view.overlayRequest("speech.play", audioArgs(url, 1), timeoutMs,
                                    [shared, url, fallback = std::move(fallback),
                                     done = std::move(done)](const EffectAnswer& answer) mutable {
                                      if (shared->view.speechPlayed) shared->view.speechPlayed(url);
                                      if (answer.ok || answer.timedOut) return done();
                                      fallback();
                                    });
      });
}

}  // namespace

SoundPlace soundPlaceOf(std::string_view setting) {
  if (setting == "overlay") return SoundPlace::kOverlay;
  if (setting == "both") return SoundPlace::kBoth;
  return SoundPlace::kThisPc;
}

OutputPorts makeViewOutputPorts(
    ViewEffects view, runtime::NativeBridge* bridge,
    std::function<void(service::HttpRequest, std::function<void(service::HttpResult)>)> sendHttp,
    std::function<std::string(std::string_view)> linkMedia) {
  auto shared = std::make_shared<Shared>();
  shared->view = std::move(view);

  OutputPorts ports;
  ports.playAudio = [shared](AudioRequest audio, OutputEnd end) {
    Route places = route(*shared, audio.place);
    if (!places.overlay) {
      if (!shared->windowUp()) return end(std::string(kNoView));
      return shared->view.request("audio.play", audioArgs(std::move(audio.url), audio.volume),
                                  kAudioEffectLimitMs, audioAnswer(std::move(end)));
    }
    bool window = places.window && shared->windowUp();
    auto join = std::make_shared<PartsJoin>(window ? 2 : 1, std::move(end));
    auto partEnd = [join](std::optional<std::string> failure) {
      join->partEnded(std::move(failure));
    };
    // A page that refuses (it may block autoplay) leaves the sound to this PC, unless this PC
    // plays it anyway.
    auto overlayEnd = [shared, window, audio, partEnd](std::optional<std::string> failure) {
      if (!failure || window || !shared->windowUp()) return partEnd(std::move(failure));
      shared->view.request("audio.play", audioArgs(audio.url, audio.volume), kAudioEffectLimitMs,
                           audioAnswer(partEnd));
    };
    shared->view.overlayRequest("audio.play", audioArgs(audio.url, audio.volume),
                                kAudioEffectLimitMs, audioAnswer(overlayEnd));
    if (window) {
      shared->view.request("audio.play", audioArgs(std::move(audio.url), audio.volume),
                           kAudioEffectLimitMs, audioAnswer(partEnd));
    }
  };
  ports.speak = [shared](SpeechRequest speech, std::function<void()> done) {
    Route places = route(*shared, speech.place);
    if (!places.overlay) return speakInWindow(shared, std::move(speech), std::move(done));
    bool window = places.window && shared->windowUp();
    auto join =
        std::make_shared<PartsJoin>(window ? 2 : 1, [done = std::move(done)](auto&&) { done(); });
    auto partDone = [join] { join->partEnded(std::nullopt); };
    if (window) speakInWindow(shared, speech, partDone);
    speakInOverlay(shared, std::move(speech), window, partDone);
  };
  ports.cancelSpeech = [shared] {
    if (shared->windowUp()) shared->view.request("speech.cancel", Json::object(), 0, nullptr);
    if (shared->overlayUp()) {
      shared->view.overlayRequest("speech.cancel", Json::object(), 0, nullptr);
    }
  };
  ports.pressKey = [shared, bridge](std::string key, OutputEnd end) {
    if (bridge != nullptr) {
      Json args = Json::object();
      args["key"] = std::move(key);
      const bool scanCodes = shared->view.scanCodes && shared->view.scanCodes();
      bridge->invoke(scanCodes ? "press_key_scancodes" : "press_key", std::move(args),
                     [end = std::move(end)](runtime::NativeReply reply) {
                       if (reply.ok) return end(std::nullopt);
                       end(std::move(reply.refusal));
                     });
      return;
    }
    // Outside the desktop host the key reaches only the view itself, and that always works.
    if (shared->windowUp()) {
      Json args = Json::object();
      args["key"] = std::move(key);
      shared->view.request("key.dispatch", std::move(args), 0, nullptr);
    }
    end(std::nullopt);
  };
  ports.sendHttp = std::move(sendHttp);
  ports.linkMedia = std::move(linkMedia);
  return ports;
}

}  // namespace kavro::outputs
