/*
 * Polls a service for a live snapshot and turns what is new in it into events for the registered
 * listeners. A timer starts each poll, one HTTP transfer is open at a time, and the end of a poll
 * sets the timer for the next. An answer passes from parsing to the choice of unseen records, then
 * through the mapping functions, which give records of different lists one common event shape, to
 * the listeners. The marks of what was seen outlive a stop, so a restart of the same object does
 * not repeat events. Listeners may stop or restart the poller while it is calling them, which is
 * why a generation number is compared after events went out.
 */
#include "core/service/live_poller.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/common/json_parse.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/common/value.hpp"

namespace kavro::service {
namespace {

using common::field;
using common::fieldSet;
using common::textField;

// Keys that are absent or null in the source are left out of the event, so a reader finds either a
// real value or no key.
void copyFields(Json& event, const Json& from, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const Json* value = field(from, key); value && !value->is_null()) event[key] = *value;
  }
}

// Country merge: the welcome's country when its viewer is the event's viewer.
void mergeCountry(Json& event, const Json& snapshot, std::string_view viewer) {
  const Json* welcome = field(snapshot, "latestCountryWelcome");
  if (welcome == nullptr || !welcome->is_object()) return;
  // The snapshot carries a single welcome, so an event of another viewer gets no country fields at
  // all.
  if (common::normalizedName(field(*welcome, "username")) != common::normalizedName(viewer)) return;
  event["countryCode"] = textField(*welcome, "countryCode");
  event["countryName"] = fieldSet(*welcome, "countryNameEn") ? textField(*welcome, "countryNameEn")
                                                             : textField(*welcome, "countryNameAr");
}

void copyTotalLikes(Json& event, const Json& snapshot) {
  if (const Json* likes = field(snapshot, "totalLikes"); likes && !likes->is_null()) {
    event["totalLikes"] = *likes;
  }
}

}  // namespace

// Carries part of the status: the start of an outage, the error detail, and the time, kind and
// name of the last event are not in this JSON.
Json LiveInputStatus::toJson() const {
  return Json{{"running", running},
              {"token", token},
              {"connection", connection},
              {"lastSeq", common::numberJson(lastSeq)},
              {"eventsReceived", eventsReceived},
              {"reconnects", reconnects},
              {"lastEvent", lastEvent},
              {"error", error}};
}

// The id prefix keeps records of different lists apart: alert 7 and comment 7 become "alert-7" and
// "comment-7".
Json mapAlertEvent(const Json& alert, const Json& snapshot) {
  Json event = Json::object();
  event["id"] = "alert-" + textField(alert, "id");
  event["source"] = "alert";
  event["kind"] = textField(alert, "kind");
  copyFields(event, alert,
             {"username", "displayName", "avatarUrl", "giftName", "giftCoins", "isSuperFan"});
  copyTotalLikes(event, snapshot);
  mergeCountry(event, snapshot, textField(alert, "username"));
  return event;
}

// Unlike alerts, comment events carry no total of likes, nor do join events.
Json mapCommentEvent(const Json& comment, const Json& snapshot) {
  Json event = Json::object();
  event["id"] = "comment-" + textField(comment, "id");
  event["source"] = "comment";
  event["kind"] = "comment";
  copyFields(event, comment,
             {"username", "displayName", "avatarUrl", "comment", "isModerator", "isTopFan",
              "isSuperFan", "supporterRank"});
  mergeCountry(event, snapshot, textField(comment, "username"));
  return event;
}

Json mapJoinEvent(const Json& join, const Json& snapshot) {
  Json event = Json::object();
  event["id"] = "join-" + textField(join, "id");
  event["source"] = "join";
  event["kind"] = "join";
  copyFields(event, join, {"username", "displayName", "avatarUrl", "isSuperFan"});
  mergeCountry(event, snapshot, textField(join, "username"));
  return event;
}

