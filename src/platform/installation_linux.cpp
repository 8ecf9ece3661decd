/*
 * Supplies the Linux names and install checks. An installed copy is recognised by its path or by a
 * desktop entry in the share folder next to its own folder; nothing is asked of a package manager.
 */
#include "platform/installation.hpp"

#include <array>

#include "build_settings.hpp"

namespace tarvel::platform {

// These constants are visible to other sources only because the header declares them extern; a
// const at namespace scope is otherwise local to its file.
const char* const kEngineFileName = "tarvel";
const char* const kEngineAssetKey = "x86_64-unknown-linux-musl";
const char* const kUpdatePlatformKey = "linux-x86_64";
const char* const kInstalledPackageType = "deb";

std::span<const std::string_view> uninstaller_names() {
  // The installer's own probes, so a copy unpacked with its uninstaller counts as installed here too.
  static constexpr std::array<std::string_view, 3> kNames = {"Uninstall tarvel-gui.exe", "uninstall.exe",
                                                             "unins000.exe"};
  return kNames;
}

bool placed_by_package_manager(const std::filesystem::path& executable) {
  // Normalised as text, so "/usr/../home/a" becomes "/home/a" and does not pass as /usr/. Symbolic
  // links are not followed.
  const std::string text = executable.lexically_normal().string();
  if (text.starts_with("/usr/") || text.starts_with("/opt/")) return true;
  const auto applications = executable.parent_path() / ".." / "share" / "applications";
  for (const std::string& name : {std::string(build::kProductName), std::string(build::kAppIdentifier)}) {
    std::error_code error;
    // With the error code overload a folder that cannot be read counts as no entry instead of
    // throwing.
    if (std::filesystem::is_regular_file(applications / (name + ".desktop"), error)) return true;
  }
  return false;
}

std::vector<std::string> silent_installer_arguments(const std::optional<std::filesystem::path>& install_dir) {
  std::vector<std::string> args = {"/S", "/R"};
  if (install_dir) args.push_back("/D=" + install_dir->string());
  return args;
}

}  // namespace tarvel::platform
