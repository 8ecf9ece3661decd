/*
 * Keeps one shared cancel flag per download kind under a mutex: begin() installs a fresh flag,
 * cancel() sets it, and end() removes it.
 */
#include "core/download_cancels.hpp"

#include <memory>

namespace tarvel::core {

CancelFlag DownloadCancels::begin(DownloadKind kind) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  const std::lock_guard lock(mutex_);
  running_[static_cast<std::size_t>(kind)] = flag;
  return flag;
}

void DownloadCancels::end(DownloadKind kind, const CancelFlag& flag) {
  const std::lock_guard lock(mutex_);
  auto& slot = running_[static_cast<std::size_t>(kind)];
  // A later begin() may have replaced the flag; comparing pointers leaves that newer download
  // cancellable.
  if (slot == flag) slot.reset();
}

bool DownloadCancels::cancel(DownloadKind kind) {
  const std::lock_guard lock(mutex_);
  const auto& slot = running_[static_cast<std::size_t>(kind)];
  if (!slot) return false;
  slot->store(true);
  return true;
}

}  // namespace tarvel::core