// Returns a null Json for a kind that is not accepted, and callers must check for that before
// emitting. The caller's seen mark moves past such an item all the same, so it is not looked at
// again.
Json mapActivityEvent(const Json& item, const Json& snapshot) {
  static const std::string_view kAccepted[] = {"follow",   "like",    "gift",
                                               "superfan", "comment", "join"};
  std::string kind = textField(item, "kind");
  if (std::find(std::begin(kAccepted), std::end(kAccepted), kind) == std::end(kAccepted)) {
    return Json();
  }
  std::string name = fieldSet(item, "username") ? textField(item, "username") : "viewer";
  // For comments, the full comment record (flags, rank) comes from the comment lists.
  Json comment;
  if (kind == "comment") {
    if (const Json* list = field(snapshot, "recentComments"); list && list->is_array()) {
      const Json* id = field(item, "id");
      for (const auto& entry : *list) {
        const Json* entryId = field(entry, "id");
        // The ids are compared as JSON values, so the number 5 does not match the text "5".
        if (id && entryId && *entryId == *id) {
          comment = entry;
          break;
        }
      }
    }
    if (comment.is_null()) {
      if (const Json* latest = field(snapshot, "latestComment"); latest && latest->is_object()) {
        comment = *latest;
      }
    }
  }
  Json event = Json::object();
  event["id"] = "activity-" + textField(item, "id");
  // Follow, like, gift and superfan all count as alerts. A gift with id 12 becomes id
  // "activity-12", source "alert", kind "gift".
  event["source"] = kind == "comment" ? "comment" : kind == "join" ? "join" : "alert";
  event["kind"] = kind;
  // The comment record wins over the activity item, and "viewer" stands in when neither has a
  // name.
  event["username"] = fieldSet(comment, "username") ? textField(comment, "username") : name;
  if (const Json* display = fieldSet(comment, "displayName") ? field(comment, "displayName")
                                                             : field(item, "displayName");
      display && !display->is_null()) {
    event["displayName"] = *display;
  }
  if (fieldSet(comment, "comment")) {
    event["comment"] = comment["comment"];
  } else if (kind == "comment") {
    // Without text in a comment record, the item's message serves as the comment. It goes through
    // a temporary "message" key so that a null or absent message leaves no "comment" key behind.
    copyFields(event, item, {"message"});
    if (event.contains("message")) {
      event["comment"] = event["message"];
      event.erase("message");
    }
  }
  copyFields(event, item, {"giftName"});
  copyFields(event, fieldSet(comment, "avatarUrl") ? comment : item, {"avatarUrl"});
  if (const Json* coins = field(item, "giftCoins"); coins && !coins->is_null()) {
    event["giftCoins"] = *coins;
  } else if (kind == "gift") {
    // The amount counts as coins for gifts alone: a like with amount 15 gets no giftCoins.
    if (const Json* amount = field(item, "amount"); amount && !amount->is_null()) {
      event["giftCoins"] = *amount;
    }
  }
  copyTotalLikes(event, snapshot);
  copyFields(event, comment, {"isModerator", "isTopFan", "supporterRank"});
  if (fieldSet(comment, "isSuperFan")) {
    event["isSuperFan"] = comment["isSuperFan"];
  } else {
    copyFields(event, item, {"isSuperFan"});
  }
  // The name tested here is chosen as for "username" above, so the country belongs to the viewer
  // the event shows.
  mergeCountry(event, snapshot,
               fieldSet(comment, "username") ? textField(comment, "username") : name);
  return event;
}

LiveSnapshotPoller::LiveSnapshotPoller(runtime::Scheduler& scheduler, HttpClient& http)
    : scheduler_(scheduler), http_(http) {}

// The new listener is called once right away with the current status, so it need not wait for a
// change. The returned function unsubscribes and holds a pointer to this poller, so it must not be
// called after the poller is gone.
std::function<void()> LiveSnapshotPoller::subscribe(StatusListener listener) {
  std::uint64_t id = nextListenerId_++;
  statusListeners_.emplace(id, std::move(listener));
  statusListeners_[id](status_);
  return [this, id] { statusListeners_.erase(id); };
}

