#pragma once

#include <string>
#include <string_view>

#include "core/i18n/localisation.hpp"

namespace kavro::i18n::testing {

// The embedded English table with an "Arabic" table that is the English text of every key
// behind a mark, so a test sees which table a text came from and what was filled in, whatever
// the real Arabic says.
inline Dictionary markedArabic(std::string_view mark = "ع ") {
  Dictionary::Table english;
  Dictionary::Table arabic;
  for (const auto& entry : Dictionary::embedded().entries(Locale::kEn)) {
    english.emplace_back(entry.key, entry.text);
    arabic.emplace_back(entry.key, std::string(mark) + std::string(entry.text));
  }
  return Dictionary::fromTables(english, arabic);
}

}  // namespace kavro::i18n::testing
