/*
 * Counts a share down against a steady-clock deadline, which a repeating main-loop timer compares
 * with the time every 250 ms. A deadline exists only while sharing with a non-zero limit. Arming
 * first drops the earlier timer, so two never run together.
 */
#include "shell/tray/stop_timer.hpp"

#include <algorithm>
#include <utility>

#include "shell/window/main_thread.hpp"

namespace tarvel::shell {

StopTimer::StopTimer(std::function<void(bool tick)> on_change, std::function<void()> on_expire)
    : on_change_(std::move(on_change)), on_expire_(std::move(on_expire)) {}

// The timer's callback holds `this`, so it must not outlive the object.
StopTimer::~StopTimer() {
  if (timer_ != 0) stop_main_timer(timer_);
}

void StopTimer::set_limit(int seconds) {
  limit_ = seconds > 0 ? seconds : 0;
  if (sharing_) arm();
  on_change_(false);
}

void StopTimer::sharing_started() {
  sharing_ = true;
  arm();
  on_change_(false);
}

void StopTimer::sharing_stopped() {
  sharing_ = false;
  disarm();
  on_change_(false);
}

std::optional<int> StopTimer::seconds_left() const {
  if (!deadline_) return std::nullopt;
  // Rounded up, so 0.2 s left still reads 1.
  const auto left = std::chrono::ceil<std::chrono::seconds>(*deadline_ - std::chrono::steady_clock::now());
  return std::max(0, static_cast<int>(left.count()));
}

void StopTimer::arm() {
  disarm();
  if (limit_ == 0) return;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limit_);
  timer_ = start_main_timer(250, [this] { return on_tick(); });
}

void StopTimer::disarm() {
  deadline_.reset();
  if (timer_ != 0) stop_main_timer(std::exchange(timer_, 0));
}

bool StopTimer::on_tick() {
  if (seconds_left().value_or(0) > 0) {
    on_change_(true);
    return true;
  }
  // The share's own stop will call sharing_stopped(); until then nothing is armed.
  timer_ = 0;
  // Cleared before the callback, so seconds_left() is already empty inside it.
  deadline_.reset();
  on_expire_();
  return false;
}

}  // namespace tarvel::shell