// Nothing is replayed here: the listener gets the events emitted from now on. The ids come from
// the same counter as those of the status listeners.
std::function<void()> LiveSnapshotPoller::onEvent(EventListener listener) {
  std::uint64_t id = nextListenerId_++;
  eventListeners_.emplace(id, std::move(listener));
  return [this, id] { eventListeners_.erase(id); };
}

void LiveSnapshotPoller::update(const std::function<void(LiveInputStatus&)>& change) {
  change(status_);
  // The round runs over the copy, so a listener removed during it is still called this once.
  auto listeners = statusListeners_;  // a listener may unsubscribe while being called
  for (auto& [id, listener] : listeners) listener(status_);
}

void LiveSnapshotPoller::start(std::string_view origin, std::string_view token,
                               std::optional<double> resumeAfter) {
  std::string trimmed = common::trim(token);
  // Leaves before stop(), so a run that is already going continues and merely shows the error.
  if (trimmed.empty()) {
    update([](LiveInputStatus& s) { s.error = "Live token is missing."; });
    return;
  }
  // Ends an earlier run silently; listeners then see one change, straight to the new run.
  stop(false);
  // A starting point of this run (a stop and a start) always wins over the stored one.
  resumeAfter_.reset();
  // The stored mark is taken when this object has seen no activity yet and the mark is a finite
  // number above zero.
  if (seenActivityId_ == 0 && resumeAfter && std::isfinite(*resumeAfter) && *resumeAfter > 0) {
    resumeAfter_ = resumeAfter;
  }
  baseUrl_ = std::string(origin);
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
  token_ = trimmed;
  // Must come before schedulePoll(), which does nothing unless running is set. If a listener stops
  // the input during this update, the call below has no effect for the same reason.
  update([&](LiveInputStatus& s) {
    s.running = true;
    s.token = trimmed;
    s.connection = "reconnecting";
    s.gapSince = 0;  // a start is no outage
    s.lastEvent = "Listening for live events.";
    s.error.clear();
  });
  schedulePoll(0);
}

// With notify false the status keeps saying running, so the caller has to set it anew, as start()
// does. The seen marks stay.
void LiveSnapshotPoller::stop(bool notify) {
  timer_.cancel();
  abortTimer_.cancel();
  // transferOpen_ is deliberately not reset: an old transfer holds it until its callback comes,
  // and a poll of a new run waits for that.
  polling_ = false;
  pollWaiting_ = false;
  ++generation_;  // a poll still in flight is left to finish unheard
  baseUrl_.clear();
  token_.clear();
  failures_ = 0;
  if (notify) {
    update([](LiveInputStatus& s) {
      s.running = false;
      s.gapSince = 0;
      s.lastEvent = "Live input stopped.";
    });
  }
}

void LiveSnapshotPoller::schedulePoll(std::int64_t delayMs) {
  if (!status_.running || baseUrl_.empty() || token_.empty()) return;
  timer_ = scheduler_.callAfter(std::max<std::int64_t>(0, delayMs), [this] { poll(); });
}

