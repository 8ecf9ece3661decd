/*
 * Derives the config, engine and install paths from three stored path queries and from what lies
 * around the executable. is_portable makes the choice: a portable copy keeps its config and engine
 * under "data" beside the executable, another copy uses the per-user folders. No answer is cached,
 * so a change on disk between two calls can change the paths they give.
 */
#include "core/locations.hpp"

#include <system_error>

#include "build_settings.hpp"
#include "platform/installation.hpp"
#include "platform/paths.hpp"

namespace tarvel::core {
namespace fs = std::filesystem;

namespace {

// A folder of that name counts too; an entry whose metadata cannot be read counts as absent.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  // The error_code overload reports an unreadable path through `error` instead of throwing.
  const auto status = fs::status(path, error);
  return !error && fs::exists(status);
}

}  // namespace

Locations::Locations() : Locations(platform::executable_path, platform::roaming_data_dir, platform::local_data_dir) {}

Locations::Locations(PathQuery executable_path, PathQuery roaming_data_dir, PathQuery local_data_dir)
    : executable_path_(std::move(executable_path)),
      roaming_data_dir_(std::move(roaming_data_dir)),
      local_data_dir_(std::move(local_data_dir)) {}

std::expected<fs::path, std::string> Locations::install_dir() const {
  auto executable = executable_path_();
  if (!executable) return std::unexpected(executable.error());
  // A bare file name such as "app" has no folder part, while "/opt/x/app" goes on to give
  // "/opt/x".
  if (!executable->has_parent_path()) return std::unexpected(std::string("No parent dir"));
  return executable->parent_path();
}

fs::path Locations::executable_dir() const { return install_dir().value_or(fs::path()); }

bool Locations::is_portable() const {
  const fs::path folder = executable_dir();
  // One uninstaller under any of the listed names, next to the executable, is enough to count as
  // installed.
  for (const std::string_view name : platform::uninstaller_names())
    if (entry_exists(folder / name)) return false;
  const auto executable = executable_path_();
  // With no executable path the package manager is not asked, and the copy counts as portable.
  return !(executable && platform::placed_by_package_manager(*executable));
}

std::string Locations::package_type() const { return is_portable() ? "portable" : platform::kInstalledPackageType; }

fs::path Locations::portable_data_dir() const { return executable_dir() / "data"; }

fs::path Locations::per_user_dir(const PathQuery& base) const {
  return base().value_or(fs::path(".")) / build::kProductName;
}

fs::path Locations::config_file_path() const {
  const fs::path folder = is_portable() ? portable_data_dir() : per_user_dir(roaming_data_dir_);
  return folder / "config.json";
}

fs::path Locations::engine_path() const {
  // Same choice as for config.json, but an installed copy's engine goes under the local base, not
  // the roaming one.
  const fs::path folder = is_portable() ? portable_data_dir() : per_user_dir(local_data_dir_);
  return folder / "bin" / platform::kEngineFileName;
}

std::expected<fs::path, std::string> Locations::local_app_dir() const {
  auto base = local_data_dir_();
  if (!base) return std::unexpected(base.error());
  return *base / build::kProductName;
}

}  // namespace tarvel::core
