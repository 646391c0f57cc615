/*
 * Tracks the effects somebody waits for and ends each with a single outcome. request() stores the
 * callback under a new id and sends the message; an answer, the timeout or the client's closing
 * then leads to finish(), which removes the entry and calls back. Whichever comes first wins,
 * because the later ones no longer find the id.
 */
#include "core/shell/app/effects.hpp"

#include <utility>

#include "core/common/value.hpp"

namespace kavro::shell::app {

namespace {
constexpr std::string_view kClosedMessage = "The view closed before the effect ended.";
constexpr std::string_view kTimeoutMessage = "The view did not answer in time.";
}  // namespace

EffectRegistry::EffectRegistry(runtime::Scheduler& scheduler, server::ControlSender& sender)
    : scheduler_(scheduler), sender_(sender) {}

// The timeout lambdas hold `this`, so their timers must not outlive the registry.
EffectRegistry::~EffectRegistry() {
  // Callers are not told during shutdown: what they would react with is going away too.
  for (auto& [id, pending] : pending_) pending.timer.cancel();
}

std::string EffectRegistry::request(server::ClientId client, std::string_view effect, Json args,
                                    std::int64_t timeoutMs, Callback done) {
  std::string id = "fx-" + std::to_string(nextId_++);
  if (done) {
    Pending pending;
    pending.client = client;
    pending.done = std::move(done);
    if (timeoutMs > 0) {
      pending.timer = scheduler_.callAfter(timeoutMs, [this, id] {
        EffectOutcome outcome;
        outcome.message = std::string(kTimeoutMessage);
        outcome.timedOut = true;
        finish(id, std::move(outcome));
      });
    }
    // Stored before the send, so an answer that arrives during send() already finds its entry.
    // With a timeoutMs of 0 or less no timer is set, and the entry waits for an answer or the
    // client's closing.
    pending_.emplace(id, std::move(pending));
  }
  Json message = Json::object();
  message["type"] = "effect";
  message["id"] = id;
  message["effect"] = effect;
  message["args"] = args.is_object() ? std::move(args) : Json::object();
  sender_.send(client, message);
  return id;
}

bool EffectRegistry::complete(server::ClientId client, const Json& message) {
  const Json* id = common::field(message, "id");
  if (!id || !id->is_string()) return false;
  auto it = pending_.find(id->get<std::string>());
  // An answer from another client than the one asked leaves the entry waiting.
  if (it == pending_.end() || it->second.client != client) return false;
  EffectOutcome outcome;
  const Json* ok = common::field(message, "ok");
  // A missing or non-boolean "ok" counts as a failure.
  outcome.ok = ok && ok->is_boolean() && ok->get<bool>();
  if (const Json* text = common::field(message, "message"); text && text->is_string()) {
    outcome.message = text->get<std::string>();
  }
  if (const Json* value = common::field(message, "value")) outcome.value = *value;
  finish(it->first, std::move(outcome));
  return true;
}

void EffectRegistry::clientClosed(server::ClientId client) {
  // The ids are copied first because finish() erases from the map and a callback may add to it. An
  // id that an earlier callback has already ended is skipped by finish().
  std::vector<std::string> ids;
  for (const auto& [id, pending] : pending_) {
    if (pending.client == client) ids.push_back(id);
  }
  for (const std::string& id : ids) {
    EffectOutcome outcome;
    outcome.message = std::string(kClosedMessage);
    finish(id, std::move(outcome));
  }
}

// `id` may be the map's own key (complete() passes it->first), so it must not be read after the
// erase.
void EffectRegistry::finish(const std::string& id, EffectOutcome outcome) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Callback done = std::move(it->second.done);
  it->second.timer.cancel();
  // Removed before the callback runs, so the callback may start the next effect.
  pending_.erase(it);
  if (done) done(outcome);
}

}  // namespace kavro::shell::app
