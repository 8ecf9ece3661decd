// The page's commands about the running share: its addresses (which to open, whether they answer, letting the
// port through the firewall), its login name and the files that arrived in it.
#include <functional>
#include <future>

#include <fmt/format.h>

#include "core/commands.hpp"
#include "core/contract.hpp"
#include "core/share_addresses.hpp"
#include "core/share_check.hpp"
#include "error_texts.hpp"

namespace tarvel::core {

void register_share_commands(CommandRegistry& registry) {
  registry.add<>("list_share_addresses", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    auto listed = ctx.state.share_urls.copy();
    if (!listed) return std::unexpected(listed.error());
    if (listed->empty()) return Json::array();
    const auto source = platform::system_address_source();
    auto links = source.links();
    // Unlabelled addresses still open: the list is answered, the log says why the labels are missing.
    if (!links) ctx.emitter.emit(event::kServerLog, Json(errors::interfaces_unreadable(links.error())));
    return share_addresses_to_json(rank_share_addresses(*listed, links.value_or(std::vector<platform::NetworkLink>{}),
                                                        ctx.state.share_name.url()));
  });
  registry.add<>("check_share_addresses", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    auto urls = ctx.state.share_urls.copy();
    if (!urls) return std::unexpected(urls.error());
    auto port = ctx.state.share_port.copy();
    if (!port) return std::unexpected(port.error());
    auto login = ctx.state.share_login.copy();
    if (!login) return std::unexpected(login.error());
    if (urls->empty() || !*port) return share_check_to_json({}, std::nullopt, 0);
    auto firewall = std::async(std::launch::async, firewall_hint, *urls, **port, std::ref(ctx.emitter));
    auto answers = check_urls(*urls, *login);
    return share_check_to_json(answers, firewall.get(), **port);
  });
  registry.add<>("list_share_arrivals", CommandKind::asynchronous, {},
                 [](CommandContext& ctx) -> CommandResult { return ctx.state.share_arrivals.list(); });
  // The name a visitor logs in with (never the password), or null for a share without a login.
  registry.add<>("get_share_login", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    auto login = ctx.state.share_login.copy();
    if (!login) return std::unexpected(login.error());
    return *login ? Json((*login)->username) : Json(nullptr);
  });
  registry.add<>("allow_through_firewall", CommandKind::asynchronous, {}, [](CommandContext& ctx) -> CommandResult {
    auto urls = ctx.state.share_urls.copy();
    if (!urls) return std::unexpected(urls.error());
    auto port = ctx.state.share_port.copy();
    if (!port) return std::unexpected(port.error());
    if (!*port) return std::unexpected(errors::not_running());
    if (auto allowed = allow_port_through_firewall(*urls, **port); !allowed) return std::unexpected(allowed.error());
    return Json(nullptr);
  });
}

}  // namespace tarvel::core
