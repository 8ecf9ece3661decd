/*
 * Moves file writing and hashing to a worker thread fed from a fixed pool of blocks. write() fills
 * current_ and queues each full block on full_; run() takes blocks from the front, writes and
 * hashes them, and returns them to free_. While the worker runs, mutex_ guards both queues,
 * closing_ and error_. finish() joins the worker before it reads hex_, so it may run only once and
 * must be the last call.
 */
#include "core/digesting_writer.hpp"

#include <utility>

#include "platform/sha256.hpp"

namespace tarvel::core {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;
constexpr int kBlocks = 4;

}  // namespace

DigestingWriter::DigestingWriter(platform::OutputFile file) : file_(std::move(file)) {
  for (int i = 1; i < kBlocks; ++i) free_.emplace_back().reserve(kBlockBytes);
  current_.reserve(kBlockBytes);
  worker_ = std::thread([this] { run(); });
}

DigestingWriter::~DigestingWriter() {
  if (worker_.joinable()) (void)finish();
}

std::expected<void, std::string> DigestingWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), kBlockBytes - current_.size());
    current_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (current_.size() == kBlockBytes) hand_over_current();
  }
  std::lock_guard lock(mutex_);
  if (!error_.empty()) return std::unexpected(error_);
  return {};
}

void DigestingWriter::hand_over_current() {
  std::unique_lock lock(mutex_);
  full_.push_back(std::move(current_));
  changed_.notify_all();
  current_ = take_free_block(lock);
}

std::string DigestingWriter::take_free_block(std::unique_lock<std::mutex>& lock) {
  // Blocks the caller while every other block is queued or with the worker; this is what bounds
  // the memory.
  changed_.wait(lock, [this] { return !free_.empty(); });
  std::string block = std::move(free_.back());
  free_.pop_back();
  // The recycled block still holds old bytes, and write() appends.
  block.clear();
  return block;
}

std::expected<std::string, std::string> DigestingWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    if (!current_.empty()) full_.push_back(std::move(current_));
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  if (auto closed = file_.close(); !closed && error_.empty()) error_ = closed.error();
  if (!error_.empty()) return std::unexpected(error_);
  return hex_;
}

void DigestingWriter::run() {
  platform::Sha256 hash;
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !full_.empty() || closing_; });
    // An empty queue here means closing_ is set; queued blocks are drained first.
    if (full_.empty()) break;
    std::string block = std::move(full_.front());
    full_.pop_front();
    const bool failed = !error_.empty();
    // Writing and hashing run unlocked, so the receiving side can queue blocks meanwhile.
    lock.unlock();
    // After a failed write the blocks still circulate, so the receiving side never waits for ever.
    if (!failed) {
      if (auto written = file_.write(block); !written) {
        lock.lock();
        error_ = written.error();
        lock.unlock();
      }
      hash.update(block);
    }
    lock.lock();
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
  hex_ = hash.finish_hex();
}

}  // namespace tarvel::core
