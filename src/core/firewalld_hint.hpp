// Whether firewalld keeps the share's port closed in the zones a phone's connection arrives in, the command that
// opens it, and opening it for this session through firewalld itself (polkit asks the person).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/share_check.hpp"
#include "platform/firewalld.hpp"

namespace tarvel::core {

// Every question to firewalld; a silent one must not keep the card waiting.
constexpr std::chrono::milliseconds kFirewalldLimit{1000};
// Adding a port waits on a person typing a password into the desktop's prompt.
constexpr std::chrono::milliseconds kFirewalldPromptLimit{120000};

// The zone of each interface (its active zone, else the default zone), each once; the default zone when none.
std::vector<std::string> zones_of(const platform::FirewalldZones& zones, const std::vector<std::string>& interfaces);

// `sudo firewall-cmd --add-port=PORT/tcp` per zone, naming the zone when it is not the default one.
std::string firewall_cmd_text(const std::vector<std::string>& zones, const std::string& default_zone,
                              std::uint16_t port);

// Nothing when firewalld does not run or its zones let the port through; the error is a line for the log.
std::expected<std::optional<FirewallHint>, std::string> firewalld_hint(
    const std::vector<std::string>& interfaces, std::uint16_t port, std::chrono::milliseconds limit = kFirewalldLimit);

// Nothing when firewalld does not run or holds the port closed nowhere; else whether the port was let through in
// every zone that held it closed.
std::optional<std::expected<void, std::string>> allow_port_through_firewalld(
    const std::vector<std::string>& interfaces, std::uint16_t port,
    std::chrono::milliseconds prompt_limit = kFirewalldPromptLimit);

}  // namespace tarvel::core
