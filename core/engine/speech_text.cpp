/*
 * Decides whether a job's event may be spoken and, if so, builds the words for it. The comment
 * type and role filters run first, on the event alone, and either one can end the job with an
 * empty result. The text then comes from a template filled with the event's fields, loses mentions
 * and pictographs unless the settings keep them, and is checked for blocked words last. Nothing is
 * kept between calls, so the result depends on the job and the settings alone.
 */
#include "core/engine/speech_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/engine/message_template.hpp"

namespace kavro::engine {
namespace {

// Calls fn(codePoint, begin, end) for each code point; invalid bytes come as negative values.
template <class Fn>
void forEachCodePoint(std::string_view text, Fn fn) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    // U8_NEXT moves i past the whole sequence, so the start has to be saved first for the caller
    // to cut out the exact bytes.
    std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    fn(c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i));
  }
}

// Every run of two or more white-space characters becomes one space; then trimmed.
std::string collapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t runStart = 0;
  std::size_t runLength = 0;
  auto flushRun = [&](std::size_t end) {
    // A lone white-space character is kept as it is: "a\tb" keeps its tab, while "a \n b" becomes
    // "a b".
    if (runLength == 1) out.append(text.substr(runStart, end - runStart));
    if (runLength > 1) out.push_back(' ');
    runLength = 0;
  };
  forEachCodePoint(text, [&](UChar32 c, std::size_t begin, std::size_t end) {
    if (c >= 0 && common::isScriptSpace(c)) {
      if (runLength == 0) runStart = begin;
      ++runLength;
      return;
    }
    flushRun(begin);
    out.append(text.substr(begin, end - begin));
  });
  flushRun(text.size());
  return common::trim(out);
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Drops every "@" that is followed by at least one ASCII name character, with those characters.
std::string removeMentions(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // An "@" with no name character after it stays. Going byte by byte is fine for UTF-8, since
    // "@" and the name characters never occur inside a multi-byte sequence.
    if (text[i] == '@' && i + 1 < text.size() && isNameChar(text[i + 1])) {
      i += 1;
      while (i < text.size() && isNameChar(text[i])) ++i;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  // Cutting a mention leaves the spaces on both sides of it: "hi @bob there" is "hi  there" until
  // the run is collapsed.
  return collapseSpaces(out);
}

std::string removePictographs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](UChar32 c, std::size_t begin, std::size_t end) {
    // Digits and "#" have the Emoji property but not Extended_Pictographic, so "top 5" survives.
    // Invalid bytes are negative and must not reach the property lookup; they are copied through.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)) return;
    out.append(text.substr(begin, end - begin));
  });
  return collapseSpaces(out);
}

// Split at commas and line breaks, each part trimmed, empty parts dropped.
std::vector<std::string> listEntries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // start may equal the size, which reads one last empty part and drops it: "a,b," gives "a" and
  // "b". The next start is then past the end and stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(",\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string entry = common::trim(text.substr(start, end - start));
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = end + 1;
  }
  return entries;
}

// Events from a source other than comments pass untouched, and so does a type without a branch
// here, such as "any". The other types are case-sensitive prefix tests on the trimmed comment.
bool commentTypePasses(const Json& event, const TtsSettings& settings) {
  if (common::textField(event, "source") != "comment") return true;
  const std::string comment = common::trim(common::textField(event, "comment"));
  const std::string& type = settings.allowedCommentType;
  if (type == "dot") return comment.starts_with('.');
  if (type == "slash") return comment.starts_with('/');
  if (type == "custom") {
    std::string command = common::trim(settings.customCommand);
    if (command.empty()) command = ".say";
    return comment.starts_with(command);
  }
  return true;
}

// A count setting as the filter reads it: 0 or not-a-number means the default.
double countSetting(double value, double fallback) {
  // mergeTtsFields can store a 0, so the default is applied again at reading time: a teamMax of 0
  // is read as 30.
  return std::isnan(value) || value == 0 ? fallback : value;
}

// A viewer matches by username or display name. Both sides go through the same normalisation, so
// entries need not be typed exactly.
bool viewerIsListed(const Json& event, std::string_view list) {
  const std::string username = common::normalizedName(common::field(event, "username"));
  const std::string displayName = common::normalizedName(common::field(event, "displayName"));
  for (const std::string& entry : listEntries(list)) {
    std::string_view name = entry;
    if (name.starts_with('@')) name.remove_prefix(1);
    const std::string wanted = common::normalizedName(name);
    // An entry that is only "@" names nobody, not the viewers without a name.
    if (wanted.empty()) continue;
    if (wanted == username || wanted == displayName) return true;
  }
  return false;
}

bool rolePasses(const Json& event, const TtsSettings& settings) {
  const std::string& role = settings.allowedRole;
  if (role == "followers") return common::fieldSet(event, "isFollower");
  if (role == "subscribers") {
    return common::fieldSet(event, "isSubscriber") || common::fieldSet(event, "isSuperFan");
  }
  if (role == "moderators") return common::fieldSet(event, "isModerator");
  if (role == "team") {
    // A missing level counts as 0 and fails the default minimum of 1. Both bounds are inclusive.
    double level = common::numberField(event, "teamLevel", 0);
    return level >= countSetting(settings.teamMin, 1) &&
           level <= countSetting(settings.teamMax, 30);
  }
  if (role == "top3") {
    if (common::fieldSet(event, "isTopFan")) return true;
    // A low rank is a high place: with topCount 3, ranks up to 3 pass. A missing rank becomes 999
    // and fails at usual counts.
    return common::numberField(event, "supporterRank", 999) <= countSetting(settings.topCount, 3);
  }
  if (role == "specific") return viewerIsListed(event, settings.specificUsers);
  return true;
}

// Matches anywhere in the text, not just whole words: "cat" also blocks "concatenate". listEntries
// drops empty entries, which matters because an empty word would be found in every text.
bool containsBlockedWord(std::string_view text, std::string_view blockedWords) {
  std::vector<std::string> words = listEntries(blockedWords);
  if (words.empty()) return false;
  const std::string lower = common::toLower(text);
  for (const std::string& word : words) {
    if (lower.find(common::toLower(word)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string speechTextFor(const ActionJob& job, const TtsSettings& settings) {
  if (!settings.enabled) return {};
  // A job without an event still goes through the filters, as an event with no fields.
  static const Json kNoEvent = Json::object();
  const Json& event = job.event ? *job.event : kNoEvent;

  if (!commentTypePasses(event, settings)) return {};
  if (!rolePasses(event, settings)) return {};

  std::string pattern = settings.messageTemplate;
  // The rule's own text is used only when the settings' template is empty; "{comment}" is the last
  // resort.
  if (pattern.empty() && job.rule) pattern = common::textField(job.rule->json, "messageText");
  if (pattern.empty()) pattern = "{comment}";
  std::string text = fillMessageTemplate(pattern, event);
  if (text.empty()) text = job.message;

  if (!settings.readAtMentions) text = removeMentions(text);
  if (!settings.readEmojis) text = removePictographs(text);

  // The check sees the text as it will be spoken, so words added by the template count and words
  // that stood only in a removed mention do not.
  if (text.empty() || containsBlockedWord(text, settings.blockedWords)) return {};
  return text;
}

}  // namespace kavro::engine
