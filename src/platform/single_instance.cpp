/*
 * Writes and reads the JSON hand-over message; the reader checks its shape first, so malformed
 * text gives nothing instead of an exception.
 */
#include "platform/single_instance.hpp"

#include <nlohmann/json.hpp>

namespace tarvel::platform {

std::string SingleInstance::launch_message(const std::vector<std::string>& args, const std::string& working_dir) {
  // Arguments need not be valid UTF-8; bad bytes become replacement characters where dump would
  // otherwise throw.
  return nlohmann::json{{"args", args}, {"cwd", working_dir}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
}

std::optional<SingleInstance::Launch> SingleInstance::read_launch_message(const std::string& text) {
  // With exceptions off, a syntax error yields a discarded value, which then fails the is_object
  // test.
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
      !message.value("cwd", nlohmann::json()).is_string())
    return std::nullopt;
  Launch launch{{}, message["cwd"].get<std::string>()};
  for (const auto& arg : message["args"]) {
    // One argument that is not a string rejects the whole message, so a launch is never passed on
    // with arguments left out.
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  return launch;
}

}  // namespace tarvel::platform
