// The cancel flags of the downloads that run, one per kind, so that the page's Cancel reaches the transfer.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "core/download_client.hpp"

namespace tarvel::core {

enum class DownloadKind : std::size_t { engine, manifest, installer };

class DownloadCancels {
 public:
  // A fresh flag for a download of this kind that starts now.
  CancelFlag begin(DownloadKind kind);
  // The download with this flag has ended; a newer one of the same kind keeps its own.
  void end(DownloadKind kind, const CancelFlag& flag);
  // Asks the running download of this kind to stop; answers whether one was running.
  bool cancel(DownloadKind kind);

 private:
  std::mutex mutex_;
  std::array<CancelFlag, 3> running_{};
};

// Holds a download's flag for as long as the download runs.
class DownloadTicket {
 public:
  DownloadTicket(DownloadCancels& cancels, DownloadKind kind)
      : cancels_(cancels), kind_(kind), flag_(cancels.begin(kind)) {}
  ~DownloadTicket() { cancels_.end(kind_, flag_); }
  DownloadTicket(const DownloadTicket&) = delete;
  DownloadTicket& operator=(const DownloadTicket&) = delete;
  [[nodiscard]] const CancelFlag& flag() const { return flag_; }

 private:
  DownloadCancels& cancels_;
  DownloadKind kind_;
  CancelFlag flag_;
};

}  // namespace tarvel::core
