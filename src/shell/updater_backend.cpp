#include "shell/updater_backend.hpp"

#include "build_settings.hpp"

namespace tarvel::shell {
namespace {

constexpr const char* kPending = "the updater's download client is not part of this build yet";

}  // namespace

Updater::Settings updater_settings() { return {"", build::kAppVersion, "linux-x86_64"}; }

Updater::Backend core_updater_backend() {
  return {
      [](const std::string&) -> std::expected<std::string, std::string> { return std::unexpected(kPending); },
      [](const std::string&, const auto&, const auto&) -> std::expected<std::string, std::string> {
        return std::unexpected(kPending);
      },
      [](const std::string&, const std::string&) -> std::expected<void, std::string> {
        return std::unexpected(kPending);
      },
      [](const std::string&, const std::string&, const std::vector<std::string>&) -> std::expected<void, std::string> {
        return std::unexpected(kPending);
      },
  };
}

}  // namespace tarvel::shell
