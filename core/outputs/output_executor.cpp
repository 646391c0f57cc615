/*
 * Runs the outputs of one job. execute resolves the rule's media and audio references, publishes
 * the overlay, then starts sound, speech, key press and control command without waiting between
 * them. An OutputJoin gathers their ends: each started output takes one callback from addOutput,
 * and seal comes after the last of them. Sound, speech and control are wrapped in a LimitedOutput,
 * so the first of port callback, exception or timer ends them and later ones are ignored. A port
 * that is not set ends its output at once, as a failure for sound and control and without one for
 * speech and keys.
 */
#include "core/outputs/output_executor.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/engine/speech_text.hpp"
#include "core/outputs/control_command.hpp"
#include "core/outputs/media_source.hpp"

namespace kavro::outputs {
namespace {

// The failure of a port that is not plugged in at all.
constexpr std::string_view kNoAudio = "Audio playback is not available.";
constexpr std::string_view kNoNetwork = "Control commands cannot be sent from here.";
constexpr std::string_view kControlLost = "The control request did not finish in time.";

// Longest wait for any one spoken text, whatever its length.
constexpr std::int64_t kSpeechCapMs = 600'000;  // ten minutes

// A value that is not finite becomes 1, which is full volume and not silence.
double clamp01(double value) {
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
}

// An output that also ends by itself after a limit, whichever comes first; ends exactly once.
struct LimitedOutput {
  engine::OutputJoin::OutputDone end;
  runtime::Timer limit;
  bool ended = false;

