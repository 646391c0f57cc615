/*
 * Checks how a speech language is chosen, how samples are packed into a WAV, and what the
 * synthesizer renders. Rendered audio goes back through readWav into a Pcm, whose length and
 * loudness are compared with wide limits instead of exact samples. The rendering tests are skipped
 * when makeSpeechSynthesizer returns nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/outputs/speech_synthesizer.hpp"

namespace kavro::outputs {
namespace {

struct Pcm {
  int sampleRate = 0;
  std::vector<std::int16_t> samples;
  // Counts every sample as its own moment, so it holds for mono audio only. A rate of 0, as left
  // by a failed read, gives 0 instead of a division by zero.
  [[nodiscard]] double seconds() const {
    return sampleRate ? static_cast<double>(samples.size()) / sampleRate : 0;
  }
  // Root mean square in raw 16-bit units: samples 3 and -4 give sqrt(25 / 2), about 3.54. The sum
  // is a double because squares reach 2^30 and would soon overflow an int.
  [[nodiscard]] double rms() const {
    double sum = 0;
    for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
  }
};

// Builds the value from the highest byte down: 22 56 00 00 in hex becomes 0x5622, which is 22050.
// The unsigned char cast keeps bytes from 0x80 up from being sign-extended over the others. The
// caller must make sure four bytes exist at that position.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Reads the WAV this module writes (and checks its header on the way).
Pcm readWav(const std::string& wav) {
  Pcm out;
  EXPECT_GE(wav.size(), 44u);
  // EXPECT records a failure but carries on, so a short input has to leave here before the header
  // is read.
  if (wav.size() < 44) return out;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(36, 4), "data");
  out.sampleRate = static_cast<int>(le32(wav, 24));
  std::uint32_t bytes = le32(wav, 40);
  EXPECT_EQ(bytes, wav.size() - 44);
  out.samples.resize(bytes / 2);
  std::memcpy(out.samples.data(), wav.data() + 44, out.samples.size() * 2);
  return out;
}

// A usable setting wins over the text, cut at its separator and lowercased: "EN_gb" gives "en".
// Only an empty setting lets Arabic letters decide here.
TEST(SpeechLanguage, FromTheSettingElseFromTheLetters) {
  struct Case {
    const char* lang;
    const char* text;
    const char* expected;
  } cases[] = {
      {"ar-SA", "hello", "ar"},
      {"en-US", "مرحبا", "en"},
      {"EN_gb", "x", "en"},
      {"", "مرحبا بكم", "ar"},
      {"", "hello", "en"},
      {"", "ﻣﺮﺣﺒﺎ", "ar"},  // presentation forms
      {"../../etc", "hello", "en"},
      {"x-1", "hi", "x"},
      {"verylonglanguage", "hi", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speechLanguage(c.lang, c.text), c.expected) << c.lang << " / " << c.text;
  }
}

TEST(WavFile, HeaderAndSamplesRoundTrip) {
  std::vector<std::int16_t> samples = {0, 1000, -1000, 32767, -32768};
  Pcm pcm = readWav(wavFile(samples, 22050));
  EXPECT_EQ(pcm.sampleRate, 22050);
  EXPECT_EQ(pcm.samples, samples);
}

class SpeechRenderTest : public ::testing::Test {
 protected:
  // Skipping in SetUp also skips the test body, so render can use the pointer unchecked.
  void SetUp() override {
    synthesizer_ = makeSpeechSynthesizer();
    if (!synthesizer_) GTEST_SKIP() << "this build has no speech synthesizer";
  }
  Pcm render(std::string text, std::string lang = "", double rate = 1, double volume = 1) {
    SpeechRequest request;
    request.text = std::move(text);
    request.lang = std::move(lang);
    request.rate = rate;
    request.volume = volume;
    return readWav(synthesizer_->renderWav(request));
  }
  std::unique_ptr<SpeechSynthesizer> synthesizer_;
};

constexpr const char* kEnglish = "thank you so much for the lovely rose and welcome to the stream";
constexpr const char* kArabic = "شكرا جزيلا على الوردة الجميلة ومرحبا بك في البث";

TEST_F(SpeechRenderTest, EnglishAndArabicGivePlausibleAudibleSpeech) {
  for (const char* text : {kEnglish, kArabic}) {
    Pcm pcm = render(text);
    // 9 to 13 words: a few hundred milliseconds each.
    EXPECT_GT(pcm.seconds(), 1.5) << text;
    EXPECT_LT(pcm.seconds(), 12.0) << text;
    EXPECT_GT(pcm.rms(), 500) << text;  // not silence
  }
}

TEST_F(SpeechRenderTest, RateAndVolumeChangeTheAudio) {
  Pcm normal = render(kEnglish, "en");
  Pcm fast = render(kEnglish, "en", 2);
  Pcm quiet = render(kEnglish, "en", 1, 0.2);
  EXPECT_LT(fast.seconds(), normal.seconds() * 0.75);
  EXPECT_LT(quiet.rms(), normal.rms() * 0.5);
  EXPECT_GT(quiet.rms(), 0);
}

TEST_F(SpeechRenderTest, AnUnknownLanguageIsAnErrorNotACrash) {
  SpeechRequest request;
  request.text = "hello";
  request.lang = "qqq";
  EXPECT_THROW(synthesizer_->renderWav(request), SpeechError);
  EXPECT_GT(render("hello", "en").seconds(), 0.1);  // and the engine still works after it
}

}  // namespace
}  // namespace kavro::outputs
