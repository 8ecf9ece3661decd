// The shell updater's settings and its network, signature and installer parts, taken from the core:
// the download client (direct requests, no mirror), the core's minisign check against the compiled-in key,
// and a detached start of the saved installer.
#pragma once

#include "core/download_cancels.hpp"
#include "shell/update/updater.hpp"

namespace tarvel::shell {

Updater::Settings updater_settings();
// With `cancels`, the page's cancel commands reach the updater's manifest fetch and installer download too.
Updater::Backend core_updater_backend(core::DownloadCancels* cancels = nullptr);

}  // namespace tarvel::shell
