/*
 * Ends a share after a time limit, using a GLib timer. A start, or a new limit during a share,
 * arms it from now; a stop disarms it. Each tick compares the steady clock with the deadline
 * instead of counting ticks, so a late tick does not add up.
 */
#include "shell/auto_stop.hpp"

#include <algorithm>
#include <utility>

namespace tarvel::shell {

AutoStop::AutoStop(std::function<void(bool tick)> on_change, std::function<void()> on_expire)
    : on_change_(std::move(on_change)), on_expire_(std::move(on_expire)) {}

AutoStop::~AutoStop() {
  if (source_ != 0) g_source_remove(source_);
}

void AutoStop::set_limit(int seconds) {
  limit_ = seconds > 0 ? seconds : 0;
  if (sharing_) arm();
  on_change_(false);
}

void AutoStop::sharing_started() {
  sharing_ = true;
  arm();
  on_change_(false);
}

void AutoStop::sharing_stopped() {
  sharing_ = false;
  disarm();
  on_change_(false);
}

std::optional<int> AutoStop::seconds_left() const {
  if (!deadline_) return std::nullopt;
  // Rounds up: 0.2 s left reads as 1, and 0 appears only once the deadline is reached.
  const auto left = std::chrono::ceil<std::chrono::seconds>(*deadline_ - std::chrono::steady_clock::now());
  return std::max(0, static_cast<int>(left.count()));
}

void AutoStop::arm() {
  disarm();
  if (limit_ == 0) return;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limit_);
  source_ = g_timeout_add(250, on_tick, this);
}

void AutoStop::disarm() {
  deadline_.reset();
  if (source_ != 0) g_source_remove(std::exchange(source_, 0));
}

// source_ is cleared before on_expire_ runs, so a sharing_stopped() called from inside it does not
// remove this source a second time.
gboolean AutoStop::on_tick(gpointer data) {
  auto* self = static_cast<AutoStop*>(data);
  if (self->seconds_left().value_or(0) > 0) {
    self->on_change_(true);
    return G_SOURCE_CONTINUE;
  }
  // The share's own stop will call sharing_stopped(); until then nothing is armed.
  self->source_ = 0;
  self->deadline_.reset();
  self->on_expire_();
  return G_SOURCE_REMOVE;
}

}  // namespace tarvel::shell
