// The running share's name on the local network, as the desktop's mDNS responder announces it. Announcing waits
// on the responder, which may be slow or hung, so it runs on a worker of its own: a start never waits for it,
// and the name is listed once the responder took it. Withdrawing is immediate, also while an announcement is on
// its way: one that arrives for a share withdrawn meanwhile is taken back at once and never listed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/emitter.hpp"
#include "platform/mdns.hpp"

namespace tarvel::core {

class ShareName {
 public:
  ShareName();
  // Waits for an announcement in flight (bounded by the responder's one-second question) and withdraws.
  ~ShareName();
  ShareName(const ShareName&) = delete;
  ShareName& operator=(const ShareName&) = delete;

  // Announces `service` on `port` for the share whose first URL is `first_url`, in place of any earlier name,
  // and returns at once. `emitter` hears "share-addresses-changed" once the name is listed, or the log line of
  // a responder that refused or did not answer.
  void announce(std::string service, std::uint16_t port, std::string first_url, Emitter& emitter);
  void withdraw();
  // The name's URL, such as "http://desk.local:8080/"; "" while none is announced.
  std::string url();

 private:
  struct Request {
    std::uint64_t share;
    std::string service;
    std::uint16_t port;
    std::string first_url;
    Emitter* emitter;
  };
  using Published = std::expected<std::unique_ptr<platform::MdnsPublication>, std::string>;

  void work();
  std::optional<Request> next_request();
  bool current(const Request& request);
  void settle(const Request& request, Published published);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t share_ = 0;  // counts announcements and withdrawals: a result for an older share is stale
  std::optional<Request> pending_;
  std::unique_ptr<platform::MdnsPublication> publication_;
  std::string url_;
  bool stopping_ = false;
  std::thread worker_;  // last: it starts once everything it uses exists
};

}  // namespace tarvel::core
