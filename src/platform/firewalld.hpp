// firewalld, asked over the system bus: which zone holds which interface, whether a zone lets a port through,
// and adding a port for this session (firewalld asks polkit, which may prompt the person).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/bus_failure.hpp"

namespace tarvel::platform {

struct FirewalldZones {
  std::string default_zone;
  std::map<std::string, std::string> zone_of_interface;  // from the active zones
};

class Firewalld {
 public:
  // Nothing when no system bus runs or firewalld is not on it; a failure when the bus did not answer.
  static std::expected<std::optional<Firewalld>, BusFailure> find(std::chrono::milliseconds limit);

  Firewalld(Firewalld&&) noexcept;
  Firewalld& operator=(Firewalld&&) noexcept;
  ~Firewalld();

  [[nodiscard]] std::expected<FirewalldZones, BusFailure> zones() const;
  [[nodiscard]] std::expected<bool, BusFailure> port_open(const std::string& zone, std::uint16_t port) const;
  // A rule of the running firewall only, as `firewall-cmd --add-port` without `--permanent` adds.
  [[nodiscard]] std::expected<void, BusFailure> add_port(const std::string& zone, std::uint16_t port,
                                                         std::chrono::milliseconds limit) const;

 private:
  struct Connection;
  Firewalld(std::unique_ptr<Connection> connection, std::chrono::milliseconds limit);

  std::unique_ptr<Connection> connection_;
  std::chrono::milliseconds limit_;
};

}  // namespace tarvel::platform