  // The flag is set before the callback runs, so a second call, even one made from inside done,
  // returns at once. The callback is moved into a local first, so it does not stay behind in an
  // object the port may still hold.
  void finish(std::optional<std::string> failure) {
    if (ended) return;
    ended = true;
    limit.cancel();
    engine::OutputJoin::OutputDone done = std::move(end);
    done(std::move(failure));
  }
};

// Create this before calling the port: a port that ends or throws during the call then already
// goes through the once-only finish. A null atLimit makes the limit a normal end without a
// failure.
std::shared_ptr<LimitedOutput> limitedOutput(runtime::Scheduler& scheduler,
                                             engine::OutputJoin::OutputDone end,
                                             std::int64_t limitMs,
                                             std::function<std::optional<std::string>()> atLimit) {
  auto output = std::make_shared<LimitedOutput>();
  output->end = std::move(end);
  // The timer's task holds the output, so it ends at the limit even when the port forgets it.
  output->limit = scheduler.callAfter(limitMs, [output, atLimit = std::move(atLimit)] {
    // Checked before atLimit runs, because atLimit may act on the outside: for speech it cancels,
    // which after a normal end could stop a later text.
    if (output->ended) return;
    output->finish(atLimit ? atLimit() : std::nullopt);
  });
  return output;
}

// Runs a port call; a port that throws ends its output with the reason instead of the job.
template <class Start, class OnThrow>
void guarded(Start&& start, OnThrow&& onThrow) {
  try {
    start();
  } catch (...) {
    onThrow(engine::outputFailureReason(std::current_exception()));
  }
}

// rule.outputs is dereferenced unchecked, so a prepared rule must have its list set.
bool hasOutput(const engine::PreparedRule& rule, std::string_view name) {
  const auto& outputs = *rule.outputs;
  return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is 0xC3 0xA9; 0xA9 & 0xC0
// is 0x80 and is skipped, so the count is 1.
std::size_t codePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The rule's display controls the stream card reads; their values are checked where drawn.
constexpr const char* kDisplayControls[] = {"showName",    "nameSize",  "messageSize",
                                            "avatarSize",  "nameColor", "messageColor",
                                            "borderColor", "nameFont",  "messageFont"};

Json displayControlsOf(const Json& rule) {
  Json style = Json::object();
  for (const char* key : kDisplayControls) {
    if (const Json* value = common::field(rule, key); value && !value->is_null()) {
      style[key] = *value;
    }
  }
  return style;
}

// Only the JSON boolean false hides; a missing key, null, 0 or the string "false" all count as
// shown.
bool shownUnlessFalse(const Json& rule, std::string_view key) {
  const Json* flag = common::field(rule, key);
  return !(flag && flag->is_boolean() && !flag->get<bool>());
}

// The prefix must be lower case. The cast matters because std::tolower is undefined for negative
// char values, which UTF-8 bytes can be.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// The viewer's picture comes from the service: only a web address or an inline picture, never a
// path that would make this PC serve one of its own files.
std::string avatarOf(const Json& event) {
  std::string url = common::trim(common::textField(event, "avatarUrl"));
  for (std::string_view scheme : {"https://", "http://", "data:image/"}) {
    if (startsWithNoCase(url, scheme)) return url;
  }
  return {};
}

}  // namespace

// Sixty characters at rate 1 give 10000 + 60 * 160 = 19600 ms, and at rate 2 they give 14800 ms.
// At rate 1 the cap takes over from 3688 characters on.
std::int64_t speechSafetyMs(std::string_view text, double rate) {
  double speed = std::isfinite(rate) ? std::clamp(rate, 0.5, 2.0) : 1.0;
  // About 12 characters a second at rate 1 is slow speech; the base covers a voice warming up.
  double ms = 10'000 + static_cast<double>(codePoints(text)) * 160 / speed;
  return std::min<std::int64_t>(kSpeechCapMs, static_cast<std::int64_t>(ms));
}

std::string giftImageReferenceOf(const Json& rule) {
  if (!shownUnlessFalse(rule, "showGiftImage")) return {};
  return common::fieldSet(rule, "giftImageUrl") ? common::textField(rule, "giftImageUrl")
                                                : std::string();
}

// Without a mediaName the gift picture serves as the card's media as well as its giftImageUrl, so
// setting showGiftImage to false removes both.
std::string mediaReferenceOf(const Json& rule) {
  if (common::fieldSet(rule, "mediaName")) return common::textField(rule, "mediaName");
  return giftImageReferenceOf(rule);
}

std::string OutputExecutor::viewUrl(const std::string& resolved) const {
  if (resolved.empty() || !ports_.linkMedia) return resolved;
  std::string link = ports_.linkMedia(resolved);
  return link.empty() ? resolved : link;
}

void OutputExecutor::execute(std::shared_ptr<engine::JobContext> context) {
  // These references are for use during this call. Port callbacks and timers may run after it
  // returns, so they capture the shared output and copies of what they need instead.
  const engine::ActionJob& job = context->job();
  const engine::PreparedRule& prepared = *job.rule;
  const Json& rule = prepared.json;
  const Json& event = *job.event;
  const std::optional<engine::ControlTarget>& target = context->controlTarget();

  std::string media = resolveMediaSource(mediaReferenceOf(rule), target);
  std::string audio = resolveMediaSource(common::textField(rule, "audioName"), target);
  std::string position = common::textField(rule, "position");
  if (position.empty()) position = "center";

  // The media card carries the message too, so it replaces the message card.
  std::optional<engine::OverlayRecord> overlay;
  // A media output whose reference is empty falls through to the message card, but only if the
  // rule lists "message" too; otherwise there is no overlay.
  if (hasOutput(prepared, "media") && !media.empty()) {
    std::string title = common::textField(rule, "name");
    overlay =
        engine::OverlayRecord{job.id,      "media",        title.empty() ? "Media action" : title,
                              job.message, viewUrl(media), position};
  } else if (hasOutput(prepared, "message")) {
    std::string title = common::textField(event, "displayName");
    if (title.empty()) title = common::textField(event, "username");
    overlay = engine::OverlayRecord{job.id, "message", title, job.message, std::nullopt, position};
  }
  // Gift picture, avatar and style are added to either kind of card. They must be filled in before
  // setOverlay, which is given the record by move, and emit follows so that the card is already
  // set when it runs.
  if (overlay) {
    if (std::string gift = resolveMediaSource(giftImageReferenceOf(rule), target); !gift.empty()) {
      overlay->giftImageUrl = viewUrl(gift);
    }
    if (std::string avatar = avatarOf(event);
        !avatar.empty() && shownUnlessFalse(rule, "showAvatar")) {
      overlay->avatarUrl = std::move(avatar);
    }
    overlay->style = displayControlsOf(rule);
    context->setOverlay(std::move(overlay));
    context->emit();
  }

  // The order of the addOutput calls below decides which failure is reported when several outputs
  // fail, so keep it. An output is added only once its conditions hold, because the job waits for
  // each one added.
  auto join = engine::OutputJoin::create(context);
  if (hasOutput(prepared, "audio") && !audio.empty()) {
    startAudio(*context, viewUrl(audio), rule, join->addOutput());
  }
  if (hasOutput(prepared, "tts")) {
    // An empty speech text adds no output, so the job does not wait for speech.
    std::string text = engine::speechTextFor(job, context->ttsSettings());
    if (!text.empty()) startSpeech(*context, std::move(text), rule, join->addOutput());
  }
  if (hasOutput(prepared, "keyboard") && common::fieldSet(rule, "keyboardKey")) {
    startKeyboard(common::textField(rule, "keyboardKey"), join->addOutput());
  }
  // Without a target, or with an empty address or token, the command is skipped and does not fail
  // the job.
  if (hasOutput(prepared, "control") && target && !target->baseUrl.empty() &&
      !target->token.empty()) {
    startControl(*context, *target, join->addOutput());
  }
  // The least running time counts as one more thing to wait for, so a job with no started outputs
  // still lasts that long.
  join->addWait(engine::leastRunningMs(rule));
  join->seal();
}

void OutputExecutor::startAudio(engine::JobContext& context, const std::string& url,
                                const Json& rule, engine::OutputJoin::OutputDone end) {
  if (!ports_.playAudio) return end(std::string(kNoAudio));
  // The null handler means that a sound still playing after 15000 ms ends its output without a
  // failure; a failure reported later is dropped.
  auto output = limitedOutput(context.scheduler(), std::move(end), kAudioWaitMs, nullptr);
  // The rule's volume is a percentage: the default 80 becomes 0.8, and 250 becomes 2.5 and is
  // clamped to 1.
  AudioRequest request{url, clamp01(common::numberField(rule, "volume", 80) / 100),
                       soundPlaceOf(context.ttsSettings().soundOutput)};
  guarded(
      [&] {
        ports_.playAudio(std::move(request), [output](std::optional<std::string> failure) {
          output->finish(std::move(failure));
        });
      },
      [&](std::string reason) { output->finish(std::move(reason)); });
}

void OutputExecutor::startSpeech(engine::JobContext& context, std::string text, const Json& rule,
                                 engine::OutputJoin::OutputDone end) {
  const engine::TtsSettings& settings = context.ttsSettings();
  if (!ports_.speak) return end(std::nullopt);
  SpeechRequest request;
  request.voiceURI = settings.voiceURI;
  request.lang = settings.lang;
  request.rate = std::isfinite(settings.rate) ? std::clamp(settings.rate, 0.5, 2.0) : 1.0;
  request.pitch = std::isfinite(settings.pitch) ? std::clamp(settings.pitch, 0.0, 2.0) : 1.0;
  // The rule's volume replaces the one in the settings unless it is missing or null. An explicit 0
  // is therefore kept and gives silence.
  const Json* ruleVolume = common::field(rule, "volume");
  double volume =
      ruleVolume && !ruleVolume->is_null() ? common::toNumber(*ruleVolume, 80) : settings.volume;
  request.volume = clamp01(volume / 100);
  request.place = soundPlaceOf(settings.soundOutput);
  // Must be worked out before the next line moves the text away, and uses the rate already clamped
  // above.
  request.timeoutMs = speechSafetyMs(text, request.rate);
  request.text = std::move(text);

  // A view that never reports the end is told to stop, so the next text is not spoken over it.
  std::function<void()> cancel = ports_.cancelSpeech;
  // The handler holds its own copy of the cancel port, so the timer does not reach back into this
  // executor.
  auto output = limitedOutput(context.scheduler(), std::move(end), request.timeoutMs,
                              [cancel]() -> std::optional<std::string> {
                                if (cancel) cancel();
                                return std::nullopt;
                              });
  // Speech never fails: a port that throws only ends the output.
  guarded([&] { ports_.speak(std::move(request), [output] { output->finish(std::nullopt); }); },
          [&](const std::string&) { output->finish(std::nullopt); });
}

void OutputExecutor::startKeyboard(const std::string& key, engine::OutputJoin::OutputDone end) {
  if (!ports_.pressKey) return end(std::nullopt);
  // The port gets a copy of end, which leaves the original for the throwing case. No timer backs a
  // key press, so pressKey must call its callback for the job to finish.
  guarded([&] { ports_.pressKey(key, end); }, [&](std::string reason) { end(std::move(reason)); });
}

void OutputExecutor::startControl(engine::JobContext& context, const engine::ControlTarget& target,
                                  engine::OutputJoin::OutputDone end) {
  if (!ports_.sendHttp) return end(std::string(kNoNetwork));
  const engine::ActionJob& job = context.job();
  // Kept as a string of its own, since the callback below needs it after the request has been
  // moved away.
  std::string command = controlCommandOf(job.rule->json);
  service::HttpRequest request =
      controlRequest(target.baseUrl, controlCommandBody(job.rule->json, *job.event, target.token));
  // The transfer has its own time limit; this one only guards against a client that loses it.
  auto output = limitedOutput(context.scheduler(), std::move(end), kControlTimeoutMs + 5'000,
                              [] { return std::optional<std::string>(kControlLost); });
  // The outer limit is 15000 + 5000 = 20000 ms. A transfer stopped by its own 15000 ms limit can
  // thus still report its own text, and kControlLost is used only if no result has come by then.
  guarded(
      [&] {
        ports_.sendHttp(std::move(request), [output, command](const service::HttpResult& result) {
          output->finish(controlFailure(command, result));
        });
      },
      [&](std::string reason) { output->finish(std::move(reason)); });
}

}  // namespace kavro::outputs
