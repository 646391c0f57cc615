#include "core/outputs/view_ports.hpp"

#include <memory>
#include <utility>

namespace kavro::outputs {
namespace {

constexpr std::string_view kNoView = "No window is open to play the sound.";

}  // namespace

OutputPorts makeViewOutputPorts(
    ViewEffects view, runtime::NativeBridge* bridge,
    std::function<void(service::HttpRequest, std::function<void(service::HttpResult)>)> sendHttp,
    std::function<std::string(std::string_view)> linkMedia) {
  auto shared = std::make_shared<ViewEffects>(std::move(view));
  auto connected = [shared] { return shared->connected && shared->request && shared->connected(); };

  OutputPorts ports;
  ports.playAudio = [shared, connected](AudioRequest audio, OutputEnd end) {
    if (!connected()) return end(std::string(kNoView));
    Json args = Json::object();
    args["url"] = std::move(audio.url);
    args["volume"] = audio.volume;
    shared->request("audio.play", std::move(args), kAudioEffectLimitMs,
                    [end = std::move(end)](const EffectAnswer& answer) {
                      // A view that stops answering has played past the wait anyway.
                      if (answer.ok || answer.timedOut) return end(std::nullopt);
                      end(answer.message);
                    });
  };
  ports.speak = [shared, connected](SpeechRequest speech, std::function<void()> done) {
    // Without a view there is no speech engine: the output ends at once, silently.
    if (!connected()) return done();
    Json args = Json::object();
    args["text"] = std::move(speech.text);
    args["voiceURI"] = std::move(speech.voiceURI);
    args["lang"] = std::move(speech.lang);
    args["rate"] = speech.rate;
    args["pitch"] = speech.pitch;
    args["volume"] = speech.volume;
    shared->request("speech.speak", std::move(args), speech.timeoutMs,
                    [done = std::move(done)](const EffectAnswer&) { done(); });
  };
  ports.cancelSpeech = [shared, connected] {
    if (connected()) shared->request("speech.cancel", Json::object(), 0, nullptr);
  };
  ports.pressKey = [shared, connected, bridge](std::string key, OutputEnd end) {
    if (bridge != nullptr) {
      Json args = Json::object();
      args["key"] = std::move(key);
      bridge->invoke("press_key", std::move(args),
                     [end = std::move(end)](runtime::NativeReply reply) {
                       if (reply.ok) return end(std::nullopt);
                       end(std::move(reply.refusal));
                     });
      return;
    }
    // Outside the desktop host the key reaches only the view itself, and that always works.
    if (connected()) {
      Json args = Json::object();
      args["key"] = std::move(key);
      shared->request("key.dispatch", std::move(args), 0, nullptr);
    }
    end(std::nullopt);
  };
  ports.sendHttp = std::move(sendHttp);
  ports.linkMedia = std::move(linkMedia);
  return ports;
}

}  // namespace kavro::outputs
