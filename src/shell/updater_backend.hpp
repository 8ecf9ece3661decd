// The shell updater's settings and its network, signature and installer parts, taken from the core.
#pragma once

#include "shell/updater.hpp"

namespace tarvel::shell {

Updater::Settings updater_settings();
Updater::Backend core_updater_backend();

}  // namespace tarvel::shell