void LiveSnapshotPoller::poll() {
  if (polling_ || !status_.running || baseUrl_.empty() || token_.empty()) return;
  // A poll can end at its time limit while its transfer is still winding down. The next poll then
  // only leaves a note, and transferEnded() starts it, so two transfers never overlap.
  if (transferOpen_) {
    pollWaiting_ = true;
    return;
  }
  polling_ = true;
  transferOpen_ = true;
  // Ties both the timer and the transfer callback to this poll; whichever comes first ends it and
  // the other is ignored.
  std::uint64_t serial = ++pollSerial_;
  HttpRequest request;
  request.url = baseUrl_ + "/api/live/snapshot?token=" + encodeQueryValue(token_);
  request.noStore = true;
  request.followRedirects = true;
  request.lane = HttpLane::kLivePoll;
  request.timeoutMs = kRequestLimitMs;
  request.queueLimitMs = kRequestLimitMs;
  // Shared by the request and the timer below, so the flag stays valid whichever of them lives
  // longer.
  request.abort = std::make_shared<std::atomic<bool>>(false);
  // The limit runs from the hand-over, queue included: the poll ends here even when the
  // transfer has not started or does not notice the abort yet.
  abortTimer_ = scheduler_.callAfter(kRequestLimitMs, [this, serial, abort = request.abort] {
    abort->store(true);
    finishPoll(serial, HttpResult(), true);
  });
  http_.send(std::move(request), [this, serial](HttpResult result) {
    // After a timeout this call does nothing, since the poll has ended already, but
    // transferEnded() is still needed to let a waiting poll go.
    finishPoll(serial, result, result.timedOut);
    transferEnded();
  });
}

void LiveSnapshotPoller::transferEnded() {
  transferOpen_ = false;
  if (pollWaiting_) {
    pollWaiting_ = false;
    poll();
  }
}

// Ends a poll exactly once, judges the answer and schedules the next poll. A call for an older
// serial, or after stop(), returns at once.
void LiveSnapshotPoller::finishPoll(std::uint64_t serial, const HttpResult& result, bool timedOut) {
  if (!polling_ || serial != pollSerial_) return;
  // Taken before any listener runs; a different value later means that stop() or start() was
  // called in between.
  std::uint64_t generation = generation_;
  abortTimer_.cancel();
  std::int64_t nextDelay = kIdleDelayMs;
  std::string error;
  std::string detail;
  bool failed = false;
  try {
    if (timedOut) throw std::runtime_error("Live input request timed out.");
    if (!result.transportOk) {
      detail = result.error;
      throw std::runtime_error(std::string(kUnreachableText));
    }
    // The body is parsed before the status is judged, so the service's own error text can be
    // shown. A 403 with an "error" text reports that text; a 502 with an HTML page reports the
    // general sentence and keeps the parser's message as detail.
    common::ParsedJson parsed = common::parseJsonLimited(result.body);
    bool success = result.status >= 200 && result.status <= 299;
    if (!parsed.ok()) {
      detail = parsed.error;
      throw std::runtime_error(success ? kUnreadableText : "Could not read live events.");
    }
    const Json& body = *parsed.value;
    const Json* snapshot = field(body, "snapshot");
    if (!success || snapshot == nullptr || snapshot->is_null()) {
      const Json* text = field(body, "error");
      throw std::runtime_error(text && text->is_string() && !text->get<std::string>().empty()
                                   ? text->get<std::string>()
                                   : "Could not read live events.");
    }
    const Json& current = *snapshot;
    // Reset before the listeners run: if one of them throws, the catch below treats the poll as
    // failed and counts from one again.
    failures_ = 0;
    process(current);
    // stop() has already cleared polling_, and a new run may own it and the timer by now, so
    // nothing more may be touched here.
    if (generation != generation_) return;  // a listener stopped the input
    // Comes after process(), so listeners get this snapshot's events before the gap is announced.
    // If processRecentActivity() has closed the gap with a count of skipped items, gapSince is
    // already 0 and it is not reported twice.
    if (status_.gapSince != 0) {
      closeGap(InputGap{status_.gapSince, scheduler_.nowMs(), -1});
      if (generation != generation_) return;
    }
    double seq = common::numberField(current, "seq", 0);
    update([&](LiveInputStatus& s) {
      s.connection = "online";
      s.lastSeq = std::isfinite(seq) ? seq : 0;
      s.error.clear();
      s.errorDetail.clear();
    });
    const Json* isLive = field(current, "isLive");
    nextDelay =
        (isLive && isLive->is_boolean() && isLive->get<bool>()) ? kLiveDelayMs : kIdleDelayMs;
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  } catch (...) {
    failed = true;
  }
  // Also catches an exception thrown after a listener had stopped the input; that must not mark
  // the new state as failed.
  if (generation != generation_) return;
  if (failed) {
    ++failures_;
    update([&](LiveInputStatus& s) {
      s.connection = "reconnecting";
      s.reconnects += 1;
      // Set at the first failure alone, so the gap reaches back to the start of the outage however
      // many polls fail.
      if (s.gapSince == 0) s.gapSince = scheduler_.nowMs();
      s.error = error.empty() ? "Live input error." : error;
      s.errorDetail = detail;
    });
    // The wait grows by one step per failure in a row up to the maximum. failures_ is already 1 at
    // the first failure, so that one waits the base plus one step.
    nextDelay = std::min<std::int64_t>(kFailureMaxMs, kFailureBaseMs + failures_ * kFailureStepMs);
  }
  polling_ = false;
  schedulePoll(nextDelay);
}

