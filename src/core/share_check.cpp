/*
 * Gathers what may keep a phone from reaching the share and can open the port on request.
 * check_urls() probes the addresses, firewall_hint() looks for a firewall in the way, and
 * share_check_to_json() joins the two results for the page. The hint and the opening both try
 * firewalld before ufw and take their interfaces from phone_interfaces(), so they look at the same
 * side of the machine. Nothing is kept between calls, and failures come back as values or log
 * events.
 */
#include "core/share_check.hpp"

#include <cstdlib>
#include <future>
#include <sstream>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "core/download_client.hpp"
#include "core/firewalld_hint.hpp"
#include "core/share_addresses.hpp"
#include "core/text_decoding.hpp"
#include "error_texts.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace tarvel::core {
namespace {

UrlAnswer ask(const std::string& url, const std::optional<ShareLogin>& login, std::chrono::milliseconds limit) {
  // A phone asks the address directly; a proxy of this machine would prove nothing about that.
  std::optional<BasicLogin> basic;
  if (login) basic = BasicLogin{login->username, login->password};
  const auto status = probe_url(url, basic, limit);
  if (!status) return {url, false, status.error()};
  return {url, true, fmt::format("HTTP {}", *status)};
}

// pkexec ends with 126 when the person dismisses its prompt and 127 when they may not act.
constexpr int kPromptDismissed = 126;
constexpr int kNotAuthorised = 127;

// The interfaces a phone's connection may arrive on: not loopback, not a container's or a guest's.
std::vector<std::string> phone_interfaces(const std::vector<std::string>& urls) {
  // Unreadable links are not reported here: ranking goes on with an empty list, and addresses that
  // end up without an interface name are skipped below. Nothing removes duplicates, so an
  // interface with two addresses can be listed twice.
  const auto links = platform::system_address_source().links();
  std::vector<std::string> interfaces;
  for (const auto& address : rank_share_addresses(urls, links.value_or(std::vector<platform::NetworkLink>{}))) {
    const bool phone_side = address.kind != "loopback" && address.kind != "virtual" && address.kind != "mdns";
    if (phone_side && !address.interface.empty()) interfaces.push_back(address.interface);
  }
  return interfaces;
}

}  // namespace

// firewalld when it runs and holds the port closed, else ufw when it is on. A firewalld that cannot be asked is
// reported in the log and the card shows no hint rather than a guess.
std::optional<FirewallHint> firewall_hint(const std::vector<std::string>& urls, std::uint16_t port, Emitter& emitter) {
  // Three outcomes: an error is logged and ends the search, a hint is returned as it is, and an
  // empty result moves on to ufw.
  auto firewalld = firewalld_hint(phone_interfaces(urls), port);
  if (!firewalld) {
    emitter.emit(event::kServerLog, Json(firewalld.error()));
    return std::nullopt;
  }
  if (*firewalld) return *firewalld;
  return ufw_hint(ufw_state_file(), port);
}

std::expected<void, std::string> allow_port_through_firewall(const std::vector<std::string>& urls, std::uint16_t port) {
  // Once firewalld has given a result, that result is final, even if it is an error. ufw is tried
  // only when there is none.
  if (auto firewalld = allow_port_through_firewalld(phone_interfaces(urls), port)) return *firewalld;
  return allow_port_through_ufw(port);
}

std::expected<void, std::string> allow_port_through_ufw(std::uint16_t port) {
  // Built first because nearly every error below carries it, so the person can type the command
  // instead: port 8080 gives "sudo ufw allow 8080/tcp".
  const std::string manual = fmt::format("sudo ufw allow {}/tcp", port);
  const auto pkexec = platform::find_program("pkexec");
  if (!pkexec) return std::unexpected(errors::pkexec_missing(manual));
  auto child = platform::spawn_child(*pkexec, {"ufw", "allow", fmt::format("{}/tcp", port)});
  if (!child) return std::unexpected(errors::pkexec_failed(child.error(), manual));
  // Blocks until pkexec ends, which includes the time the person takes to answer the prompt.
  const auto code = child->wait();
  if (!code) return std::unexpected(code.error());
  // Tested before the general non-zero case, so that a refused prompt is not reported as a rule
  // ufw rejected.
  if (*code == kPromptDismissed || *code == kNotAuthorised)
    return std::unexpected(errors::firewall_not_authorised(manual));
  if (*code != 0) return std::unexpected(errors::firewall_rule_failed(*code, manual));
  return {};
}

std::vector<UrlAnswer> check_urls(const std::vector<std::string>& urls, const std::optional<ShareLogin>& login,
                                  std::chrono::milliseconds limit) {
  // Each URL gets a thread of its own, so five that time out at 2 seconds take about 2 seconds
  // together, not 10. Results are collected in the order of `urls`, whichever finishes first, so
  // answers[i] belongs to urls[i].
  std::vector<std::future<UrlAnswer>> pending;
  pending.reserve(urls.size());
  for (const auto& url : urls) pending.push_back(std::async(std::launch::async, ask, url, login, limit));
  std::vector<UrlAnswer> answers;
  answers.reserve(pending.size());
  for (auto& each : pending) answers.push_back(each.get());
  return answers;
}

std::optional<FirewallHint> ufw_hint(const std::filesystem::path& state_file, std::uint16_t port) {
  constexpr std::size_t kMaxStateBytes = std::size_t{64} * 1024;
  const auto text = platform::read_file_head(state_file, kMaxStateBytes);
  // A file that is missing or can't be read gives no hint and no error.
  if (!text) return std::nullopt;
  std::istringstream state(*text);
  for (std::string line; std::getline(state, line);) {
    const std::string setting = trim_unicode_whitespace(line);
    // The whole trimmed line has to match, so "#ENABLED=yes" and "ENABLED=no" are passed over.
    if (setting == "ENABLED=yes" || setting == "ENABLED=\"yes\"")
      return FirewallHint{"ufw", fmt::format("sudo ufw allow {}/tcp", port)};
  }
  return std::nullopt;
}

std::filesystem::path ufw_state_file() {
  const char* chosen = std::getenv("TARVEL_UFW_CONF");
  // A variable that is set but empty counts as not set.
  return chosen != nullptr && *chosen != '\0' ? chosen : "/etc/ufw/ufw.conf";
}

Json share_check_to_json(const std::vector<UrlAnswer>& answers, const std::optional<FirewallHint>& firewall,
                         std::uint16_t port) {
  Json list = Json::array();
  for (const auto& answer : answers) {
    Json entry = Json::object();
    entry["url"] = answer.url;
    entry["answers"] = answer.answers;
    entry["reason"] = answer.reason;
    list.push_back(std::move(entry));
  }
  Json json = Json::object();
  json["addresses"] = std::move(list);
  // "firewall" is present either way, null when there is no hint. `port` is used only inside the
  // hint, so a caller without one may pass 0.
  if (firewall) {
    Json hint = Json::object();
    hint["name"] = firewall->name;
    hint["port"] = port;
    hint["command"] = firewall->command;
    json["firewall"] = std::move(hint);
  } else {
    json["firewall"] = nullptr;
  }
  return json;
}

}  // namespace tarvel::core
