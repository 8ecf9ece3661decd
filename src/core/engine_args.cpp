/*
 * Turns a ServerConfig into the engine's argument list and renders such a list as one line of text
 * with the password masked. Both functions depend on the same layout: the shared folder comes
 * first, and an option that takes a value is directly followed by it as a separate element.
 * engine_command_text uses that layout to tell options from values, so a new value-taking option
 * in build_engine_args must also go into kTakesValue.
 */
#include "core/engine_args.hpp"

#include <algorithm>
#include <string_view>

#include "platform/path_text.hpp"

namespace tarvel::core {

std::vector<std::string> build_engine_args(const ServerConfig& config) {
  std::vector<std::string> args = {config.path, "-p", std::to_string(config.port)};
  if (config.interfaces == "::") {
    // "::" alone may not accept IPv4 on every system, so both stacks are named.
    args.insert(args.end(), {"-i", "0.0.0.0", "-i", "::"});
  } else {
    args.insert(args.end(), {"-i", config.interfaces});
  }
  if (config.auth_username && config.auth_password && !config.auth_username->empty() && !config.auth_password->empty())
    args.insert(args.end(), {"-a", *config.auth_username + ":" + *config.auth_password});
  // Allowing mkdir brings "-u" along, so mkdir without upload still yields "-u" and then "-U".
  if (config.upload || config.mkdir) args.emplace_back("-u");
  if (config.mkdir) args.emplace_back("-U");
  // A scheme that is not in kColorSchemes is dropped without an error, and the option is left out
  // altogether.
  if (std::find(std::begin(kColorSchemes), std::end(kColorSchemes), config.color_scheme) != std::end(kColorSchemes))
    args.insert(args.end(), {"--color-scheme", config.color_scheme});
  if (!config.title.empty()) args.insert(args.end(), {"--title", config.title});
  if (config.hidden) args.emplace_back("-H");
  if (config.random_route) args.emplace_back("--random-route");
  if (config.readme) args.emplace_back("--readme");
  if (config.download) args.emplace_back("-z");
  if (config.webdav) args.emplace_back("--enable-webdav");
  args.emplace_back("-v");
  return args;
}

std::string engine_command_text(const std::filesystem::path& engine, const std::vector<std::string>& args) {
  static constexpr std::string_view kTakesValue[] = {"-p", "-i", "-a", "--color-scheme", "--title"};
  std::string text = platform::utf8_of(engine);
  // The first element is the shared folder; only an "-a" in option position starts the credentials.
  bool is_value = true;
  // For {"/srv", "-a", "bob:pw"} the folder counts as a value, "-a" as an option that sets both
  // flags, and "bob:pw" is printed as "bob:***". In {"--title", "-a"} the "-a" is a value, so
  // whatever follows it is not masked.
  bool is_credentials = false;
  for (const auto& arg : args) {
    text += ' ';
    // Without a colon, find gives npos and adding 1 wraps to 0, so the whole element becomes
    // "***".
    text += is_credentials ? arg.substr(0, arg.find(':') + 1) + "***" : arg;
    const bool is_option = !is_value;
    is_credentials = is_option && arg == "-a";
    is_value = is_option && std::find(std::begin(kTakesValue), std::end(kTakesValue), arg) != std::end(kTakesValue);
  }
  return text;
}

}  // namespace tarvel::core