// True means the activity list was used and process() must leave the latest records alone. False
// means there was no usable list or this was a first look, and process() goes on to them.
bool LiveSnapshotPoller::processRecentActivity(const Json& snapshot) {
  const Json* items = field(snapshot, "recentActivity");
  if (items == nullptr || !items->is_array() || items->empty()) return false;
  bool anyNumeric = false;
  double top = 0;
  for (const auto& item : *items) {
    const Json* id = field(item, "id");
    if (id && id->is_number() && std::isfinite(id->get<double>())) {
      top = anyNumeric ? std::max(top, id->get<double>()) : id->get<double>();
      anyNumeric = true;
    }
  }
  if (!anyNumeric) return false;
  if (seenActivityId_ == 0) {
    // The mark is used up by the first usable list, whether it is accepted or not.
    std::optional<double> resumeAfter = std::exchange(resumeAfter_, std::nullopt);
    // A mark beyond what the service holds belongs to another list (the service started its ids
    // again): that snapshot is a first look like any other.
    if (!resumeAfter || *resumeAfter > top) {
      // A first look at ids 5, 9 and 7 sets the mark to 9 and delivers none of them from this
      // list.
      seenActivityId_ = top;
      return false;
    }
    // Taken up where the previous run stopped: what came in meanwhile is delivered (late), and
    // what the previous run had seen already, the newest records included, is not delivered again.
    std::int64_t skipped = 0;
    common::EpochMs oldestSkipped = 0;
    std::vector<std::pair<double, const Json*>> late =
        lateItems(*items, *resumeAfter, skipped, oldestSkipped);
    // Moved before the listeners run, so an item is not delivered a second time even if one of
    // them throws halfway.
    seenActivityId_ = top;
    for (const auto& [id, item] : late) {
      Json event = mapActivityEvent(*item, snapshot);
      if (!event.is_null()) emitEvent(std::move(event), Delivery{id, true});
    }
    if (skipped > 0) {
      const common::EpochMs now = scheduler_.nowMs();
      // If no skipped item had a readable time, the gap starts and ends now and just carries the
      // count.
      closeGap(InputGap{oldestSkipped != 0 ? oldestSkipped : now, now, skipped});
    }
    return true;
  }
  // Points into the snapshot, which must outlive the loop below. With the mark at 10 and ids 12, 9
  // and 11, the events go out as 11, 12 and the mark becomes 12.
  std::vector<std::pair<double, const Json*>> fresh;
  for (const auto& item : *items) {
    const Json* id = field(item, "id");
    if (id && id->is_number() && id->get<double>() > seenActivityId_) {
      fresh.emplace_back(id->get<double>(), &item);
    }
  }
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The larger value is kept, so a list that holds only older items does not lower the mark and
  // bring back delivered ones.
  seenActivityId_ = std::max(seenActivityId_, top);
  for (const auto& [id, item] : fresh) {
    Json event = mapActivityEvent(*item, snapshot);
    if (!event.is_null()) emitEvent(std::move(event), Delivery{id, false});
  }
  return true;
}

