/*
 * Asks the service for the newest desktop release, compares its version with the running one and
 * hands an installation to the native bridge. After construction, each step fills a ReleaseState
 * and passes it through set(), which stores it and then tells the listener. installRelease works
 * from what the last check stored, so a check must first have found a version and a url. Answers
 * to both calls arrive through callbacks, which hold a weak_ptr to notice that the checker is
 * gone.
 */
#include "core/service/release.hpp"

#include <vector>

#include "core/common/value.hpp"

namespace kavro::service {
namespace {

// Each piece is read up to its first non-digit, so "1.20-rc.3" gives 1, 20, 3. A piece that does
// not start with a digit counts as 0: "v2.1" gives 0, 1, and an empty text gives a single 0.
std::vector<long long> versionPieces(std::string_view version) {
  std::vector<long long> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = version.find('.', start);
    std::string_view piece =
        version.substr(start, end == std::string_view::npos ? end : end - start);
    long long value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') break;
      // Absurdly long digit runs saturate instead of overflowing.
      value = value > 100'000'000'000'000LL ? value : value * 10 + (c - '0');
    }
    pieces.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

}  // namespace

Json ReleaseState::toJson() const {
  Json out = Json::object();
  out["status"] = status;
  out["message"] = message;
  if (version) out["version"] = *version;
  out["url"] = url;
  if (!notes.is_null()) out["notes"] = notes;
  if (!pubDate.is_null()) out["pubDate"] = pubDate;
  return out;
}

int compareVersions(std::string_view a, std::string_view b) {
  std::vector<long long> left = versionPieces(a);
  std::vector<long long> right = versionPieces(b);
  std::size_t n = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter version is padded with zeros: "1.2" against "1.2.1" compares 0 with 1 in the
    // third piece and returns -1.
    long long x = i < left.size() ? left[i] : 0;
    long long y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

ReleaseChecker::ReleaseChecker(ServiceClient& client, Translate translate, Changed changed,
                               std::string ownVersion, std::string platformKey)
    : client_(client),
      translate_(std::move(translate)),
      changed_(std::move(changed)),
      ownVersion_(std::move(ownVersion)),
      platformKey_(std::move(platformKey)) {
  // Writes state_ directly instead of going through set(), so the listener is not called while the
  // checker is still being constructed.
  say(state_, "release.notRun");
}

void ReleaseChecker::say(ReleaseState& state, std::string_view key) const {
  state.message = translate_(key);
  state.messageKey = std::string(key);
}

void ReleaseChecker::set(ReleaseState state) {
  state_ = std::move(state);
  // The state is stored first, so a listener that reads state() sees the same state it is handed.
  if (changed_) changed_(state_);
}

void ReleaseChecker::checkRelease(std::string_view origin) {
  // Starting from an empty state drops the url and version of an earlier check, so installRelease
  // does nothing until this check has found them again.
  ReleaseState checking;
  checking.status = "checking";
  say(checking, "release.checking");
  set(std::move(checking));
  // With two checks under way the counter stands at 2, so the answer to check 1 is dropped
  // whichever arrives first. The callback tests `alive` before the counter, because reading the
  // counter needs a living checker.
  std::uint64_t generation = ++checkGeneration_;
  std::weak_ptr<int> alive = alive_;
  client_.fetchLatestRelease(origin, [this, alive, generation](ServiceResult<Json> result) {
    // Only the newest check may set the state.
    if (alive.expired() || generation != checkGeneration_) return;
    if (!result.ok()) {
      ReleaseState failed;
      failed.status = "error";
      failed.message = result.error->message;
      if (failed.message.empty()) say(failed, "release.checkFailed");
      set(std::move(failed));
      return;
    }
    const Json& manifest = *result.value;
    // The client hands over a null value for a 204 answer, which means the service has no release
    // to offer; that is a state of its own, not an error.
    if (manifest.is_null()) {
      ReleaseState missing;
      missing.status = "missing";
      say(missing, "release.missingManifest");
      set(std::move(missing));
      return;
    }
    std::string version = common::textField(manifest, "version");
    // Stays empty when the manifest has no entry for this platform. The state can then still say
    // "available", but installRelease returns early.
    std::string url;
    if (const Json* platforms = common::field(manifest, "platforms")) {
      if (const Json* entry = common::field(*platforms, platformKey_)) {
        url = common::textField(*entry, "url");
      }
    }
    // An equal or older release both count as "current". An empty version reads as 0 and pieces
    // are never negative, so it can't count as newer.
    bool newer = compareVersions(version, ownVersion_) > 0;
    const Json* notes = common::field(manifest, "notes");
    const Json* pubDate = common::field(manifest, "pub_date");
    ReleaseState found;
    found.status = newer ? "available" : "current";
    found.version = version;
    found.url = url;
    found.notes = notes ? *notes : Json();
    found.pubDate = pubDate ? *pubDate : Json();
    say(found, newer ? "release.available" : "release.current");
    set(std::move(found));
  });
}

void ReleaseChecker::installRelease(runtime::NativeBridge* bridge) {
  if (state_.url.empty() || !state_.version || state_.version->empty()) return;
  ReleaseState next = state_;
  if (bridge == nullptr) {
    next.status = "error";
    say(next, "release.installUnavailable");
    set(std::move(next));
    return;
  }
  next.status = "installing";
  say(next, "release.installing");
  set(next);
  Json args = {{"url", state_.url}, {"version", *state_.version}};
  std::weak_ptr<int> alive = alive_;
  bridge->invoke("install_desktop_update", std::move(args),
                 [this, alive](runtime::NativeReply reply) {
                   if (alive.expired()) return;
                   // Copies the state as it is when the reply comes, not as it was at the start,
                   // so what a check stored meanwhile is kept and just the status and message
                   // change.
                   ReleaseState after = state_;
                   if (reply.ok) {
                     // The reply only tells that the installer was started, so the release goes
                     // back to "available" and its url and version stay usable for another try.
                     after.status = "available";
                     say(after, "release.installerStarted");
                   } else {
                     // The bridge refuses with plain texts, so every refusal shows the fixed
                     // sentence.
                     after.status = "error";
                     say(after, "release.checkFailed");
                   }
                   set(std::move(after));
                 });
}

}  // namespace kavro::service
