// Why a phone may fail to open the running share: whether each URL answers when this machine asks it, and
// whether a firewall of this machine may drop a phone's connection, with the command that lets the port through.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/emitter.hpp"
#include "core/json.hpp"

namespace tarvel::core {

struct UrlAnswer {
  std::string url;
  bool answers = false;
  std::string reason;  // "HTTP 401" when it answers, else the client's description of the failure
};

// Asks every URL at once, each within `limit`, straight (no proxy); any HTTP answer counts.
std::vector<UrlAnswer> check_urls(const std::vector<std::string>& urls, const std::optional<ShareLogin>& login,
                                  std::chrono::milliseconds limit = std::chrono::seconds(2));

struct FirewallHint {
  std::string name;     // "ufw" or "firewalld"
  std::string command;  // what to type to let the port through
};

// ufw keeps its on/off state in a file anyone may read; enabled means a phone's connection may be dropped.
std::optional<FirewallHint> ufw_hint(const std::filesystem::path& state_file, std::uint16_t port);

// Where ufw's state is read from: TARVEL_UFW_CONF when set (tests point it at a fixture), else ufw's own file.
std::filesystem::path ufw_state_file();

// firewalld's hint when it runs and holds the port closed on a phone's interface, else ufw's when it is on;
// none when firewalld cannot be asked (the reason goes to the log as a server-log event).
std::optional<FirewallHint> firewall_hint(const std::vector<std::string>& urls, std::uint16_t port, Emitter& emitter);

// Opens the port in firewalld on the phone's interfaces when firewalld runs, else through ufw.
std::expected<void, std::string> allow_port_through_firewall(const std::vector<std::string>& urls, std::uint16_t port);

// Runs `pkexec ufw allow PORT/tcp`: the desktop asks for the password. The error says what to do instead.
std::expected<void, std::string> allow_port_through_ufw(std::uint16_t port);

// Keys in order: addresses ([{url, answers, reason}]), firewall (null or {name, port, command}).
Json share_check_to_json(const std::vector<UrlAnswer>& answers, const std::optional<FirewallHint>& firewall,
                         std::uint16_t port);

}  // namespace tarvel::core
