/*
 * Holds the failure and cancellation paths that schedulers share. A task's escaping exception goes
 * to the installed handler, and to stderr as text when there is no handler or it throws. Timer and
 * scheduler share one flag, which means cancelled or already run.
 */
#include "core/runtime/scheduler.hpp"

#include <cstdio>

#include "core/common/json.hpp"

namespace kavro::runtime {

std::string describeFailure(std::exception_ptr failure) {
  if (!failure) return "Unknown failure.";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    // The replace handler keeps dump from throwing on invalid UTF-8, which would lose the original
    // failure.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const char* text) {
    return Json(std::string(text ? text : "")).dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return "Unknown failure.";
  }
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // The timer held so far must be cancelled first, or its task would stay scheduled with no
    // owner.
    cancel();
    cancelled_ = std::move(other.cancelled_);
    onCancel_ = std::move(other.onCancel_);
  }
  return *this;
}

void Timer::cancel() {
  if (cancelled_ && !*cancelled_) {
    *cancelled_ = true;
    if (onCancel_) onCancel_();
  }
  cancelled_.reset();
  onCancel_ = nullptr;
}

void Scheduler::runGuarded(const Task& task) noexcept {
  try {
    task();
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    if (failureHandler_) {
      try {
        failureHandler_(failure);
        return;
      } catch (...) {
        // The handler itself failed (for example the store is full): fall through to stderr.
      }
    }
    std::fprintf(stderr, "kavro: unhandled core failure: %s\n", describeFailure(failure).c_str());
  }
}

}  // namespace kavro::runtime
