// The shell updater's settings and its network, signature and installer parts, taken from the core:
// the download client (direct requests, no mirror), the core's minisign check against the compiled-in key,
// and a detached start of the saved installer.
#pragma once

#include "shell/updater.hpp"

namespace tarvel::shell {

// The update manifest's key for this platform.
inline constexpr const char* kUpdatePlatformKey = "linux-x86_64";

Updater::Settings updater_settings();
Updater::Backend core_updater_backend();

}  // namespace tarvel::shell
