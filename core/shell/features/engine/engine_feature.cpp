/*
 * Runs the local action-rules page: it builds the page as JSON for the view and carries out the
 * intents that come back from it. An intent passes through the table filled by addIntents to a
 * method here, which changes the rules controller, the action engine or the editor's own state,
 * and the next buildPage reads that state afresh. The editor works on one JSON draft, with an
 * editing id that is empty while a new rule is being made; the controller sees the draft only when
 * save succeeds. Construction hangs a publisher and a callback on other objects, and stop must
 * take them off again.
 */
#include "core/shell/features/engine/engine_feature.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/assets/asset_library.hpp"
#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/engine/events.hpp"
#include "core/gifts/gift_catalog.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/features/assets/assets_feature.hpp"
#include "core/shell/features/engine/rule_set_publisher.hpp"
#include "core/shell/features/live_input/live_input_feature.hpp"
#include "core/store/keys.hpp"

namespace kavro::shell::app {
namespace {

// The example path of a field's hint, in the form this PC's paths take.
std::string examplePath(std::string_view folder, std::string_view file) {
#if defined(_WIN32)
  // With "Videos" and "gift-alert.mp4" this gives C:\Videos\gift-alert.mp4. The result is a
  // placeholder in the editor, so neither the folder nor the file has to exist.
  return "C:\\" + std::string(folder) + "\\" + std::string(file);
#elif defined(__APPLE__)
  return "/Users/you/" + std::string(folder) + "/" + std::string(file);
#else
  return "/home/you/" + std::string(folder) + "/" + std::string(file);
#endif
}

// XTest already sends hardware keycodes: on Linux the scan-code choice changes nothing.
#if defined(_WIN32)
constexpr std::string_view kScanCodesHelp = "engine.scanCodesHelp";
#else
constexpr std::string_view kScanCodesHelp = "engine.scanCodesLinux";
#endif

// The page names at most this many waiting jobs, while its "waiting" counter still gives the full
// queue length. A queue of 12 shows 12 in the counter and five names.
constexpr std::size_t kWaitingNames = 5;
// The page takes this many entries from the front of the engine's history and leaves the rest out,
// which bounds the size of the page.
constexpr std::size_t kHistoryShown = 8;
constexpr std::size_t kStressEvents = 40;
constexpr int kSpamEvents = 1000;

// Used twice: setDraftField refuses a command that is not in this list, and buildEditor offers
// exactly these as options, showing the raw command as its label. A command added here is
// therefore both accepted and offered.
constexpr std::array<std::string_view, 6> kControlCommands = {"resetMetric",        "addLikes",
                                                              "addGiftCoins",       "addFollowers",
                                                              "addSubathonSeconds", "addTeamScore"};
// Each pair is the value stored in the draft and the label the editor shows, which is not
// translated. setDraftField checks only the first half, so a label can change without affecting
// stored rules, but a value cannot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kMetrics = {{
    {"all", "All"},
    {"gifts", "Gifts"},
    {"likes", "Likes"},
    {"followers", "Followers"},
    {"combined", "Combined"},
    {"supporters", "Supporters"},
    {"comments", "Comments"},
}};
// Besides being the accepted values of "position", these are joined to "engine.position." to form
// the key of the button's label, so a new entry also needs a label under that key.
constexpr std::array<std::string_view, 3> kPositions = {"top", "center", "bottom"};

// The draft fields the editor may set, by the kind of value each takes.
constexpr std::array<std::string_view, 14> kTextFields = {
    "name",      "commentText",  "specificUser", "emoteName",  "keyboardKey",
    "mediaName", "audioName",    "messageText",  "countries",  "borderColor",
    "nameColor", "messageColor", "nameFont",     "messageFont"};
// These accept a finite number or any text, and the draft keeps what was given without parsing it.
// A half-typed value such as "1." therefore survives until the next redraw instead of being
// rewritten under the user's cursor.
constexpr std::array<std::string_view, 9> kNumberFields = {
    "duration", "minCoins",    "minLikes",  "controlAmount", "avatarSize",
    "nameSize", "messageSize", "infoDelay", "volume"};
