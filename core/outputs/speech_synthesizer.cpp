/*
 * Supplies the parts of speech rendering that do not depend on a platform: wrapping raw samples in
 * a WAV file and settling the language of a text. Both work on their arguments alone and share no
 * state. The language setting wins when it looks like a language tag, and the script of the text
 * decides otherwise.
 */
#include "core/outputs/speech_synthesizer.hpp"

#include <algorithm>
#include <cctype>

namespace kavro::outputs {
namespace {

// Low byte first, as WAV files need, whatever the byte order of the machine.
void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Arabic letters are U+0600–U+06FF (and the presentation forms); their UTF-8 lead bytes are
// 0xD8–0xDB, or 0xEF 0xAD–0xBB for the forms.
bool hasArabic(std::string_view text) {
  // One Arabic letter is enough, even in a mostly Latin text. UTF-8 continuation bytes stay within
  // 0x80–0xBF, so they cannot be mistaken for the lead bytes tested first.
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0xD8 && byte <= 0xDB) return true;
    if (byte == 0xEF && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0xAD && next <= 0xBB) return true;
    }
  }
  return false;
}

}  // namespace

std::string wavFile(std::span<const std::int16_t> samples, int sampleRate) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // Counts everything after this field: 22050 samples are 44100 data bytes, so 44136 here and
  // 44144 for the whole file.
  put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, static_cast<std::uint32_t>(sampleRate));
  put32(out, static_cast<std::uint32_t>(sampleRate) * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, dataBytes);
  for (std::int16_t sample : samples) put16(out, static_cast<std::uint16_t>(sample));
  return out;
}

std::string speechLanguage(std::string_view lang, std::string_view text) {
  // Without a separator the search gives npos and the whole setting is kept.
  std::string primary(lang.substr(0, lang.find_first_of("-_")));
  std::transform(primary.begin(), primary.end(), primary.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // An empty tag, or one with digits or more than 8 characters, is ignored in favour of the text's
  // script.
  bool plain = !primary.empty() && primary.size() <= 8 &&
               std::all_of(primary.begin(), primary.end(),
                           [](unsigned char c) { return std::islower(c) != 0; });
  if (plain) return primary;
  return hasArabic(text) ? "ar" : "en";
}

}  // namespace kavro::outputs
