// Windows has no firewalld: it is never found, so the other members are never reached.
#include "platform/firewalld.hpp"

#include <utility>

namespace tarvel::platform {
namespace {

// The one error that zones, port_open and add_port share; it is made up here and no bus is asked.
BusFailure absent() { return {BusFailure::Kind::other, "firewalld does not run on Windows"}; }

}  // namespace

// Empty, but it has to be a complete type: the destructor and moves defaulted below may delete a
// Connection through unique_ptr.
struct Firewalld::Connection {};

Firewalld::Firewalld(std::unique_ptr<Connection> connection, std::chrono::milliseconds limit)
    : connection_(std::move(connection)), limit_(limit) {}
Firewalld::Firewalld(Firewalld&&) noexcept = default;
Firewalld& Firewalld::operator=(Firewalld&&) noexcept = default;
Firewalld::~Firewalld() = default;

// A successful result holding nothing, the same answer Linux gives without a system bus, so
// callers see an absent firewalld and not a failure.
std::expected<std::optional<Firewalld>, BusFailure> Firewalld::find(std::chrono::milliseconds) { return std::nullopt; }

std::expected<FirewalldZones, BusFailure> Firewalld::zones() const { return std::unexpected(absent()); }

std::expected<bool, BusFailure> Firewalld::port_open(const std::string&, std::uint16_t) const {
  return std::unexpected(absent());
}

std::expected<void, BusFailure> Firewalld::add_port(const std::string&, std::uint16_t,
                                                    std::chrono::milliseconds) const {
  return std::unexpected(absent());
}

}  // namespace tarvel::platform
