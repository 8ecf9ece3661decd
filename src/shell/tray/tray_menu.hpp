// The tray's menu as both OSes draw it: its items in order, each with its label in the page's language, whether
// it can be chosen now and whether a separator comes before it.
#pragma once

#include <string>
#include <vector>

#include "shell/tray/tray_texts.hpp"

namespace tarvel::shell {

struct TrayMenuItem {
  // Start or stop sharing is one item, by the state at the moment it is chosen.
  enum class Id { start_stop, copy_link, show_qr, open_folder, show, quit };
  Id id;
  std::string label;
  bool enabled;
  bool separator_before;
};

std::vector<TrayMenuItem> tray_menu(TrayLanguage language, const SharingState& state);

}  // namespace tarvel::shell
