// What both trays share: the menu's items, what choosing one does, and the state and language they are drawn in.
#include "shell/tray/tray_menu.hpp"

#include <utility>

#include "shell/tray/tray.hpp"

namespace tarvel::shell {

// The state changes labels and enabled flags, but not which items exist or their order. The Linux
// tray counts on this, as it builds its widgets from an empty state and later updates them by
// index. Without a share, the link, QR code and folder items are disabled.
std::vector<TrayMenuItem> tray_menu(TrayLanguage language, const SharingState& state) {
  using Id = TrayMenuItem::Id;
  const TrayTexts& texts = tray_texts(language);
  return {
      {Id::start_stop, state.sharing ? texts.stop_sharing : texts.start_sharing, true, false},
      {Id::copy_link, texts.copy_link, state.sharing, false},
      {Id::show_qr, texts.show_qr, state.sharing, false},
      {Id::open_folder, texts.open_folder, state.sharing && !state.folder.empty(), false},
      {Id::show, texts.show_window, true, true},
      {Id::quit, texts.quit, true, false},
  };
}

void Tray::run_item(TrayMenuItem::Id item) {
  switch (item) {
    // Uses the same flag as the label, so the action matches the text last drawn.
    case TrayMenuItem::Id::start_stop: (state_.sharing ? actions_.stop : actions_.start)(); break;
    case TrayMenuItem::Id::copy_link: actions_.copy_link(); break;
    case TrayMenuItem::Id::show_qr: actions_.show_qr(); break;
    case TrayMenuItem::Id::open_folder: actions_.open_folder(); break;
    case TrayMenuItem::Id::show: actions_.show(); break;
    case TrayMenuItem::Id::quit: actions_.quit(); break;
  }
}

void Tray::set_language(TrayLanguage language) {
  language_ = language;
  refresh();
}

void Tray::set_state(SharingState state) {
  // Replaces the whole state, so a caller that changes one field starts from a copy of state().
  state_ = std::move(state);
  refresh();
}

std::string Tray::icon_name() const { return state_.sharing ? icons_.sharing : icons_.idle; }

std::string Tray::tooltip() const { return tray_tooltip(language_, state_); }

}  // namespace tarvel::shell
