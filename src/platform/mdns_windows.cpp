// No mDNS publisher on Windows yet: publishing answers as Linux does when no responder runs.
#include "platform/mdns.hpp"

#include <utility>

namespace tarvel::platform {

struct MdnsPublication::Responder {};

MdnsPublication::MdnsPublication(std::unique_ptr<Responder> responder, std::string host_name)
    : responder_(std::move(responder)), host_name_(std::move(host_name)) {}

MdnsPublication::~MdnsPublication() = default;

std::expected<std::unique_ptr<MdnsPublication>, std::string> MdnsPublication::publish(const std::string&,
                                                                                      std::uint16_t) {
  return nullptr;
}

}  // namespace tarvel::platform
