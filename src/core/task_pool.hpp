// A fixed set of worker threads for the asynchronous commands; tasks may run concurrently.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel::core {

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);
  // Blocks until every posted task has finished.
  void wait_idle();

 private:
  void work();
  // Unlocked, a short while: whether a task was queued meanwhile.
  bool spin_for_task();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::atomic<std::size_t> queued_ = 0;  // queue_.size(), readable without the lock
  std::size_t busy_ = 0;
  std::size_t spinning_ = 0;
  std::size_t sleeping_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tarvel::core
