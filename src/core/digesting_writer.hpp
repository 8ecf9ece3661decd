// Writes a download to its file and computes its SHA-256 on a second thread, so that receiving never
// waits for the disk or the digest. A few fixed blocks circulate between the threads: memory stays bounded.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.hpp"

namespace tarvel::core {

class DigestingWriter {
 public:
  explicit DigestingWriter(platform::OutputFile file);
  // Writes out what was taken (a broken download keeps what it received), then stops the worker.
  ~DigestingWriter();
  DigestingWriter(const DigestingWriter&) = delete;
  DigestingWriter& operator=(const DigestingWriter&) = delete;

  // Takes a copy of the bytes; the error is the first failed write, which may be of earlier bytes.
  std::expected<void, std::string> write(std::string_view bytes);
  // Writes what is left and closes the file. Answers the SHA-256 in lower-case hexadecimal.
  std::expected<std::string, std::string> finish();

 private:
  void run();
  void hand_over_current();
  std::string take_free_block(std::unique_lock<std::mutex>& lock);

  platform::OutputFile file_;
  std::string current_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> full_;
  std::vector<std::string> free_;
  bool closing_ = false;
  std::string error_;
  std::string hex_;
  std::thread worker_;
};

}  // namespace tarvel::core
