// The shell services the page reaches under "shell:" names, in the same pattern as the core's commands:
// each entry declares its argument keys (bound to typed values before it runs) and whether the page is
// granted it; the permission grant reads that flag. Each subsystem registers its own in a *_commands.cpp.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/arg_binding.hpp"
#include "core/command_registry.hpp"
#include "core/host.hpp"
#include "shell/update/updater.hpp"
#include "shell/window/dialog_owner.hpp"

namespace tarvel::shell {

class TrayController;

struct ServiceContext {
  DialogOwner parent;  // dialogs belong to the main window
  core::Host& host;
  Updater& updater;
  // Lets a relaunched copy become the running one.
  std::function<void()> release_single_instance;
  // Sends the kept engine lines to the page that asks (in the event stream).
  std::function<void()> replay_kept_log;
  // What happened at launch before the page listened: [{event, payload}], each given once.
  std::function<core::Json()> take_launch_notices;
  // The tray and the desktop settings it owns; null until the tray is made.
  std::function<TrayController*()> desktop;
};

// Called exactly once, maybe later and from any thread.
using ServiceReply = std::function<void(core::CommandResult)>;

enum class Grant { page, withheld };

class ServiceRegistry {
 public:
  using Handler = std::function<void(ServiceContext&, const core::Json& args, ServiceReply)>;
  // A check of the raw arguments that the grant runs before the call (the URL opener's scope).
  using Scope = std::function<std::expected<void, std::string>(std::string_view name, const core::Json& args)>;

  // Binds the arguments as the call would, without running it: the grant refuses a bad call up front.
  using ArgCheck = std::function<std::expected<void, std::string>(const core::Json& args)>;

  struct Entry {
    std::vector<std::string> keys;
    Grant grant;
    Handler handler;
    ArgCheck check_args;
    Scope scope;
  };

  // Registers `fn(ServiceContext&, ServiceReply, Args...)`, binding each of `keys` to the parameter at its place.
  template <typename... Args, typename F>
  void add(std::string name, Grant grant, std::array<std::string_view, sizeof...(Args)> keys, F fn, Scope scope = {}) {
    std::vector<std::string> key_list(keys.begin(), keys.end());
    Handler bound = [name, key_list, fn = std::move(fn)](ServiceContext& context, const core::Json& args,
                                                         ServiceReply reply) {
      auto values = core::bind_args<Args...>(name, key_list, args);
      if (!values) return reply(std::unexpected(values.error()));
      std::apply([&](auto&&... value) { fn(context, std::move(reply), std::move(value)...); }, std::move(*values));
    };
    ArgCheck check = [name, key_list](const core::Json& args) -> std::expected<void, std::string> {
      if (auto values = core::bind_args<Args...>(name, key_list, args); !values) return std::unexpected(values.error());
      return {};
    };
    entries_.insert_or_assign(std::move(name),
                              Entry{std::move(key_list), grant, std::move(bound), std::move(check), std::move(scope)});
  }

  [[nodiscard]] const Entry* find(std::string_view name) const;
  // Every service the page is granted, by name with its keys, for the contract the page is checked against.
  [[nodiscard]] std::map<std::string, std::vector<std::string>, std::less<>> granted() const;
  // Main thread. Runs the service, or answers that there is none of that name.
  void call(ServiceContext& context, std::string_view name, const core::Json& args, ServiceReply reply) const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// Every shell service, registered once; the grant and the bridge read this one table.
const ServiceRegistry& service_registry();

void register_window_services(ServiceRegistry& registry);
void register_updater_services(ServiceRegistry& registry);
void register_desktop_services(ServiceRegistry& registry);
void register_received_services(ServiceRegistry& registry);

}  // namespace tarvel::shell