// Returns the items after the mark in rising id order, at most kLateLimit of them. What is left
// out for age or number is counted in `skipped`, and `oldestSkipped` stays 0 when none of those
// had a readable time.
std::vector<std::pair<double, const Json*>> LiveSnapshotPoller::lateItems(
    const Json& items, double after, std::int64_t& skipped, common::EpochMs& oldestSkipped) const {
  const common::EpochMs now = scheduler_.nowMs();
  skipped = 0;
  oldestSkipped = 0;
  auto skip = [&](std::optional<common::EpochMs> at) {
    ++skipped;
    if (at && (oldestSkipped == 0 || *at < oldestSkipped)) oldestSkipped = *at;
  };
  std::vector<std::pair<double, const Json*>> late;
  for (const auto& item : items) {
    const Json* id = field(item, "id");
    if (!id || !id->is_number() || !std::isfinite(id->get<double>()) ||
        id->get<double>() <= after) {
      continue;
    }
    // An item whose time says it is older than the window is not worth acting on any more; one
    // without a readable time is bounded by the count alone.
    if (std::optional<common::EpochMs> at = common::parseIsoUtc(textField(item, "at"));
        at && now - *at > kLateWindowMs) {
      // An item exactly kLateWindowMs old is still kept.
      skip(at);
      continue;
    }
    late.emplace_back(id->get<double>(), &item);
  }
  std::stable_sort(late.begin(), late.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The newest ones: the delivered items then run on, without a gap, into what comes next.
  if (late.size() > kLateLimit) {
    // With three items over the limit, the three lowest ids are counted as skipped and removed.
    const auto cut = late.end() - kLateLimit;
    for (auto it = late.begin(); it != cut; ++it)
      skip(common::parseIsoUtc(textField(*it->second, "at")));
    late.erase(late.begin(), cut);
  }
  return late;
}

void LiveSnapshotPoller::closeGap(InputGap gap) {
  // Cleared before the gap listener runs, so whoever reads the status from there finds the outage
  // over.
  update([](LiveInputStatus& s) { s.gapSince = 0; });
  if (gapListener_) gapListener_(gap);
}

void LiveSnapshotPoller::process(const Json& snapshot) {
  if (processRecentActivity(snapshot)) return;
  auto latest = [&](const char* key, Json& seen, Json (*map)(const Json&, const Json&)) {
    const Json* record = field(snapshot, key);
    if (record == nullptr || !record->is_object()) return;
    Json id = record->contains("id") ? (*record)["id"] : Json();
    // A different id counts as new, even a lower one, since these ids are compared for equality
    // and not for order.
    if (id == seen) return;
    seen = id;
    emitEvent(map(*record, snapshot), Delivery{});
  };
  latest("latestAlert", seenAlertId_, mapAlertEvent);
  latest("latestComment", seenCommentId_, mapCommentEvent);
  latest("latestJoin", seenJoinId_, mapJoinEvent);
}

// Updates the status first, so a listener that reads it sees this event counted already.
void LiveSnapshotPoller::emitEvent(Json event, Delivery delivery) {
  std::string kind = textField(event, "kind");
  if (kind.empty()) kind = textField(event, "source");
  std::string who = fieldSet(event, "displayName") ? textField(event, "displayName")
                                                   : textField(event, "username");
  const common::EpochMs now = scheduler_.nowMs();
  update([&](LiveInputStatus& s) {
    s.lastEventAt = now;
    s.eventsReceived += 1;
    s.lastEvent = kind + " from " + who;
    s.lastEventKind = kind;
    s.lastEventWho = who;
  });
  // Describes the current event only while the listeners run and is reset afterwards, so a
  // listener has to read it during its call.
  delivery_ = delivery;
  auto listeners = eventListeners_;
  for (auto& [id, listener] : listeners) listener(event);
  delivery_ = Delivery{};
}

}  // namespace kavro::service
