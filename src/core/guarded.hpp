// A value behind a blocking mutex that remembers a task failing while holding it.
// Taking a poisoned cell answers the poisoned-lock text instead of the value.
#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <utility>

#include "error_texts.hpp"

namespace tarvel::core {

inline constexpr const char* kPoisonedLock = errors::kPoisonedLock;

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : cell_(std::exchange(other.cell_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      // Leaving the scope by an exception means the value may be half-changed.
      if (cell_ != nullptr && std::uncaught_exceptions() > exceptions_) cell_->poisoned_ = true;
    }
    T& operator*() { return cell_->value_; }
    T* operator->() { return &cell_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& cell) : cell_(&cell), lock_(cell.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guarded* cell_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  std::expected<Lock, std::string> lock() {
    Lock taken(*this);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    return taken;
  }

  // The value as it is now, for readers that must not hold the lock while they work.
  std::expected<T, std::string> copy() {
    auto taken = lock();
    if (!taken) return std::unexpected(taken.error());
    return **taken;
  }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace tarvel::core
