#include "platform/installation.hpp"

#include <array>

#include "platform/path_text.hpp"

namespace tarvel::platform {

const char* const kEngineFileName = "tarvel.exe";
const char* const kEngineAssetKey = "x86_64-pc-windows-msvc";
const char* const kUpdatePlatformKey = "windows-x86_64";
const char* const kInstalledPackageType = "installer";

std::span<const std::string_view> uninstaller_names() {
  // Static, because the returned span only points at the array and must outlive the call.
  static constexpr std::array<std::string_view, 3> kNames = {"Uninstall tarvel-gui.exe", "uninstall.exe",
                                                             "unins000.exe"};
  return kNames;
}

// The path says nothing here; an installed copy shows by an uninstaller_names entry beside it.
bool placed_by_package_manager(const std::filesystem::path&) { return false; }

std::vector<std::string> silent_installer_arguments(const std::optional<std::filesystem::path>& install_dir) {
  std::vector<std::string> args = {"/S", "/R"};
  if (install_dir) args.push_back("/D=" + utf8_of(*install_dir));
  return args;
}

}  // namespace tarvel::platform
