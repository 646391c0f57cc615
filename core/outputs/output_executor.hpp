#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine/job_executor.hpp"
#include "core/outputs/output_ports.hpp"

namespace kavro::outputs {

// A sound is waited for at most this long; it plays on unstopped after that.
inline constexpr std::int64_t kAudioWaitMs = 15'000;

// How long a text may take to be spoken before the job stops waiting for it: generous for slow
// voices, bounded by the text's length so a view that never reports the end cannot hold the queue.
std::int64_t speechSafetyMs(std::string_view text, double rate);

// The media reference of a rule: its mediaName, else (unless showGiftImage is exactly false) its
// giftImageUrl; "" for none.
std::string mediaReferenceOf(const Json& rule);

// The rule's gift picture for the stream card: its giftImageUrl unless showGiftImage is exactly
// false; "" for none.
std::string giftImageReferenceOf(const Json& rule);

// Carries out a job's outputs: the message or media overlay, then sound, speech, key press and
// control command started together with the job's least running time. The job ends when all of
// them have ended, failed with the reason of the first failed output in that order.
class OutputExecutor final : public engine::JobExecutor {
 public:
  explicit OutputExecutor(OutputPorts ports) : ports_(std::move(ports)) {}
  void execute(std::shared_ptr<engine::JobContext> context) override;

  // The address a view loads for a resolved media address: its media link, or the address
  // itself when there is none (the view then shows or reports the load failure).
  [[nodiscard]] std::string viewUrl(const std::string& resolved) const;

 private:
  void startAudio(engine::JobContext& context, const std::string& url, const Json& rule,
                  engine::OutputJoin::OutputDone end);
  void startSpeech(engine::JobContext& context, std::string text, const Json& rule,
                   engine::OutputJoin::OutputDone end);
  void startKeyboard(const std::string& key, engine::OutputJoin::OutputDone end);
  void startControl(engine::JobContext& context, const engine::ControlTarget& target,
                    engine::OutputJoin::OutputDone end);

  OutputPorts ports_;
};

}  // namespace kavro::outputs
