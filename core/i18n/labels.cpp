/*
 * Turns internal keys, status words and fixed English sentences into interface text. The label
 * functions join a prefix and the given word into a dictionary key and differ in what they do when
 * the key is missing: return the word as it came, build readable words from it, or leave the
 * matter to translate. Their lookups run from the specific key to the general one, so the order of
 * the checks decides the result. The message functions compare whole sentences, character for
 * character, so a sentence whose wording changes at its source comes back untranslated.
 */
#include "core/i18n/labels.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/common/text.hpp"

namespace kavro::i18n {
namespace {

using namespace std::string_view_literals;

// Labels for widget keys that are needed where no translator is at hand (widget entries built
// from bare keys).
constexpr std::pair<std::string_view, std::string_view> kSectionFallback[] = {
    {"overlays", "Overlays"},
    {"top", "Top"},
    {"rankings", "Rankings"},
    {"goals", "Goals"},
    {"actions", "Actions"},
    {"effects", "Effects"},
    {"tts", "Text to speech"},
    {"comments", "Comments"},
    {"bot-chat", "Auto replies"},
    {"supporters", "Supporters"},
    {"loyalty", "Loyalty"},
    {"loyalty-bot", "Loyalty bot"},
    {"social", "Social"},
    {"challenges", "Challenges"},
    {"challenge", "Challenges"},
    {"analytics", "Analytics"},
    {"settings", "Settings"},
    {"alert.follow", "Follower alert"},
    {"alert.follower", "Follower alert"},
    {"alert.followers", "Follower alert"},
    {"alert.like", "Like alert"},
    {"alert.likes", "Like alert"},
    {"alert.gift", "Gift alert"},
    {"alert.gifts", "Gift alert"},
    {"goal.follow", "Follower goal"},
    {"goal.follower", "Follower goal"},
    {"goal.gift", "Gift goal"},
    {"goal.like", "Like goal"},
    {"leaderboard.gifts", "Gift leaderboard"},
    {"leaderboard.likes", "Like leaderboard"},
    {"leaderboard.combined", "Combined leaderboard"},
    {"leaderboard.supporters", "Supporter leaderboard"},
    {"leaderboard.top", "Top leaderboard"},
};

std::string concat(std::string_view a, std::string_view b) {
  std::string out;
  // Reserving the full length first lets both appends do with one allocation.
  out.reserve(a.size() + b.size());
  return out.append(a).append(b);
}

// `prefix` + value translated when the dictionary has that key, else the value itself.
std::string prefixedOrAsIs(const Translator& translator, std::string_view prefix,
                           std::string_view value) {
  std::string key = concat(prefix, value);
  if (translator.has(key)) return translator.translate(key);
  return std::string(value);
}

// Folds only A to Z; bytes of other letters must match exactly, and the result does not depend on
// the process locale.
bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool isAsciiLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool isAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t sequenceLength(unsigned char lead) {
  // Tested from the highest lead byte down, so each test needs only a lower bound: 0xD9 passes the
  // first two and gives 2. Continuation bytes, 0x80 to 0xBF, end at 1.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The text with the character at `at` upper-cased (full case mapping, so it may grow).
std::string upperCharAt(std::string text, std::size_t at) {
  // `at` must lie inside the text. keyWords guarantees it by its loop condition, camelCaseWords by
  // returning early on an empty text.
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    if (isAsciiLower(text[at])) text[at] = static_cast<char>(text[at] - 'a' + 'A');
    return text;
  }
  // The limit keeps a sequence cut off at the end of the text from reaching past it.
  std::size_t length = std::min(sequenceLength(lead), text.size() - at);
  text.replace(at, length, common::toUpper(std::string_view(text).substr(at, length)));
  return text;
}

// The key's words: ".", "-" and "_" as spaces, "tts" and "obs" in capitals, trimmed, and every
// word starting with a capital.
std::string keyWords(std::string_view key) {
  // For "obs-chat.top" the steps give "obs chat top", then "OBS chat top", then "OBS Chat Top".
  std::string spaced(key);
  std::replace_if(
      spaced.begin(), spaced.end(), [](char c) { return c == '.' || c == '-' || c == '_'; }, ' ');
  std::size_t start = 0;
  // When no space is left, `end` becomes the size and `start` then moves one past it, which ends
  // the loop. Two separators in a row give an empty word, which matches neither name.
  while (start <= spaced.size()) {
    std::size_t end = std::min(spaced.find(' ', start), spaced.size());
    std::string_view word = std::string_view(spaced).substr(start, end - start);
    if (asciiEqualsIgnoreCase(word, "tts") || asciiEqualsIgnoreCase(word, "obs")) {
      // Overwrites the letters in place. The length does not change, so `word`, a view into the
      // same string, stays valid.
      std::transform(word.begin(), word.end(), spaced.begin() + static_cast<std::ptrdiff_t>(start),
                     [](char c) { return isAsciiLower(c) ? char(c - 'a' + 'A') : c; });
    }
    start = end + 1;
  }
  std::string words = common::trim(spaced);
  // The size is read again on each pass because upperCharAt may lengthen the text. The added bytes
  // do not follow a space, so they are not capitalised a second time.
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at] != ' ' && (at == 0 || words[at - 1] == ' ')) words = upperCharAt(words, at);
  }
  return words;
}