// These accept a JSON boolean and nothing else; text such as "true" is refused.
constexpr std::array<std::string_view, 6> kFlagFields = {
    "fromSpecificUser", "moderatorsOnly", "countryFilterEnabled",
    "showAvatar",       "showName",       "showGiftImage"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The name to show for a rule: its own name, or its id when the name is missing or empty, so that
// rows, logs and the waiting list have something to point to.
std::string nameOrId(const Json& rule) {
  std::string name = common::textField(rule, "name");
  return name.empty() ? common::textField(rule, "id") : name;
}

// Reads a rule's or a draft's outputs in their stored order. A missing or non-array "outputs"
// gives an empty list and entries that are not strings are skipped, so callers can loop over the
// result without checking the JSON again.
std::vector<std::string> outputList(const Json& rule) {
  std::vector<std::string> list;
  if (const Json* outputs = common::field(rule, "outputs"); outputs && outputs->is_array()) {
    for (const Json& value : *outputs) {
      if (value.is_string()) list.push_back(value.get<std::string>());
    }
  }
  return list;
}

// Joins the translated labels with ", " in the order given. One output gives its label alone and
// an empty list gives an empty text, which is why buildRuleRow tests for an empty list first and
// shows a "no output" label instead.
std::string joinLabels(const i18n::Translator& t, const std::vector<std::string>& outputs) {
  std::string text;
  for (const std::string& output : outputs) {
    if (!text.empty()) text += ", ";
    text += i18n::ruleFilterLabel(t, output);
  }
  return text;
}

// The first character of a name (a whole UTF-8 sequence), upper-cased when it is a letter a-z.
std::string initialOf(std::string_view name) {
  std::string trimmed = common::trim(name);
  if (trimmed.empty()) return "?";
  auto lead = static_cast<unsigned char>(trimmed[0]);
  // The lead byte tells how long the UTF-8 sequence is, and the tests must run from the largest
  // bound down, because 0xF0 is also at least 0xE0. "rose" starts with 0x72, so one byte is taken
  // and the result is "R"; a name starting with 0xC3 0xA9 takes two bytes. The min below keeps a
  // name cut off in mid-sequence within its own length.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return common::toUpper(trimmed.substr(0, std::min(length, trimmed.size())));
}

Json option(std::string_view value, std::string label) {
  return Json{{"value", value}, {"label", std::move(label)}};
}

// The common shape of an editor field. Callers add what a kind needs on top of it, such as
// "options" for a select, "min" and "max" for a number, or "placeholder" and "help".
Json field(std::string_view id, std::string_view type, std::string label, Json value) {
  return Json{{"id", id}, {"type", type}, {"label", std::move(label)}, {"value", std::move(value)}};
}

// A number field's value as the view shows it: typed text stays as typed.
Json numberValue(const Json& draft, std::string_view key) {
  const Json* value = common::field(draft, key);
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return *value;
  return common::textOf(value);
}

bool flagOf(const Json& draft, std::string_view key) {
  return common::fieldSet(draft, key);
}

// Random version-4 UUIDs drawn with one call to the system's random source, because a thousand
// calls cost more than the rest of the heavy spam test.
class UuidBatch {
 public:
  // Draws 16 random bytes for each id up front. The count must be at least 1, since next() divides
  // by the number of ids held.
  explicit UuidBatch(std::size_t count) : bytes_(count * 16) {
    common::secureRandomBytes(bytes_.data(), bytes_.size());
  }
  // Formats the next 16 bytes of the batch as an id. The index wraps at the end of the batch, so
  // ids are distinct draws only for the first `count` calls; one more call would return the first
  // id again.
  std::string next() {
    std::uint8_t* b = bytes_.data() + (used_++ % (bytes_.size() / 16)) * 16;
    // Sets the version and variant bits that mark a random UUID: the high half of byte 6 becomes 4
    // and the top two bits of byte 8 become 10. For example 0xAB in byte 6 turns into 0x4B, and
    // 0xFF in byte 8 into 0xBF. The other 122 bits stay random.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
      // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits and 4 dashes,
      // the 36 characters reserved above.
      if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
      out.push_back(kHex[b[i] >> 4]);
      out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// Wraps an event as an immutable shared object, the form enqueueEvent takes. The event is moved
// in, so the caller must not use its own copy afterwards.
engine::LiveEventPtr shared(Json event) {
  return std::make_shared<const Json>(std::move(event));
}

// "p50 3 ms · p95 12 ms · max 40 ms" over the last paints, or a dash before the first.
std::string latencyText(const i18n::Translator& t, const PaintLatency::Figures& figures) {
  if (figures.count == 0) return t.translate("engine.latencyNone");
  // The percentile names are the same in every language; the units and digits are the
  // interface's.
  const i18n::DisplayFormats& formats = t.formats();
  return "p50 " + formats.formatMilliseconds(static_cast<double>(figures.p50)) + " · p95 " +
         formats.formatMilliseconds(static_cast<double>(figures.p95)) + " · " +
         t.translate("engine.latencyMax") + " " +
         formats.formatMilliseconds(static_cast<double>(figures.max));
}

}  // namespace

// Starts with a new-rule draft for the active screen and reads the two stored keyboard choices. A
// missing or empty stored test key leaves the member's own default in place, and only the exact
// text "true" turns scan codes on. The last two calls hand out a publisher that uses the service
// link and a callback that captures `this`; stop() undoes both.
EngineFeature::EngineFeature(FeatureContext& context, const SimulatorSource& simulator,
                             AssetsFeature& assets, std::function<EngineObsView()> obs)
    : context_(context),
      simulator_(simulator),
      assets_(assets),
      obs_(std::move(obs)),
      draft_(rules::newRuleDraft(context.engine().rules().activeScreen())) {
  if (auto stored = context_.store().get(store::keys::kKeyboardTestKey);
      stored && !stored->empty()) {
    keyboardKey_ = *stored;
  }
  scanCodes_ = context_.store().get(store::keys::kKeyboardScanCodes) == "true";
  context_.engine().rules().setPublisher(makeRuleSetPublisher(context_.service()));
  assets_.setDraftUse([this](const assets::LocalAsset& asset) { useAsset(asset); });
}

EngineFeature::~EngineFeature() {
  stop();
}

// Safe to call more than once: the first call does the work and later ones return at once, so an
// owner may stop the feature early and the destructor can still call it. Once stopped_ is set,
// status() posts nothing and a late file-picker reply is dropped.
void EngineFeature::stop() {
  if (stopped_) return;
  stopped_ = true;
  // The controller outlives this feature and the service link's replies; it must not keep a
  // publisher that reaches into a link that is going away.
  context_.engine().rules().setPublisher(nullptr);
  // The callback captures `this`, so leaving it in place would let the assets feature call into a
  // destroyed object.
  assets_.setDraftUse({});
}

// ---------------------------------------------------------------------------------------------
// Stored state and records

void EngineFeature::setScanCodes(bool on) {
  scanCodes_ = on;
  try {
    context_.store().set(store::keys::kKeyboardScanCodes, on ? "true" : "false");
  } catch (const store::StoreError&) {
    // The choice in memory stays in force for this run.
  }
}

void EngineFeature::setKeyboardTestKey(std::string key) {
  keyboardKey_ = std::move(key);
  try {
    context_.store().set(store::keys::kKeyboardTestKey, keyboardKey_);
  } catch (const store::StoreError&) {
    // The key in memory stays in force; the next edit tries again.
  }
}

void EngineFeature::addDiagnostics(records::DiagnosticsInputs& in) {
  in.keyboardTestKey = keyboardKey_;
  in.overlayLatency = context_.paintLatency().toJson();
}

void EngineFeature::addBackup(records::SettingsBackupInputs& in) {
  in.keyboardTestKey = keyboardKey_;
}

// Applies the test key of a restored backup through setKeyboardTestKey, so it is stored as well as
// held in memory. An empty key in the backup becomes "F13" instead of leaving the key test without
// a key.
void EngineFeature::restoreBackup(const records::RestoredSettings& restored) {
  if (restored.keeps("safety.keyboardTestKey")) return;  // the wrong type keeps the current key
  setKeyboardTestKey(restored.keyboardTestKey.empty() ? std::string("F13")
                                                      : restored.keyboardTestKey);
}

// ---------------------------------------------------------------------------------------------
// Operations

void EngineFeature::status(i18n::LocalText text) {
  if (!stopped_) context_.setStatusMessage(std::move(text));
}

// Returns the first rule with this id, or null when there is none or the config has no rule list.
// The pointer leads into the controller's live config, so it must not be used after a call that
// changes the rules; callers that go on to change or queue a rule copy it first.
const Json* EngineFeature::findRule(std::string_view ruleId) const {
  const Json* list = common::field(context_.engine().rules().config(), "rules");
  if (list == nullptr || !list->is_array()) return nullptr;
  for (const Json& rule : *list) {
    if (common::textField(rule, "id") == ruleId) return &rule;
  }
  return nullptr;
}

void EngineFeature::resetDraft() {
  draft_ = rules::newRuleDraft(context_.engine().rules().activeScreen());
}

// Starts a new rule. The editing id has to be cleared, because save() reads a non-empty id as an
// update and would write the new draft over the rule edited before.
void EngineFeature::openNew() {
  editingId_.clear();
  resetDraft();
  displayOpen_ = false;
  open_ = true;
}

// Loads a rule into the draft. The draft is separate JSON, so changes made in the editor do not
// show in the rule list until save(). When the rule is gone, the method returns before touching
// the editor, and a draft already open stays as it was.
bool EngineFeature::edit(std::string_view ruleId) {
  const Json* rule = findRule(ruleId);
  if (rule == nullptr) {
    status(i18n::LocalText("engine.ruleMissing"));
    return false;
  }
  editingId_ = std::string(ruleId);
  draft_ = rules::draftFromRule(*rule, context_.engine().rules().activeScreen());
  displayOpen_ = false;
  open_ = true;
  status(i18n::LocalText("engine.ruleEditing"));
  return true;
}

// Drops the draft without saving. Resetting it here as well as in openNew means that nothing typed
// into an abandoned rule is left behind in the closed editor.
void EngineFeature::close() {
  editingId_.clear();
  resetDraft();
  open_ = false;
  displayOpen_ = false;
}

// An empty image address stays empty, so a gift without a picture does not end up with an address
// made of the service origin alone.
std::string EngineFeature::giftPicture(std::string_view imageUrl) const {
  if (imageUrl.empty()) return "";
  return gifts::giftPictureAddress(imageUrl, context_.service().serviceOrigin());
}

// Checks first and changes afterwards: both failing returns come before putRule, so a refused save
// leaves the controller, the editing id and the draft untouched and the user can correct the draft
// and try again. On success the rule is stored, pushed and logged, and the editor is reset and
// closed.
bool EngineFeature::save() {
  engine::ActionRulesController& controller = context_.engine().rules();
  const i18n::Translator& t = context_.translator();
  const bool update = !editingId_.empty();
  if (update && findRule(editingId_) == nullptr) {
    // A sync removed the rule while it was being edited: nothing is saved, the draft stays.
    status(i18n::LocalText("engine.ruleMissing"));
    return false;
  }
  // A sound or clip that names a file on this PC must exist: a rule saved with a missing file
  // would only fail later, during the live.
  const std::vector<std::string> outputs = outputList(draft_);
  // Only outputs that are switched on are checked. A media path left over from an output that was
  // switched off again does not block the save. The path is trimmed before the test, and the first
  // missing file ends the save with its path in the message.
  for (const auto& [output, key] :
       {std::pair<std::string_view, std::string_view>{"audio", "audioName"},
        {"media", "mediaName"}}) {
    if (std::find(outputs.begin(), outputs.end(), output) == outputs.end()) continue;
    std::string reference = common::trim(common::textField(draft_, key));
    if (rules::missingLocalFile(reference)) {
      context_.setFailureMessage(i18n::LocalText("engine.fileMissing", {{"path", reference}}));
      return false;
    }
  }
  rules::RuleBuild build;
  // An update keeps the rule's own id, so it stays the same rule for whatever refers to it; a new
  // rule gets a fresh id with a "desktop-rule" prefix. The log entry below uses this same id.
  build.id = update ? editingId_ : common::prefixedId("desktop-rule");
  build.activeScreen = controller.activeScreen();
  build.fallbackName = t.translate("engine.createdLocally");
  // Looks up the picture for the rule's gift by name, ignoring case and the spaces around the
  // catalogue's name. A name the catalogue does not hold gives an empty text. The lambda captures
  // `this` and is meant for the ruleFromDraft call just below.
  build.giftPicture = [this](std::string_view name) {
    std::string key = common::toLower(name);
    for (const gifts::GiftCatalogEntry& gift : gifts::defaultGiftCatalog()) {
      if (common::toLower(common::trim(gift.name)) == key) return giftPicture(gift.imageUrl);
    }
    return std::string();
  };
  Json rule = rules::ruleFromDraft(draft_, build);

  controller.putRule(rule);
  // Comes after putRule, because it pushes the rules as the controller holds them at that moment.
  // toggle() and remove() keep the same order.
  controller.pushCurrentRules();

  Json savedOutputs = rule["outputs"];
  engine::writeLogQuietly(context_.logs(), "info", "action-engine",
                          update ? "Desktop action rule updated." : "Desktop action rule created.",
                          Json{{"ruleId", build.id},
                               {"trigger", common::textField(rule, "trigger")},
                               {"outputs", savedOutputs}});
  // Clearing the id along with the draft matters: a leftover id would turn the next new rule into
  // an update of this one.
  editingId_.clear();
  resetDraft();
  open_ = false;
  displayOpen_ = false;
  status(i18n::LocalText(update ? "engine.ruleUpdated" : "engine.ruleAdded"));
  return true;
}

bool EngineFeature::toggle(std::string_view ruleId) {
  if (findRule(ruleId) == nullptr) {
    status(i18n::LocalText("engine.ruleMissing"));
    return false;
  }
  // Works on a copy, since findRule returns a pointer into the config that putRule is about to
  // change. The whole rule is put back with just "enabled" flipped, which leaves its other fields
  // as they were.
  Json rule = *findRule(ruleId);
  rule["enabled"] = !common::fieldSet(rule, "enabled");
  engine::ActionRulesController& controller = context_.engine().rules();
  controller.putRule(rule, false);
  controller.pushCurrentRules();
  engine::writeLogQuietly(context_.logs(), "info", "action-engine", "Desktop action rule toggled.",
                          Json{{"ruleId", ruleId}});
  status(i18n::LocalText("engine.ruleUpdated"));
  return true;
}

bool EngineFeature::remove(std::string_view ruleId) {
  if (findRule(ruleId) == nullptr) {
    status(i18n::LocalText("engine.ruleMissing"));
    return false;
  }
  engine::ActionRulesController& controller = context_.engine().rules();
  controller.removeRule(ruleId);
  controller.pushCurrentRules();
  // When the deleted rule is the one being edited, the editor lets go of it and falls back to an
  // empty new-rule draft. Without this, save() would find an editing id with no rule behind it and
  // refuse. The editor's open state is not changed, and deleting another rule leaves the draft
  // alone.
  if (editingId_ == ruleId) {
    editingId_.clear();
    resetDraft();
  }
  engine::writeLogQuietly(context_.logs(), "info", "action-engine", "Desktop action rule deleted.",
                          Json{{"ruleId", ruleId}});
  status(i18n::LocalText("engine.ruleDeleted"));
  return true;
}

// Queues one run of the rule with an event made to suit it, without waiting for a live event. The
// result says whether the engine took the job, not whether the outputs worked; a refused job is
// logged as a warning and shown as blocked.
bool EngineFeature::test(std::string_view ruleId) {
  const Json* found = findRule(ruleId);
  if (found == nullptr) {
    status(i18n::LocalText("engine.ruleMissing"));
    return false;
  }
  // A copy, so that queueing, logging and the status text all use the same rule even if the
  // controller's config changes in between.
  const Json rule = *found;
  bool accepted = context_.engine().engine().enqueueRule(rule, engine::ruleTestEvent(rule));
  const std::string name = nameOrId(rule);
  engine::writeLogQuietly(context_.logs(), accepted ? "info" : "warning", "action-engine",
                          "Manual test for " + name + ".",
                          Json{{"ruleId", ruleId},
                               {"trigger", common::textField(rule, "trigger")},
                               {"accepted", accepted}});
  status(accepted ? i18n::LocalText("message.ruleTesting", {{"name", i18n::isolate(name)}})
                  : i18n::LocalText("message.ruleBlocked"));
  return accepted;
}

void EngineFeature::loadDemo() {
  context_.engine().rules().loadDemoRules();
  status(i18n::LocalText("message.demoRules"));
}

// Feeds a ready-made event through the live feed, so it can match stored rules as a real one
// would, unlike test(), which queues one chosen rule. Gift and country events are first adjusted
// to the simulator form; the other kinds go out unchanged.
void EngineFeature::demoEvent(std::string_view kind) {
  Json event = engine::demoEvent(kind);
  if (kind == "gift" || kind == "country") {
    const engine::SimulatorForm& form = simulator_.simulator();
    if (!form.giftName.empty()) event["giftName"] = form.giftName;
    // The coins are settled in three steps: the form's value if it is a finite number, else the
    // demo event's own giftCoins, else 1. The result is then raised to at least 1. A form value of
    // 50 stays 50, one of 0 becomes 1, and unreadable text falls back to the demo event's figure.
    double coins = common::toNumber(form.coins, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(coins)) coins = common::numberField(event, "giftCoins", 1);
    if (!std::isfinite(coins)) coins = 1;
    event["giftCoins"] = common::numberJson(std::max(1.0, coins));
    // The form has one country text, which fills both the code and the name, so the two do not
    // contradict each other by keeping half of the demo event's country.
    if (!form.country.empty()) {
      event["countryCode"] = form.country;
      event["countryName"] = form.country;
    }
  }
  std::size_t count = context_.engine().feed().feedLiveEvent(event);
  engine::logFedEvent(context_.logs(), engine::FeedOrigin::kDemo, event, count);
  i18n::LocalText text("message.manualQueued");
  i18n::addEventKind(text, context_.translator(), "kind", common::textField(event, "kind"));
  text.value("count", std::to_string(count));
  status(std::move(text));
}

// Queues 40 copies of the demo gift, bypassing the feed. Each gets a fresh id and its own
// username, "viewer_1" to "viewer_40", so that they count as separate events from separate viewers
// and not as repeats of one.
void EngineFeature::stressQueue() {
  const Json base = engine::demoEvent("gift");
  engine::ActionEngine& engine = context_.engine().engine();
  for (std::size_t i = 1; i <= kStressEvents; ++i) {
    Json event = base;
    event["id"] = common::randomUuid();
    event["username"] = "viewer_" + std::to_string(i);
    engine.enqueueEvent(shared(std::move(event)));
  }
}

// Pushes 1000 events straight into the engine and reports the time taken and the sum of what
// enqueueEvent returned. The figures measure queueing, not the running of the actions, because
// nothing here waits for the queue to empty.
std::size_t EngineFeature::heavySpam() {
  engine::ActionEngine& engine = context_.engine().engine();
  // The base events are built before the clock starts, so the time covers drawing the ids, copying
  // the events and queueing them.
  const std::array<Json, 3> bases = {engine::demoEvent("gift"), engine::demoEvent("comment"),
                                     engine::demoEvent("topFan")};
  const auto started = std::chrono::steady_clock::now();
  UuidBatch ids(kSpamEvents);
  std::size_t accepted = 0;
  for (int i = 0; i < kSpamEvents; ++i) {
    // The kinds take turns: i = 0 is a gift, 1 a comment, 2 a top fan, 3 a gift again. Over 1000
    // events that makes 334 gifts, 333 comments and 333 top fans.
    Json event = bases[static_cast<std::size_t>(i % 3)];
    event["id"] = "spam-" + ids.next();
    event["username"] = "spam_viewer_" + std::to_string(i + 1);
    accepted += engine.enqueueEvent(shared(std::move(event)));
  }
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
  const auto ms = static_cast<long long>(std::llround(elapsed.count()));
  engine::writeLogQuietly(
      context_.logs(), "warning", "performance",
      "Heavy spam test completed in " + std::to_string(ms) + "ms.",
      Json{{"generated", kSpamEvents}, {"accepted", accepted}, {"dropped", engine.dropped()}});
  status(i18n::LocalText(
      "engine.heavySpamResult",
      {{"elapsed", context_.translator().formats().formatMilliseconds(static_cast<double>(ms))},
       {"accepted", std::to_string(accepted)}}));
  return accepted;
}

// Tests the key without touching the saved rules: it builds a temporary rule and a matching event
// and queues them directly. The rule is never given to the controller, so it appears in no list
// and is not pushed. The result tells whether the job was queued, not whether the key press
// worked. Refusing a paused engine or a blank key up front is left to the "engine.keyTest" intent.
bool EngineFeature::keyboardTest() {
  // A copy of the key, so the rule, the message text and the log entries all name the same one.
  const std::string key = keyboardKey_;
  if (context_.askingViewLacksBridge()) {
    // The key would be pressed by the host for a tab the creator may not be looking at.
    engine::writeLogQuietly(context_.logs(), "warning", "keyboard",
                            std::string(kNoBridgeInThisView), Json{{"key", key}});
    status(i18n::LocalText("native.noBridgeInThisView"));
    return false;
  }
  engine::ActionRulesController& controller = context_.engine().rules();
  // The rule's trigger and commentText agree with the comment put into the event below, so the two
  // describe one consistent match. It has a message output beside the keyboard one, which lets the
  // test be seen on the overlay, and a duration of 1 keeps it short.
  Json rule{{"id", common::prefixedId("keyboard-test")},
            {"name", "Keyboard test " + key},
            {"enabled", true},
            {"trigger", "specificComment"},
            {"screen", engine::screenId(controller.activeScreen())},
            {"outputs", Json::array({"message", "keyboard"})},
            {"commentText", ".keyboard-test"},
            {"messageText", "Testing keyboard key " + key + "."},
            {"keyboardKey", key},
            {"duration", 1},
            {"position", "bottom"}};
  Json event = engine::demoEvent("comment");
  event["id"] = common::prefixedId("keyboard-test-event");
  event["comment"] = ".keyboard-test";
  bool queued = context_.engine().engine().enqueueRule(rule, std::move(event));
  engine::writeLogQuietly(context_.logs(), queued ? "info" : "warning", "keyboard",
                          queued ? "Keyboard bridge test queued." : "Keyboard bridge test blocked.",
                          Json{{"key", key},
                               {"activeScreen", controller.activeScreen()},
                               {"localActionsPaused", controller.paused()}});
  status(queued ? i18n::LocalText("message.keyboardQueued", {{"key", key}})
                : i18n::LocalText("message.keyboardBlocked"));
  return queued;
}

void EngineFeature::clearQueue() {
  context_.engine().engine().clearQueue();
}

void EngineFeature::setPaused(bool paused) {
  context_.engine().rules().setPaused(paused);
}

// Changes the controller's active screen only. A draft that is already open keeps the screen it
// was created with; the next openNew takes the new one.
void EngineFeature::setActiveScreen(std::int64_t number) {
  context_.engine().rules().setActiveScreen(number);
}

// Called by the assets feature when the user picks an asset for a rule. An open editor keeps its
// draft and the asset is added to it; otherwise a new rule is started first, because opening one
// afterwards would reset the draft and lose the asset. The view then moves to this page.
void EngineFeature::useAsset(const assets::LocalAsset& asset) {
  if (!open_) openNew();
  assets::useAssetInDraft(draft_, asset);
  context_.navigate("local-engine");
}

// ---------------------------------------------------------------------------------------------
// Intents

IntentResult EngineFeature::setDraftField(const std::string& name, const Json& value) {
  if (name == "giftName") {
    if (!value.is_string()) return IntentResult::refuse("the value must be text");
    rules::typeGiftName(draft_, value.get<std::string>());
    return IntentResult::done();
  }
  // Two draft fields take the same username, so the name typed for a join trigger is also the one
  // shown as "specificUser" if the trigger is later changed. Typing in "specificUser" itself goes
  // through kTextFields and does not write back.
  if (name == "joinUsername") {
    if (!value.is_string()) return IntentResult::refuse("the value must be text");
    draft_["joinUsername"] = value;
    draft_["specificUser"] = value;
    return IntentResult::done();
  }
  if (oneOf(kTextFields, name)) {
    if (!value.is_string()) return IntentResult::refuse("the value must be text");
    draft_[name] = value;
    return IntentResult::done();
  }
  if (oneOf(kNumberFields, name)) {
    // Kept as typed; saving bounds the numbers that have bounds.
    if (!value.is_number() && !value.is_string()) return IntentResult::refuse("not a number");
    // Infinity and NaN have no form in JSON text, so a number like that could not be saved or sent
    // with the rule.
    if (value.is_number() && !std::isfinite(value.get<double>())) {
      return IntentResult::refuse("not a number");
    }
    draft_[name] = value;
    return IntentResult::done();
  }
  if (oneOf(kFlagFields, name)) {
    if (!value.is_boolean()) return IntentResult::refuse("the value must be true or false");
    draft_[name] = value;
    return IntentResult::done();
  }
  // The remaining fields are all choices held as text. Each branch below only checks the value;
  // the one assignment at the end writes it, so a value is stored only after its check has passed.
  if (!value.is_string()) return IntentResult::refuse("the value must be text");
  const std::string text = value.get<std::string>();
  if (name == "trigger") {
    if (!engine::isTrigger(text)) return IntentResult::refuse("not a trigger");
  } else if (name == "screen") {
    // Checks a screen id by a round trip: the part after the first seven characters is read as a
    // number, an id is built from that number, and the two texts must be equal. Text with extra
    // characters, or with a number that was adjusted on the way, therefore fails. The min keeps
    // substr from throwing on text shorter than seven characters.
    if (engine::screenId(engine::screenNumberOf(
            Json(text.substr(std::min<std::size_t>(7, text.size()))))) != text) {
      return IntentResult::refuse("not a screen");
    }
  } else if (name == "groupId") {
    // "none" is accepted even when the config has no groups, since it is the choice for a rule
    // outside them. Other values must be the id of a group that exists now.
    bool known = text == "none";
    const Json* groups = common::field(context_.engine().rules().config(), "groups");
    if (groups && groups->is_array()) {
      for (const Json& group : *groups) known = known || common::textField(group, "id") == text;
    }
    if (!known) return IntentResult::refuse("not a group");
  } else if (name == "controlCommand") {
    if (!oneOf(kControlCommands, text)) return IntentResult::refuse("not a control command");
  } else if (name == "controlMetric") {
    bool known = std::any_of(kMetrics.begin(), kMetrics.end(),
                             [&text](const auto& metric) { return metric.first == text; });
    if (!known) return IntentResult::refuse("not a metric");
  } else if (name == "controlTeam") {
    if (text != "a" && text != "b") return IntentResult::refuse("not a team");
  } else if (name == "position") {
    if (!oneOf(kPositions, text)) return IntentResult::refuse("not a position");
  } else {
    return IntentResult::refuse("not a field of the editor");
  }
  draft_[name] = text;
  return IntentResult::done();
}

// Fills the table that connects the view's intent names to the methods here. The handlers capture
// `this`, so they must not be run once the feature is destroyed. A refusal is returned for input
// the page would not send by itself; ordinary failures, such as a rule that has vanished, are
// shown to the user by the method's own status text.
void EngineFeature::addIntents(IntentTable& table) {
  auto simple = [this](void (EngineFeature::*operation)()) {
    return [this, operation](const IntentArgs&) {
      (this->*operation)();
      return IntentResult::done();
    };
  };
  // The bool result is dropped on purpose of the wrapper's shape: these methods have already told
  // the user what happened, so a missing rule still counts as a handled intent.
  auto byId = [this](bool (EngineFeature::*operation)(std::string_view)) {
    return [this, operation](const IntentArgs& args) {
      (this->*operation)(args.text("id"));
      return IntentResult::done();
    };
  };
  table.add("engine.open", {}, simple(&EngineFeature::openNew));
  table.add("engine.close", {}, simple(&EngineFeature::close));
  table.add("engine.save", {}, [this](const IntentArgs&) {
    save();
    return IntentResult::done();
  });
  table.add("engine.edit", {{"id"}}, byId(&EngineFeature::edit));
  table.add("engine.toggle", {{"id"}}, byId(&EngineFeature::toggle));
  table.add("engine.delete", {{"id"}}, byId(&EngineFeature::remove));
  table.add("engine.test", {{"id"}}, byId(&EngineFeature::test));
  table.add("engine.loadDemo", {}, simple(&EngineFeature::loadDemo));
  table.add("engine.demo",
            {{"kind", ArgType::kText, true, {"gift", "comment", "country", "topFan"}}},
            [this](const IntentArgs& args) {
              demoEvent(args.text("kind"));
              return IntentResult::done();
            });
  table.add("engine.stress", {}, simple(&EngineFeature::stressQueue));
  table.add("engine.heavySpam", {}, [this](const IntentArgs&) {
    heavySpam();
    return IntentResult::done();
  });
  table.add("engine.keyTest", {}, [this](const IntentArgs&) {
    // The same condition that greys out the test button in buildPage. It is checked again because
    // the page on screen can be older than the current pause state or key.
    if (context_.engine().rules().paused() || common::trim(keyboardKey_).empty()) {
      return IntentResult::refuse("the key test is not available");
    }
    keyboardTest();
    return IntentResult::done();
  });
  table.add("engine.clearQueue", {}, simple(&EngineFeature::clearQueue));
  table.add("engine.scanCodes", {{"value", ArgType::kBool}}, [this](const IntentArgs& args) {
    setScanCodes(args.flag("value"));
    return IntentResult::done();
  });
  table.add("engine.pause", {{"value", ArgType::kBool}}, [this](const IntentArgs& args) {
    setPaused(args.flag("value"));
    return IntentResult::done();
  });
  // Takes text or a number, because the page's options carry the screen number as text.
  // screenNumberOf turns either form into the number.
  table.add("engine.screen", {{"value", ArgType::kTextOrNumber}}, [this](const IntentArgs& args) {
    setActiveScreen(engine::screenNumberOf(args.value("value")));
    return IntentResult::done();
  });
  // Stores the key on each edit, so there is no separate save step for it.
  table.add("engine.keyboardKey", {{"value"}}, [this](const IntentArgs& args) {
    setKeyboardTestKey(args.text("value"));
    return IntentResult::done();
  });
  table.add("engine.search", {{"value"}}, [this](const IntentArgs& args) {
    filter_.search = args.text("value");
    return IntentResult::done();
  });
  table.add(
      "engine.filter", {{"filter", ArgType::kText, true, {"trigger", "output"}}, {"value"}},
      [this](const IntentArgs& args) {
        std::string value = args.text("value");
        bool trigger = args.text("filter") == "trigger";
        // "all" switches the filter off and is valid for both filters. Anything else must be a
        // known trigger or a known output, according to which filter is being set, so "audio" is
        // taken for the output filter and checked against the triggers for the other one.
        if (value != "all" && !(trigger ? engine::isTrigger(value) : engine::isOutput(value))) {
          return IntentResult::refuse("not a filter value");
        }
        (trigger ? filter_.trigger : filter_.output) = std::move(value);
        return IntentResult::done();
      });
  table.add("engine.draft", {{"field"}, {"value", ArgType::kAny}}, [this](const IntentArgs& args) {
    // A closed editor has no draft worth changing: openNew and edit both replace it, so a late
    // edit would be lost without a word.
    if (!open_) return IntentResult::refuse("the editor is closed");
    return setDraftField(args.text("field"), args.value("value"));
  });
  table.add("engine.output",
            {{"value",
              ArgType::kText,
              true,
              {"message", "media", "audio", "tts", "keyboard", "control"}}},
            [this](const IntentArgs& args) {
              if (!open_) return IntentResult::refuse("the editor is closed");
              rules::toggleDraftOutput(draft_, args.text("value"));
              return IntentResult::done();
            });
  // The sound or clip of the draft from the host's file picker (the asset page's picker).
  table.add("engine.pickFile", {{"field"}}, [this](const IntentArgs& args) {
    const std::string field = args.text("field");
    // Only these two draft fields hold a file. The name is also used as a key when the reply
    // arrives, so this check keeps the picker from writing to another field.
    if (field != "audioName" && field != "mediaName") return IntentResult::done();
    runtime::NativeBridge* bridge = context_.bridge();
    // Without a native bridge there is no host to open a file dialog, as in a plain browser tab,
    // and the user is told so.
    if (bridge == nullptr) {
      status(i18n::LocalText("assets.filePickerBrowser"));
      return IntentResult::done();
    }
    // The reply can come much later, after the dialog is closed, so everything the callback needs
    // is captured by value. The weak pointer tracks the feature's lifetime without extending it.
    bridge->invoke("pick_local_asset", Json{{"kind", field == "audioName" ? "audio" : "media"}},
                   [this, field, alive = std::weak_ptr<int>(alive_)](runtime::NativeReply reply) {
                     // The order matters: expired() looks only at the captured pointer, while
                     // stopped_ is a member and may be read only once the feature is known to
                     // exist.
                     if (alive.expired() || stopped_) return;
                     if (!reply.ok) {
                       // A failed reply with a reason of its own shows that reason; one without
                       // gets the general picker message.
                       if (reply.refusal.empty()) {
                         context_.setFailureMessage(i18n::LocalText("message.filePickerFailed"));
                       } else {
                         context_.setFailureMessage(reply.refusal);
                       }
                       return;
                     }
                     // A successful reply that carries no path, or an empty one, leaves the draft
                     // as it was, so an existing path is not wiped out.
                     if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
                     draft_[field] = reply.value.get<std::string>();
                     // The intent has returned long before this point, so the callback has to
                     // announce the change itself for the new path to appear.
                     context_.viewChanged();
                   });
    return IntentResult::done();
  });
  table.add("engine.pickGift", {{"id"}}, [this](const IntentArgs& args) {
    if (!open_) return IntentResult::refuse("the editor is closed");
    const std::string id = args.text("id");
    for (const gifts::GiftCatalogEntry& gift : gifts::defaultGiftCatalog()) {
      // The view sends just the id, and the name, coins and picture are read from the catalogue
      // here, so a page cannot pair a gift with another price. An id the catalogue does not hold
      // is refused and the draft stays unchanged.
      if (gift.id != id) continue;
      rules::pickGift(draft_, {gift.name, gift.coins, giftPicture(gift.imageUrl)},
                      context_.translator().translate("engine.giftThankYouTemplate"));
      return IntentResult::done();
    }
    return IntentResult::refuse("no such gift");
  });
  table.add("engine.display", {}, [this](const IntentArgs&) {
    displayOpen_ = !displayOpen_;
    return IntentResult::done();
  });
}

// ---------------------------------------------------------------------------------------------
// The page

Json EngineFeature::buildRuleRow(const Json& rule) {
  const i18n::Translator& t = context_.translator();
  const std::string id = common::textField(rule, "id");
  const bool enabled = common::fieldSet(rule, "enabled");
  std::vector<std::string> outputs = outputList(rule);
  std::string summary = i18n::ruleFilterLabel(t, common::textField(rule, "trigger")) + " - " +
                        (outputs.empty() ? t.translate("engine.noOutput") : joinLabels(t, outputs));
  Json tags = Json::array();
  for (std::string& tag : rules::ruleTags(rule, t)) tags.push_back(std::move(tag));
  Json idArgs{{"id", id}};
  Json remove = actionJson("delete", t.translate("engine.deleteRule"), "trash-2", true,
                           intentJson("engine.delete", idArgs));
  remove["title"] = t.translate("engine.deleteRule");
  return Json{
      {"id", id},
      {"name", nameOrId(rule)},
      {"enabled", enabled},
      {"state", t.translate(enabled ? "engine.ruleEnabled" : "engine.ruleDisabled")},
      {"summary", std::move(summary)},
      {"tags", std::move(tags)},
      {"test", actionJson("test", t.translate("engine.test"), "play", enabled,
                          intentJson("engine.test", idArgs))},
      {"edit", actionJson("edit", t.translate("engine.editRule"), "settings", true,
                          intentJson("engine.edit", idArgs))},
      {"toggle",
       actionJson("toggle", t.translate(enabled ? "engine.disableRule" : "engine.enableRule"),
                  enabled ? "square" : "play", true, intentJson("engine.toggle", idArgs))},
      {"remove", std::move(remove)}};
}

// Returns the search index of each prepared rule in the engine's order, reusing the work of the
// last call. Entries are keyed by the address of the prepared rule: a known address moves its
// entry over, a new one is indexed now. If one of 200 rules was replaced, a single rule is indexed
// again. The returned pointers hold until the next call, which rebuilds the map.
std::vector<const rules::IndexedRule*> EngineFeature::indexedRules() {
  const std::vector<engine::PreparedRulePtr>& prepared = context_.engine().engine().rules();
  std::unordered_map<const engine::PreparedRule*, IndexEntry> next;
  next.reserve(prepared.size());
  std::vector<const rules::IndexedRule*> out;
  out.reserve(prepared.size());
  for (const engine::PreparedRulePtr& rule : prepared) {
    auto held = index_.find(rule.get());
    auto entry =
        held != index_.end()
            ? next.emplace(rule.get(), std::move(held->second)).first
            : next.emplace(rule.get(), IndexEntry{rule, rules::indexRule(rule->json)}).first;
    out.push_back(&entry->second.indexed);
  }
  // Replacing the whole map also drops the entries of rules the engine no longer has, so the index
  // does not grow with each edit.
  index_ = std::move(next);
  // Moving the map keeps its nodes, so the pointers above stay valid.
  return out;
}

// Builds the whole page from the current state on each call. Parts that must agree share one
// value: the rule listing serves the counts, the figures, the rows and the empty text, and one
// engine snapshot serves the counters, diagnostics and history. It is not const in effect, since
// it refreshes the rule index.
Json EngineFeature::buildPage(std::string_view pageId) {
  const i18n::Translator& t = context_.translator();
  LocalEngine& local = context_.engine();
  engine::ActionRulesController& controller = local.rules();
  const engine::ActionEngine& engine = local.engine();
  const Json& config = controller.config();
  const std::int64_t screen = controller.activeScreen();
  const bool paused = controller.paused();
  const bool allEnabled = engine::allEnabledOf(config);
  const Json* ruleList = common::field(config, "rules");
  // Counts the rules of all screens in the config. The listing further down is narrower: first to
  // the active screen, then to the filters.
  const std::size_t ruleCount = ruleList && ruleList->is_array() ? ruleList->size() : 0;
  const double queueLimit = rules::pageQueueLimit(config, screen);
  auto count = [&t](double value) { return i18n::formatCount(t, value); };

  Json page = Json::object();
  page["id"] = pageId;
  page["kind"] = "local-engine";
  page["title"] = t.translate("engine.title");

  // 1. Status cards.
  Json cards = Json::array();
  {
    bool ready = ruleCount > 0 && !paused && allEnabled;
    // Says why the engine is not ready, and a pause outranks missing rules. With rules present and
    // nothing paused it reads "ready"; with no rules and a pause it reads "paused"; only with no
    // rules and everything switched on does it ask for a sync.
    std::string value = ready                     ? t.translate("engine.readyLocal")
                        : (paused || !allEnabled) ? t.translate("engine.paused")
                                                  : t.translate("engine.needsSync");
    cards.push_back(Json{{"id", "local"},
                         {"title", t.translate("engine.localExecution")},
                         {"value", std::move(value)},
                         {"tone", ready ? "ok" : "warning"},
                         {"lines", Json::array()},
                         {"help", t.translate("engine.localExecutionHelp")}});
    cards.push_back(Json{{"id", "protected"},
                         {"title", t.translate("engine.protectedPc")},
                         {"value", t.translate("engine.queueLimit") + " " + count(queueLimit)},
                         {"tone", "ok"},
                         {"lines", Json::array()},
                         {"help", t.translate("engine.protectedPcHelp")}});
    const service::LiveInputStatus& live = context_.service().liveInput();
    cards.push_back(
        Json{{"id", "live"},
             {"title", t.translate(live.running ? "engine.liveReady" : "engine.liveWaiting")},
             {"value", i18n::liveNetworkLabel(t, live.connection)},
             {"tone", live.running ? "ok" : "warning"},
             {"lines", Json::array({i18n::liveInputStatusText(t, live.lastEvent, live.lastEventKind,
                                                              live.lastEventWho)})},
             {"help", ""}});
    // The OBS source is optional. Without one, the card is drawn from a default view and its empty
    // scene and source fall back to placeholder texts.
    EngineObsView obs = obs_ ? obs_() : EngineObsView{};
    cards.push_back(
        Json{{"id", "obs"},
             {"title", t.translate(obs.connected ? "engine.obsReady" : "engine.obsWaiting")},
             {"value", obs.scene.empty() ? t.translate("obs.scenePlaceholder") : obs.scene},
             {"tone", obs.connected ? "ok" : "warning"},
             {"lines", Json::array({obs.source.empty() ? t.translate("obs.source") : obs.source})},
             {"help", ""}});
  }
  page["cards"] = std::move(cards);

  // 2. Screen control.
  const rules::RuleListing listing = rules::listIndexedRules(indexedRules(), screen, filter_);
  {
    Json options = Json::array();
    // Stays true when the active screen is not among the choices, so the page reports a screen as
    // offline only when the config says so.
    bool activeOnline = true;
    for (const rules::ScreenChoice& choice : rules::screenChoices(config)) {
      std::string label =
          t.translate("engine.screen", {{"number", i18n::formatGrouped(t, choice.number)}});
      if (!choice.online) label += " " + t.translate("engine.offlineParen");
      if (choice.number == screen) activeOnline = choice.online;
      options.push_back(option(std::to_string(choice.number), std::move(label)));
    }
    page["screen"] =
        Json{{"label", t.translate("engine.activeScreen")},
             {"value", std::to_string(screen)},
             {"options", std::move(options)},
             {"intent", "engine.screen"},
             {"count",
              t.translate("engine.rulesOnScreen",
                          {{"count", i18n::countValue(static_cast<double>(listing.onScreen))}})},
             {"online", activeOnline},
             {"onlineLabel", t.translate(activeOnline ? "engine.online" : "engine.offline")}};
  }

  // 3. Safety card.
  {
    // A key of nothing but spaces counts as blank for the button, although the box still shows the
    // text exactly as it was stored.
    bool keyBlank = common::trim(keyboardKey_).empty();
    page["safety"] =
        Json{{"paused", paused},
             {"switch", Json{{"label", t.translate(paused ? "engine.paused" : "engine.armed")},
                             {"on", !paused},
                             {"intent", "engine.pause"}}},
             {"help", t.translate("engine.safetyHelp")},
             {"key", Json{{"label", t.translate("engine.keyboardKey")},
                          {"placeholder", t.translate("engine.keyboardPlaceholder")},
                          {"value", keyboardKey_},
                          {"intent", "engine.keyboardKey"}}},
             {"test", actionJson("testKey", t.translate("engine.testKey"), "target",
                                 !paused && !keyBlank, intentJson("engine.keyTest"))},
             {"scanCodes",
              Json{{"label", t.translate("engine.scanCodes")},
                   {"help", t.translate(kScanCodesHelp)},
                   {"on", scanCodes_},
                   {"intent", intentJson("engine.scanCodes", Json{{"value", !scanCodes_}})}}}};
  }

  // 4. Add button and counts.
  page["add"] =
      actionJson("add", t.translate("engine.addRule"), "sparkles", true, intentJson("engine.open"));
  // The two numbers differ by design: the first counts the rules of all screens, the second those
  // left after the active screen and the filters. Ten rules, four of them on this screen and one
  // matching the search, read as 10 and 1.
  page["counts"] = t.translate("engine.localExecution") + " " +
                   count(static_cast<double>(ruleCount)) + " " + t.translate("engine.syncedRules") +
                   " / " + count(static_cast<double>(listing.shown.size())) + " " +
                   t.translate("engine.visible");

  // 5. The editor.
  page["editor"] = open_ ? buildEditor() : Json(nullptr);

  // 6. Filter bar.
  {
    Json triggers = Json::array({option("all", i18n::ruleFilterLabel(t, "all"))});
    for (std::string_view trigger : engine::kTriggers) {
      triggers.push_back(option(trigger, i18n::ruleFilterLabel(t, trigger)));
    }
    Json outputs = Json::array({option("all", i18n::ruleFilterLabel(t, "all"))});
    for (std::string_view output : engine::kOutputs) {
      outputs.push_back(option(output, i18n::ruleFilterLabel(t, output)));
    }
    page["filters"] = Json{{"search", Json{{"label", t.translate("engine.search")},
                                           {"placeholder", t.translate("engine.searchPlaceholder")},
                                           {"value", filter_.search},
                                           {"intent", "engine.search"}}},
                           {"trigger", Json{{"label", t.translate("engine.trigger")},
                                            {"value", filter_.trigger},
                                            {"options", std::move(triggers)},
                                            {"intent", "engine.filter"},
                                            {"args", Json{{"filter", "trigger"}}}}},
                           {"output", Json{{"label", t.translate("engine.output")},
                                           {"value", filter_.output},
                                           {"options", std::move(outputs)},
                                           {"intent", "engine.filter"},
                                           {"args", Json{{"filter", "output"}}}}}};
  }

  // 7. Summary figures.
  {
    const Json* screens = common::field(config, "screens");
    std::size_t screenCount = screens && screens->is_array() ? screens->size() : 0;
    std::string actions = paused       ? t.translate("engine.paused")
                          : allEnabled ? t.translate("engine.enabled")
                                       : t.translate("engine.disabled");
    page["figures"] = Json::array(
        {labelledJson("rules", t.translate("engine.syncedRules"),
                      count(static_cast<double>(ruleCount))),
         labelledJson("actions", t.translate("engine.actions"), std::move(actions)),
         labelledJson("screens", t.translate("engine.screens"),
                      count(static_cast<double>(screenCount))),
         labelledJson("queueLimit", t.translate("engine.queueLimit"), count(queueLimit)),
         labelledJson("visible", t.translate("engine.visible"),
                      count(static_cast<double>(listing.shown.size())))});
  }

  // 8. The rule list.
  {
    Json rows = Json::array();
    for (const Json* rule : listing.shown) rows.push_back(buildRuleRow(*rule));
    page["rules"] = std::move(rows);
    // Tells apart two kinds of empty list. If the screen has rules but none pass the filters, the
    // text suggests clearing the search; if the screen has none at all, it names the screen and
    // says so. With rows to show, "empty" is null.
    if (!listing.shown.empty()) {
      page["empty"] = nullptr;
    } else if (listing.onScreen > 0) {
      page["empty"] = Json{{"title", t.translate("engine.noMatching")},
                           {"help", t.translate("engine.clearSearch")}};
    } else {
      page["empty"] = Json{
          {"title", t.translate("engine.noRules", {{"screen", i18n::formatGrouped(t, screen)}})},
          {"help", t.translate("engine.noRulesHelp")}};
    }
  }

  // 9. Demo and load buttons.
  {
    Json buttons = Json::array();
    buttons.push_back(actionJson("loadDemo", t.translate("engine.loadDemo"), "download", true,
                                 intentJson("engine.loadDemo")));
    // The first half of each pair is sent as "kind" and has to be one of the values the
    // "engine.demo" intent allows; the second half is the key of the button's label.
    const std::array<std::pair<std::string_view, std::string_view>, 4> demos = {{
        {"gift", "engine.giftAudio"},
        {"comment", "engine.ttsComment"},
        {"country", "engine.countryMedia"},
        {"topFan", "engine.topFanKey"},
    }};
    for (const auto& [kind, key] : demos) {
      buttons.push_back(actionJson(kind, t.translate(key), "zap", true,
                                   intentJson("engine.demo", Json{{"kind", kind}})));
    }
    Json stress = actionJson("stress", t.translate("engine.stressQueue"), "layers", true,
                             intentJson("engine.stress"));
    stress["danger"] = true;
    buttons.push_back(std::move(stress));
    Json spam = actionJson("heavySpam", t.translate("engine.heavySpam"), "triangle-alert", true,
                           intentJson("engine.heavySpam"));
    spam["danger"] = true;
    buttons.push_back(std::move(spam));
    page["demo"] = std::move(buttons);
  }

  // 10. Counters and the waiting jobs.
  const engine::EngineSnapshot snapshot = engine.snapshot();
  const std::string lastMessage = i18n::translateEngineMessage(t, snapshot.lastMessage);
  {
    std::string active = t.translate("engine.none");
    // There may be no active job, and a job may lack a rule, so both are tested before the name is
    // read; otherwise the "none" label stays.
    if (snapshot.active && snapshot.active->rule) active = nameOrId(snapshot.active->rule->json);
    page["counters"] =
        Json::array({labelledJson("active", t.translate("engine.active"), std::move(active)),
                     labelledJson("waiting", t.translate("engine.waiting"),
                                  count(static_cast<double>(snapshot.queue.size()))),
                     labelledJson("completed", t.translate("engine.completed"),
                                  count(static_cast<double>(snapshot.completed))),
                     labelledJson("dropped", t.translate("engine.dropped"),
                                  count(static_cast<double>(snapshot.dropped))),
                     labelledJson("failed", t.translate("engine.failed"),
                                  count(static_cast<double>(snapshot.failed)))});
    page["lastMessage"] = lastMessage;
    Json waiting = Json::array();
    for (std::size_t i = 0; i < snapshot.queue.size() && i < kWaitingNames; ++i) {
      const engine::ActionJob& job = snapshot.queue[i];
      // A job without a rule is shown by its own id, so the waiting list has no blank lines.
      waiting.push_back(job.rule ? nameOrId(job.rule->json) : job.id);
    }
    page["waiting"] = std::move(waiting);
  }

  // 11. Diagnostics and 12. clear queue.
  {
    // The health is worked out against the same queue limit the cards and figures show, so the
    // warning and the number beside it cannot disagree.
    rules::EngineHealth health = rules::engineHealth(
        snapshot.completed, snapshot.dropped, snapshot.failed, snapshot.queue.size(), queueLimit);
    page["diagnostics"] = Json{
        {"title", t.translate("engine.diagnostics")},
        {"help", t.translate("engine.diagnosticsHelp")},
        {"attention", health.attention},
        {"figures",
         Json::array({labelledJson("successRate", t.translate("engine.successRate"),
                                   common::numberToText(health.successRate) + "%"),
                      labelledJson("queueHealth", t.translate("engine.queueHealth"),
                                   t.translate(health.attention ? "engine.queueAttention"
                                                                : "engine.queueHealthy")),
                      labelledJson("lastDecision", t.translate("engine.lastDecision"), lastMessage),
                      labelledJson("overlayLatency", t.translate("engine.latencyOverlay"),
                                   latencyText(t, context_.paintLatency().figures("overlay"))),
                      labelledJson("windowLatency", t.translate("engine.latencyWindow"),
                                   latencyText(t, context_.paintLatency().figures("window")))})}};
    page["clearQueue"] = actionJson("clearQueue", t.translate("engine.clearQueue"), "trash-2", true,
                                    intentJson("engine.clearQueue"));
  }

  // 13. History.
  {
    Json entries = Json::array();
    for (std::size_t i = 0; i < snapshot.history.size() && i < kHistoryShown; ++i) {
      const engine::ActionHistoryEntry& entry = snapshot.history[i];
      std::string outputs;
      // An entry may have no output list, in which case its outputs text stays empty.
      if (entry.outputs) outputs = joinLabels(t, *entry.outputs);
      entries.push_back(Json{{"id", entry.id},
                             {"status", entry.status},
                             {"statusLabel", i18n::engineWordLabel(t, entry.status)},
                             {"rule", entry.ruleName},
                             {"kind", i18n::eventKindLabel(t, entry.eventKind)},
                             {"from", t.translate("engine.from")},
                             {"user", entry.username},
                             {"outputs", std::move(outputs)},
                             {"time", i18n::formatClock(t, entry.at)},
                             {"message", i18n::translateEngineMessage(t, entry.message)}});
    }
    page["history"] = Json{{"title", t.translate("engine.history")},
                           {"entries", std::move(entries)},
                           {"emptyTitle", t.translate("engine.historyEmpty")},
                           {"emptyHelp", t.translate("engine.historyHelp")}};
  }
  return page;
}

// Describes the editor for the current draft: which fields appear depends on the trigger, the
// chosen outputs and a few switches. A "specificComment" draft with the audio output gets name,
// trigger, screen, group, duration, comment, the specific-user and moderator switches, the audio
// path and the country switch, in that order. Hidden fields are left out of the JSON but keep
// their values in the draft, so switching a trigger back brings them back unless something else
// changed them.
Json EngineFeature::buildEditor() {
  const i18n::Translator& t = context_.translator();
  const engine::ActionRulesController& controller = context_.engine().rules();
  const Json& config = controller.config();
  const engine::SimulatorForm& form = simulator_.simulator();
  const bool editing = !editingId_.empty();
  const std::string trigger = common::textField(draft_, "trigger");
  const std::vector<std::string> outputs = outputList(draft_);
  auto has = [&outputs](std::string_view output) {
    return std::find(outputs.begin(), outputs.end(), output) != outputs.end();
  };
  auto text = [this](std::string_view key) { return common::textField(draft_, key); };

  Json editor = Json::object();
  editor["editing"] = editing;
  // The dialog says what it does: editing an action or creating one.
  editor["title"] = t.translate(editing ? "engine.editAction" : "engine.builderTitle");
  editor["trigger"] = i18n::ruleFilterLabel(t, trigger);
  editor["builderTitle"] = t.translate(editing ? "engine.editAction" : "engine.builderTitle");
  editor["builderHelp"] = t.translate("engine.builderHelp");
  editor["closeLabel"] = t.translate("engine.close");
  editor["save"] = actionJson("save", t.translate(editing ? "engine.updateRule" : "engine.addRule"),
                              "badge-check", true, intentJson("engine.save"));
  editor["cancel"] =
      actionJson("cancel", t.translate(editing ? "engine.cancelEdit" : "engine.cancel"), "", true,
                 intentJson("engine.close"));
  editor["close"] = intentJson("engine.close");

  Json fields = Json::array();
  Json name = field("name", "text", t.translate("engine.actionName"), text("name"));
  name["placeholder"] = t.translate("engine.actionNamePlaceholder");
  fields.push_back(std::move(name));

  Json triggerField = field("trigger", "select", t.translate("engine.trigger"), trigger);
  triggerField["options"] = Json::array();
  for (std::string_view value : engine::kTriggers) {
    triggerField["options"].push_back(option(value, i18n::ruleFilterLabel(t, value)));
  }
  fields.push_back(std::move(triggerField));

  Json screenField = field("screen", "select", t.translate("engine.activeScreen"), text("screen"));
  screenField["options"] = Json::array();
  for (const rules::ScreenChoice& choice : rules::screenChoices(config)) {
    std::string label =
        t.translate("engine.screen", {{"number", i18n::formatGrouped(t, choice.number)}});
    if (!choice.online) label += " " + t.translate("engine.offlineParen");
    // The values here are screen ids, the form setDraftField checks, whereas the page's own screen
    // picker uses plain numbers. Mixing the two would get the choice refused.
    screenField["options"].push_back(option(engine::screenId(choice.number), std::move(label)));
  }
  fields.push_back(std::move(screenField));

  Json group = field("groupId", "select", t.translate("engine.group"), text("groupId"));
  // "No group" stays offered beside the groups: it is the new draft's value.
  group["options"] = Json::array({option("none", t.translate("engine.noGroup"))});
  if (const Json* groups = common::field(config, "groups"); groups && groups->is_array()) {
    for (const Json& entry : *groups) {
      std::string id = common::textField(entry, "id");
      // A group without an id could not be told apart from the others when chosen, so it is not
      // offered. One without a name is shown by its id.
      if (id.empty()) continue;
      std::string label = common::textField(entry, "name");
      group["options"].push_back(option(id, label.empty() ? id : label));
    }
  }
  fields.push_back(std::move(group));

  Json duration = field("duration", "number", t.translate("engine.durationField"),
                        numberValue(draft_, "duration"));
  duration["min"] = 1;
  fields.push_back(std::move(duration));

  // Both gift triggers show the same two fields, gift name and minimum coins, and the gift library
  // between them. For the other triggers `gifts` stays null and the view gets no library.
  const bool giftTrigger = trigger == "minCoins" || trigger == "specificGift";
  Json gifts = nullptr;
  if (giftTrigger) {
    Json gift = field("giftName", "text", t.translate("live.gift"), text("giftName"));
    gift["placeholder"] = form.giftName;
    fields.push_back(std::move(gift));

    const std::vector<gifts::GiftCatalogEntry>& catalogue = gifts::defaultGiftCatalog();
    // The text in the gift field doubles as the search text, so the library narrows as the user
    // types and no separate search state has to be kept.
    gifts::GiftSearchResult found = gifts::searchGiftCatalog(catalogue, text("giftName"));
    auto giftJson = [this, &t](const gifts::GiftCatalogEntry& entry) {
      return Json{{"id", entry.id},
                  {"name", entry.name},
                  {"coins", i18n::formatCount(t, entry.coins)},
                  {"picture", giftPicture(entry.imageUrl)},
                  {"initial", initialOf(entry.name)}};
    };
    Json buttons = Json::array();
    for (const gifts::GiftCatalogEntry* entry : found.matches) {
      Json button = giftJson(*entry);
      // Compares addresses, not names: both pointers come from the same search over the same
      // catalogue, so exactly the selected entry matches, even if two gifts share a name.
      button["selected"] = entry == found.selected;
      button["intent"] = intentJson("engine.pickGift", Json{{"id", entry->id}});
      buttons.push_back(std::move(button));
    }
    Json selected = nullptr;
    if (found.selected != nullptr) selected = giftJson(*found.selected);
    gifts = Json{
        {"title", t.translate("engine.giftCatalog")},
        {"help", t.translate("engine.giftCatalogHelp",
                             {{"count", i18n::countValue(static_cast<double>(catalogue.size()))}})},
        {"selectedLabel", t.translate("engine.selectedGift")},
        {"selectedCoins",
         found.selected == nullptr
             ? ""
             : t.translate("event.coins", {{"count", i18n::countValue(found.selected->coins)}})},
        {"selected", std::move(selected)},
        {"buttons", std::move(buttons)},
        {"empty", t.translate("engine.giftCatalogEmpty")}};

    Json coins = field("minCoins", "number", t.translate("engine.minCoins"),
                       numberValue(draft_, "minCoins"));
    coins["min"] = 1;
    fields.push_back(std::move(coins));
  }
  editor["gifts"] = std::move(gifts);
  // The gift library is drawn right after the gift field.
  editor["giftsAfter"] = "giftName";

  if (trigger == "minLikes") {
    Json likes = field("minLikes", "number", t.translate("engine.minLikes"),
                       numberValue(draft_, "minLikes"));
    likes["min"] = 1;
    fields.push_back(std::move(likes));
  }
  if (trigger == "specificComment" || trigger == "topFanEmote") {
    Json comment = field("commentText", "text", t.translate("live.comment"), text("commentText"));
    comment["placeholder"] = form.comment;
    fields.push_back(std::move(comment));
  }
  if (trigger == "specificComment") {
    Json specific = field("fromSpecificUser", "switch", t.translate("engine.specificUser"),
                          flagOf(draft_, "fromSpecificUser"));
    specific["help"] = t.translate("engine.specificUserHelp");
    fields.push_back(std::move(specific));
  }
  if (trigger == "specificComment" || trigger == "topFanEmote") {
    Json moderators = field("moderatorsOnly", "switch", t.translate("engine.moderatorsOnly"),
                            flagOf(draft_, "moderatorsOnly"));
    moderators["help"] = t.translate("engine.moderatorsOnlyHelp");
    fields.push_back(std::move(moderators));
  }
  if (trigger == "specificJoin") {
    Json user = field("joinUsername", "text", t.translate("live.username"), text("joinUsername"));
    user["placeholder"] = form.username;
    fields.push_back(std::move(user));
  }
  // Appears only once the specific-user switch is on, so turning the switch changes the field list
  // on the next build. The name itself stays in the draft while the switch is off.
  if (trigger == "specificComment" && flagOf(draft_, "fromSpecificUser")) {
    Json user = field("specificUser", "text", t.translate("live.username"), text("specificUser"));
    user["placeholder"] = form.username;
    fields.push_back(std::move(user));
  }
  if (trigger == "topFanEmote") {
    Json emote = field("emoteName", "text", t.translate("engine.emote"), text("emoteName"));
    emote["placeholder"] = "rose";
    fields.push_back(std::move(emote));
  }
  if (has("keyboard")) {
    Json key = field("keyboardKey", "text", t.translate("engine.keyboardKey"), text("keyboardKey"));
    // Shows the key of the safety card as a hint. It is a placeholder, so the draft's own key
    // stays empty until the user types one.
    key["placeholder"] = keyboardKey_;
    key["dir"] = "ltr";
    fields.push_back(std::move(key));
  }
  const assets::AssetList& assetList = assets_.library().assets();
  // Offers the library's assets of one type for a path field. Choosing one puts the asset's
  // address into the field, while its name is what the user reads.
  auto suggestions = [&assetList](std::string_view type) {
    Json list = Json::array();
    for (const assets::LocalAsset& asset : assetList) {
      if (asset.type == type) list.push_back(Json{{"value", asset.url}, {"label", asset.name}});
    }
    return list;
  };
  if (has("media")) {
    Json media = field("mediaName", "text", t.translate("engine.mediaPath"), text("mediaName"));
    media["placeholder"] = examplePath("Videos", "gift-alert.mp4");
    media["suggestions"] = suggestions("media");
    media["dir"] = "ltr";
    media["pick"] = actionJson("pick", t.translate("engine.chooseFile"), "folder-open", true,
                               intentJson("engine.pickFile", Json{{"field", "mediaName"}}));
    fields.push_back(std::move(media));
  }
  if (has("audio")) {
    Json audio = field("audioName", "text", t.translate("engine.audioPath"), text("audioName"));
    audio["placeholder"] = examplePath("Sounds", "thank-you.mp3");
    audio["suggestions"] = suggestions("audio");
    audio["dir"] = "ltr";
    audio["pick"] = actionJson("pick", t.translate("engine.chooseFile"), "folder-open", true,
                               intentJson("engine.pickFile", Json{{"field", "audioName"}}));
    fields.push_back(std::move(audio));
  }
  if (has("control")) {
    const std::string command = text("controlCommand");
    Json commandField =
        field("controlCommand", "select", t.translate("engine.controlCommand"), command);
    commandField["options"] = Json::array();
    for (std::string_view value : kControlCommands) {
      commandField["options"].push_back(option(value, std::string(value)));
    }
    fields.push_back(std::move(commandField));
    Json amount = field("controlAmount", "number", t.translate("engine.controlAmount"),
                        numberValue(draft_, "controlAmount"));
    amount["min"] = 1;
    fields.push_back(std::move(amount));
    Json metric =
        field("controlMetric", "select", t.translate("engine.metric"), text("controlMetric"));
    metric["options"] = Json::array();
    for (const auto& [value, label] : kMetrics)
      metric["options"].push_back(option(value, std::string(label)));
    fields.push_back(std::move(metric));
    // The team is asked for only when the command scores for a team; the amount and metric fields
    // are shown for every control command.
    if (command == "addTeamScore") {
      Json team = field("controlTeam", "select", t.translate("engine.team"), text("controlTeam"));
      team["options"] = Json::array({option("a", "Team A"), option("b", "Team B")});
      fields.push_back(std::move(team));
    }
  }
  // A shown message and a spoken one share one text, so the field appears once even when both
  // outputs are on.
  if (has("message") || has("tts")) {
    Json message =
        field("messageText", "text", t.translate("engine.messageText"), text("messageText"));
    message["placeholder"] = "Thank you {user}!";
    fields.push_back(std::move(message));
  }
  const bool countryOn = flagOf(draft_, "countryFilterEnabled");
  Json country =
      field("countryFilterEnabled", "switch", t.translate("engine.countryOptional"), countryOn);
  country["help"] = t.translate("engine.countriesPlaceholder");
  fields.push_back(std::move(country));
  if (countryOn) {
    Json countries = field("countries", "text", t.translate("live.country"), text("countries"));
    countries["placeholder"] = t.translate("engine.countriesPlaceholder");
    fields.push_back(std::move(countries));
  }
  editor["fields"] = std::move(fields);

  Json outputButtons = Json::array();
  for (std::string_view output : engine::kOutputs) {
    outputButtons.push_back(Json{{"value", output},
                                 {"label", i18n::ruleOutputLabel(t, output)},
                                 {"pressed", has(output)},
                                 {"intent", intentJson("engine.output", Json{{"value", output}})}});
  }
  editor["outputs"] =
      Json{{"label", t.translate("engine.outputs")}, {"buttons", std::move(outputButtons)}};

  // A one-line reading of the draft in the same form as a row's summary in the rule list: the
  // trigger, then the outputs joined with commas, then a note when the country filter is on.
  std::string summary = i18n::ruleFilterLabel(t, trigger) + " - " + joinLabels(t, outputs);
  if (countryOn) summary += " - " + t.translate("engine.countryFilter");
  editor["summary"] = std::move(summary);

  Json display = Json{{"label", t.translate("engine.displayAdvanced")},
                      {"open", displayOpen_},
                      {"intent", intentJson("engine.display")}};
  // The advanced controls are sent only while the section is open. Closing it affects the page
  // alone: the draft keeps its sizes, colours and fonts, and save() still uses them.
  if (displayOpen_) {
    Json controls = Json::array();
    const std::string small = t.translate("engine.displayAdvanced");
    for (const auto& [key, label] : std::array<std::pair<std::string_view, std::string_view>, 3>{
             {{"showAvatar", "engine.showAvatar"},
              {"showName", "engine.showName"},
              {"showGiftImage", "engine.showGiftImage"}}}) {
      // These three switches read as on unless the draft holds an explicit false, so a rule that
      // never set them shows its avatar, name and gift picture. The tests before the read also
      // matter: for a missing key draft_[...] would insert a null, and get<bool> would throw on
      // anything but a boolean.
      Json entry = field(key, "switch", t.translate(label),
                         !common::field(draft_, key) || !common::field(draft_, key)->is_boolean() ||
                             draft_[std::string(key)].get<bool>());
      entry["help"] = small;
      controls.push_back(std::move(entry));
    }
    Json positions = Json::array();
    for (std::string_view value : kPositions) {
      positions.push_back(Json{
          {"value", value},
          {"label", t.translate("engine.position." + std::string(value))},
          {"pressed", text("position") == value},
          {"intent", intentJson("engine.draft", Json{{"field", "position"}, {"value", value}})}});
    }
    display["position"] =
        Json{{"label", t.translate("engine.position")}, {"buttons", std::move(positions)}};
    // Adds a number field with its limits. The limits only guide the view's input box;
    // setDraftField keeps a number outside them as typed.
    auto sized = [&](std::string_view key, std::string_view label, int low, int high) {
      Json entry = field(key, "number", t.translate(label), numberValue(draft_, key));
      entry["min"] = low;
      entry["max"] = high;
      controls.push_back(std::move(entry));
    };
    sized("avatarSize", "engine.avatarSize", 40, 360);
    sized("nameSize", "engine.nameSize", 10, 80);
    sized("messageSize", "engine.messageSize", 10, 80);
    for (const auto& [key, label] : std::array<std::pair<std::string_view, std::string_view>, 3>{
             {{"borderColor", "engine.borderColor"},
              {"nameColor", "engine.nameColor"},
              {"messageColor", "engine.messageColor"}}}) {
      controls.push_back(field(key, "color", t.translate(label), text(key)));
    }
    Json delay =
        field("infoDelay", "number", t.translate("engine.delay"), numberValue(draft_, "infoDelay"));
    delay["min"] = 0;
    controls.push_back(std::move(delay));
    Json volume =
        field("volume", "number", t.translate("engine.volume"), numberValue(draft_, "volume"));
    volume["min"] = 0;
    volume["max"] = 100;
    controls.push_back(std::move(volume));
    controls.push_back(field("nameFont", "text", t.translate("engine.nameFont"), text("nameFont")));
    controls.push_back(
        field("messageFont", "text", t.translate("engine.messageFont"), text("messageFont")));
    display["fields"] = std::move(controls);
  } else {
    // The keys are still present when the section is closed, as an empty list and a null, so the
    // view finds the same shape in both states.
    display["fields"] = Json::array();
    display["position"] = nullptr;
  }
  editor["display"] = std::move(display);
  return editor;
}

}  // namespace kavro::shell::app
