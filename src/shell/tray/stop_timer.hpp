// "Stop sharing after": armed when sharing starts, dropped when it stops, and when the time runs out the
// share is stopped. It ticks once a second so the tooltip and the page can show what is left.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tarvel::shell {

class StopTimer {
 public:
  // `on_change` hears every arm and drop (tick false) and every tick while armed (tick true); `on_expire` runs
  // once when the time is up.
  StopTimer(std::function<void(bool tick)> on_change, std::function<void()> on_expire);
  ~StopTimer();
  StopTimer(const StopTimer&) = delete;
  StopTimer& operator=(const StopTimer&) = delete;

  // 0 means never. A running share is re-armed with the new limit from now.
  void set_limit(int seconds);
  [[nodiscard]] int limit() const { return limit_; }
  void sharing_started();
  void sharing_stopped();
  [[nodiscard]] std::optional<int> seconds_left() const;

 private:
  void arm();
  void disarm();
  bool on_tick();

  std::function<void(bool tick)> on_change_;
  std::function<void()> on_expire_;
  int limit_ = 0;
  bool sharing_ = false;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  unsigned timer_ = 0;
};

}  // namespace tarvel::shell