// A space goes in only where a small letter meets a capital: "likeGoal" becomes "Like Goal". Runs
// of capitals stay together, so "showTTSNow" becomes "Show TTSNow".
std::string camelCaseWords(std::string_view value) {
  std::string words;
  words.reserve(value.size() + 4);
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (at > 0 && isAsciiLower(value[at - 1]) && isAsciiUpper(value[at])) words += ' ';
    words += value[at];
  }
  // upperCharAt reads the byte at position 0, so an empty text has to leave first.
  if (words.empty()) return words;
  return upperCharAt(std::move(words), 0);
}

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The part of `sentence` between `prefix` and `suffix` when the sentence is exactly
// prefix + middle + suffix with a non-empty middle.
std::optional<std::string_view> between(std::string_view sentence, std::string_view prefix,
                                        std::string_view suffix) {
  // Comparing sizes first rejects an empty middle, such as "Running .", and keeps prefix and
  // suffix from matching the same characters. It also keeps the subtraction below from wrapping.
  // The result is a view into `sentence` and must not outlive it.
  if (sentence.size() <= prefix.size() + suffix.size()) return std::nullopt;
  if (!sentence.starts_with(prefix) || !sentence.ends_with(suffix)) return std::nullopt;
  return sentence.substr(prefix.size(), sentence.size() - prefix.size() - suffix.size());
}

}  // namespace

// The table is searched first because its wording differs from what keyWords would make: "tts"
// reads "Text to speech" rather than "TTS", and "alert.follow" reads "Follower alert" rather than
// "Alert Follow". The match is exact, including case.
std::string sectionLabel(std::string_view key) {
  for (const auto& [known, label] : kSectionFallback) {
    if (known == key) return std::string(label);
  }
  return keyWords(key);
}

// Only the "access." entry is in the translator's language; the fallback gives English table
// labels or words made from the key.
std::string sectionLabel(const Translator& translator, std::string_view key) {
  std::string accessKey = concat("access.", key);
  if (translator.has(accessKey)) return translator.translate(accessKey);
  return sectionLabel(key);
}

std::string runtimeStatusLabel(const Translator& translator, std::string_view status) {
  return prefixedOrAsIs(translator, "runtime.", status);
}

std::string captureStatusLabel(const Translator& translator, std::string_view status) {
  return prefixedOrAsIs(translator, "capture.status.", status);
}

std::string liveSessionStatusLabel(const Translator& translator, std::string_view status) {
  return prefixedOrAsIs(translator, "sync.status.", status);
}

std::string releaseStatusLabel(const Translator& translator, std::string_view status) {
  return prefixedOrAsIs(translator, "release.status.", status);
}

std::string engineWordLabel(const Translator& translator, std::string_view word) {
  return prefixedOrAsIs(translator, "engine.", word);
}

std::string tiktokStateLabel(const Translator& translator, std::string_view state) {
  // Only an empty state is replaced, giving the key "tiktok.state.unknown". Other states are not
  // checked with has(), so a state without an entry gets whatever translate returns for a missing
  // key.
  return translator.translate(concat("tiktok.state.", state.empty() ? "unknown"sv : state));
}

std::string rankingMetricLabel(const Translator& translator, std::string_view metric) {
  // There is no check and no fallback here, so a new metric needs its own dictionary entry. The
  // same holds for the results in obsResultLabel.
  return translator.translate(concat("rankings.metric.", metric));
}

std::string obsResultLabel(const Translator& translator, std::string_view result) {
  return translator.translate(concat("obs.result.", result));
}

// These states borrow entries that other parts of the interface use as well, so editing
// "runtime.running" in the dictionary also changes the text for "online". A state not listed is
// shown as it came.
std::string syncStateLabel(const Translator& translator, std::string_view state) {
  if (state == "online") return translator.translate("runtime.running");
  if (state == "syncing") return translator.translate("core.desktopSync");
  if (state == "offline") return translator.translate("hero.offline");
  return std::string(state);
}

