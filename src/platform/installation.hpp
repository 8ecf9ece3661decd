// What an install looks like on this OS: the engine's file and release asset, the update manifest's platform
// key, how an installed copy is told from a portable one, and the switches of a silent update install.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::platform {

// The engine's file name (Windows "tarvel.exe", Linux "tarvel").
extern const char* const kEngineFileName;
// The part of an engine release asset's name that marks the build for this OS.
extern const char* const kEngineAssetKey;
// The update manifest's key for this OS ("windows-x86_64", "linux-x86_64").
extern const char* const kUpdatePlatformKey;
// What get_package_type answers for an installed copy ("installer", Linux "deb").
extern const char* const kInstalledPackageType;

// Entries beside the executable that make it an installed copy (the installer's uninstaller).
std::span<const std::string_view> uninstaller_names();
// True when an installer or package manager placed the executable (Linux: below /usr/ or /opt/, or in an
// installed layout whose BIN/../share/applications holds the program's desktop entry, as under ~/.local).
bool placed_by_package_manager(const std::filesystem::path& executable);
// The update installer's command line: silent, restart the program afterwards, into `install_dir` when known.
std::vector<std::string> silent_installer_arguments(const std::optional<std::filesystem::path>& install_dir);

}  // namespace tarvel::platform
