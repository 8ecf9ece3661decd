#include "core/task_pool.hpp"

#include <chrono>

namespace tarvel::core {
namespace {

// A worker that runs out of tasks looks for the next one this long before it sleeps: longer than the page takes
// between calls made one after another, even its slower ones, so those calls find a worker awake and nobody pays
// for waking one (tens of microseconds on a loaded or virtual machine, most of what the pool adds to a call's
// slowest round trips when the look is shorter). It yields while it looks.
constexpr auto kSpin = std::chrono::microseconds(1000);

}  // namespace

TaskPool::TaskPool(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void TaskPool::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    queued_.store(queue_.size(), std::memory_order_release);
    // A spinning worker takes the task itself; only what the spinners cannot take wakes a sleeper.
    wake = sleeping_ > 0 && queue_.size() > spinning_;
  }
  if (wake) wake_.notify_one();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

bool TaskPool::spin_for_task() {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (queued_.load(std::memory_order_acquire) == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stopping_) {
      ++spinning_;
      lock.unlock();
      spin_for_task();
      lock.lock();
      --spinning_;
    }
    if (queue_.empty() && !stopping_) {
      ++sleeping_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --sleeping_;
    }
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    ++busy_;
    lock.unlock();
    task();
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

}  // namespace tarvel::core
