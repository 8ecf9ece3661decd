// The share announced on the local network by the desktop's mDNS responder (avahi-daemon) as an `_http._tcp`
// service, so that it keeps a name while addresses change. Withdrawn when the publication is destroyed.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace tarvel::platform {

class MdnsPublication {
 public:
  // Null when no responder runs (nothing to say then); an error when one refused the service or did not answer
  // within a second. Waits on the responder: callers that must not wait run it on a worker.
  static std::expected<std::unique_ptr<MdnsPublication>, std::string> publish(const std::string& name,
                                                                              std::uint16_t port);
  ~MdnsPublication();
  MdnsPublication(const MdnsPublication&) = delete;
  MdnsPublication& operator=(const MdnsPublication&) = delete;

  // This machine's name as the responder answers for it, such as "desk.local".
  [[nodiscard]] const std::string& host_name() const { return host_name_; }

 private:
  struct Responder;
  MdnsPublication(std::unique_ptr<Responder> responder, std::string host_name);

  std::unique_ptr<Responder> responder_;
  std::string host_name_;
};

}  // namespace tarvel::platform
