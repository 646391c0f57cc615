/*
 * Runs tasks one after another on a single thread that drives a Boost.Asio context. Posted tasks
 * and expired timers both become handlers there and go through runGuarded. A work guard keeps the
 * loop waiting while nothing is queued.
 */
#include "core/runtime/core_thread.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace kavro::runtime {

void AsioScheduler::post(Task task) {
  boost::asio::post(context_, [this, task = std::move(task)] { runGuarded(task); });
}

common::EpochMs AsioScheduler::nowMs() const {
  return common::systemNowMs();
}

Timer AsioScheduler::callAfter(std::int64_t delayMs, Task task) {
  auto cancelled = std::make_shared<bool>(false);
  auto timer = std::make_shared<boost::asio::steady_timer>(
      context_, std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs));
  // The handler holds the timer, which keeps it alive until it fires or is cancelled. The flag is
  // checked beside ec because a cancel after expiry, with the handler already queued, leaves ec
  // clear.
  timer->async_wait([this, timer, cancelled, task = std::move(task)](boost::system::error_code ec) {
    if (ec || *cancelled) return;
    *cancelled = true;  // ran: no longer pending
    runGuarded(task);
  });
  std::weak_ptr<boost::asio::steady_timer> weak = timer;
  return Timer(cancelled, [weak] {
    if (auto pending = weak.lock()) pending->cancel();
  });
}

CoreThread::CoreThread() : scheduler_(context_) {}

CoreThread::~CoreThread() {
  stop();
}

void CoreThread::start() {
  if (thread_.joinable()) return;
  guard_.emplace(context_.get_executor());
  thread_ = std::thread([this] { context_.run(); });
  threadId_ = thread_.get_id();
}

void CoreThread::stop() {
  if (!thread_.joinable()) return;
  guard_.reset();
  // Makes run return without working off what is queued; dropping the guard alone would let
  // pending timers run out first.
  context_.stop();
  thread_.join();
  threadId_ = {};
}

}  // namespace kavro::runtime
