// Windows only: a kernel handle owned by one object and closed with it, shared by the Windows units.
#pragma once

#include <windows.h>

#include <utility>

namespace tarvel::platform {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // INVALID_HANDLE_VALUE (what CreateFileW fails with) counts as no handle, like nullptr.
  explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() { (void)close(); }
  // A flush that failed on a network drive shows up here; writers ask for it.
  bool close() { return handle_ == nullptr || CloseHandle(std::exchange(handle_, nullptr)); }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace tarvel::platform