// Differs from syncStateLabel in one word: the middle state is "connecting" here and "syncing"
// there. Each function returns the other's word untranslated.
std::string liveNetworkLabel(const Translator& translator, std::string_view state) {
  if (state == "online") return translator.translate("runtime.running");
  if (state == "connecting") return translator.translate("core.desktopSync");
  if (state == "offline") return translator.translate("hero.offline");
  return std::string(state);
}

std::string capabilityLabel(const Translator& translator, std::string_view capability) {
  // The service writes the names with "_" or "-".
  std::string name(capability);
  std::replace(name.begin(), name.end(), '-', '_');
  // The four fixed names are tested before the general key, so a "capability." entry for one of
  // them would not be used.
  if (name == "account_login") return translator.translate("core.accountLogin");
  if (name == "desktop_sync") return translator.translate("core.desktopSync");
  if (name == "runtime_heartbeat") return translator.translate("core.runtimeHeartbeat");
  if (name == "local_actions_shell") return translator.translate("core.localActionsShell");
  std::string key = concat("capability.", name);
  if (translator.has(key)) return translator.translate(key);
  // The last resort starts from the name as given and adds no capitals: "gift_feed" reads "gift
  // feed".
  std::string words(capability);
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

// Tries "event." first, then sectionLabel's chain: the "access." entry, the fixed English labels,
// and finally words made from the key.
std::string eventKindLabel(const Translator& translator, std::string_view kind) {
  std::string key = concat("event.", kind);
  if (translator.has(key)) return translator.translate(key);
  return sectionLabel(translator, kind);
}

void addEventKind(LocalText& text, const Translator& translator, std::string_view name,
                  std::string_view kind) {
  // This must be the same key that eventKindLabel tries first. When it exists the key itself is
  // stored; otherwise a finished text is, and the call below then ends in the section label.
  std::string key = concat("event.", kind);
  if (translator.has(key)) {
    text.label(name, key);
  } else {
    text.value(name, eventKindLabel(translator, kind));
  }
}

std::string ruleFilterLabel(std::string_view value) {
  return camelCaseWords(value);
}

std::string ruleFilterLabel(const Translator& translator, std::string_view value) {
  if (value == "all") return translator.translate("filter.all");
  // Triggers come before outputs, so a word that has both entries gets the trigger's text.
  for (std::string_view prefix : {"trigger."sv, "output."sv}) {
    std::string key = concat(prefix, value);
    if (translator.has(key)) return translator.translate(key);
  }
  return camelCaseWords(value);
}

// For "playSound" the keys tried are "engine.output.playSound", "trigger.playSound" and
// "output.playSound"; if none exists the result is "Play Sound".
std::string ruleOutputLabel(const Translator& translator, std::string_view output) {
  std::string key = concat("engine.output.", output);
  if (translator.has(key)) return translator.translate(key);
  return ruleFilterLabel(translator, output);
}

std::string liveInputStatusText(const Translator& translator, std::string_view text,
                                std::string_view kind, std::string_view who) {
  // Matched in full, including the final period. Two wordings of the stopped state share one key.
  static constexpr std::pair<std::string_view, std::string_view> kSentences[] = {
      {"Live input is stopped.", "live.statusStopped"},
      {"Live input stopped.", "live.statusStopped"},
      {"Listening for live events.", "live.statusListening"},
      {"Live token is missing.", "live.statusTokenMissing"},
      {"Live input error.", "live.statusError"},
      {"The service could not be reached.", "service.unreachable"},
  };
  for (const auto& [sentence, key] : kSentences) {
    if (text == sentence) return translator.translate(key);
  }
  // The expected sentence is rebuilt from `kind` and `who` instead of being split at " from ", so
  // a name that contains " from " causes no doubt. With "gift" and "guest1" the text must be
  // exactly "gift from guest1".
  if (!kind.empty() && text == concat(concat(kind, " from "), who)) {
    std::string label = eventKindLabel(translator, kind);
    std::string name = isolate(who);
    return translator.translate("live.statusLastEvent", {{"kind", label}, {"user", name}});
  }
  return std::string(text);
}

std::string settingsSourceLabel(const Translator& translator, std::string_view source) {
  if (source.empty()) return translator.translate("dashboard.desktopSync");
  std::string lower = common::toLower(source);
  auto contains = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The order settles sources that contain several of these words: "waiting for sync" counts as
  // waiting, and "admin dashboard" as admin.
  if (contains("waiting")) return translator.translate("dashboard.waitingSync");
  if (contains("admin")) return translator.translate("dashboard.adminSettings");
  if (contains("delivery") || contains("sync"))
    return translator.translate("dashboard.desktopSync");
  // "web" must be the whole source, since a search for it inside the text would also match words
  // such as "webhook".
  if (lower == "web" || contains("dashboard")) return translator.translate("sidebar.webDashboard");
  // Passes on the original source, not the lower-cased copy, so that dictionary keys are looked up
  // in the given case.
  return sectionLabel(translator, source);
}

std::string obsConnectionLabel(const Translator& translator, bool connected, bool connecting) {
  // Connected wins when both flags are set.
  if (connected) return translator.translate("obs.connected");
  if (connecting) return translator.translate("obs.connecting");
  return translator.translate("obs.disconnected");
}

std::string translateEngineMessage(const Translator& translator, std::string_view sentence) {
  // The sentences that carry a value come first, so "Running Queue cleared." is a running
  // action named "Queue cleared" rather than the queue-cleared sentence.
  if (auto count = between(sentence, "", " action rule(s) loaded."); count && isDigits(*count)) {
    return translator.translate("engine.rulesLoaded", {{"count", *count}});
  }
  if (auto count = between(sentence, "", " action(s) queued."); count && isDigits(*count)) {
    return translator.translate("engine.actionsQueued", {{"count", *count}});
  }
  // Accepts any non-empty name, even one with periods: "Running Step 1. Go." yields "Step 1. Go".
  if (auto name = between(sentence, "Running ", ".")) {
    // A rule's own name, often Latin inside an Arabic sentence: isolated so it keeps its place.
    return translator.translate("engine.runningAction", {{"name", isolate(*name)}});
  }
  if (auto number = between(sentence, "Screen ", " selected. Queue cleared.");
      number && isDigits(*number)) {
    return translator.translate("engine.screenSelected", {{"number", *number}});
  }
  // With an empty suffix the reason runs to the end of the sentence. Without a reason after the
  // colon nothing matches, and the sentence is returned as it came.
  if (auto reason = between(sentence, "Action failed locally: ", "")) {
    return translator.translate("engine.actionFailedWithReason", {{"reason", isolate(*reason)}});
  }

  static constexpr std::pair<std::string_view, std::string_view> kExact[] = {
      {"Queue cleared.", "engine.queueCleared"},
      {"Action engine is idle.", "engine.idle"},
      {"Action completed locally.", "engine.actionCompleted"},
      {"Action failed locally.", "engine.actionFailed"},
      {"No action matched this event.", "engine.noMatched"},
      {"Actions are disabled in the dashboard.", "engine.actionsDisabled"},
      {"Actions are paused or disabled.", "engine.pausedDisabled"},
      {"Queue is full. Action was dropped to protect the PC.", "engine.queueFull"},
      {"Queue limit reached. Action was dropped to protect the PC.", "engine.queueDropped"},
      {"Test action queued.", "engine.testQueued"},
      {"Queued for local execution.", "engine.queuedForLocal"},
      {"Dashboard actions are disabled.", "engine.dashboardDisabled"},
      {"Action output failed.", "engine.outputFailed"},
  };
  // The sentences in the table all differ, so their order has no effect on the result.
  for (const auto& [known, key] : kExact) {
    if (sentence == known) return translator.translate(key);
  }
  return std::string(sentence);
}

std::string translateObsMessage(const Translator& translator, std::string_view message,
                                std::string_view scene, std::string_view source) {
  if (message == "OBS is disconnected.") return translator.translate("obs.messageDisconnected");
  if (message == "Connecting to OBS...") return translator.translate("obs.connecting");
  if (message == "OBS connected.") return translator.translate("obs.connected");
  if (message == "OBS connected. No scenes found.")
    return translator.translate("obs.connectedNoScenes");
  // As with the source messages below, the expected sentence is built from the caller's scene
  // name. If that name is not the one in the message, the message comes back in English.
  if (message == concat(concat("Switched OBS to ", scene), ".")) {
    return translator.translate("obs.switchScene");
  }
  // "<Verb> <source> in <scene>." for the four source operations.
  auto aboutSource = [&](std::string_view verb) {
    std::string expected;
    expected.append(verb).append(" ").append(source).append(" in ").append(scene).append(".");
    return message == expected;
  };
  if (aboutSource("Showed")) return translator.translate("obs.showSource");
  if (aboutSource("Hid")) return translator.translate("obs.hideSource");
  // Updates and creations share one sentence and differ in the translated result word put into it,
  // so both the sentence and the word need dictionary entries.
  if (aboutSource("Updated")) {
    return translator.translate("obs.sourceResult",
                                {{"result", translator.translate("obs.result.updated")}});
  }
  if (aboutSource("Created")) {
    return translator.translate("obs.sourceResult",
                                {{"result", translator.translate("obs.result.created")}});
  }
  return std::string(message);
}

}  // namespace kavro::i18n
