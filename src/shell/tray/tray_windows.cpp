// The tray on Windows: one notification-area icon (version 4 behaviour: the menu on the context-menu request,
// a click or Enter shows the window), added again when the taskbar is re-created.
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <utility>

#include "platform/wide_text_windows.hpp"
#include "shell/desktop/desktop_notice.hpp"
#include "shell/tray/tray.hpp"
#include "shell/tray/tray_icon.hpp"
#include "shell/window/message_window.hpp"
#include "shell/window/resources.hpp"

namespace tarvel::shell {
namespace {

constexpr UINT kIconId = 1;
// A menu item's command; 0 is the menu closed with nothing chosen.
UINT command_of(TrayMenuItem::Id item) { return static_cast<UINT>(item) + 1; }

Tray* g_tray = nullptr;
// What a click on the balloon shown last does.
std::optional<NoticeAction> g_balloon_action;

HICON load_icon(int id) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

// Copies `text` into a fixed field, cut to fit with its terminator.
template <std::size_t N>
void set_field(wchar_t (&field)[N], const std::string& text) {
  const std::wstring wide = platform::to_utf16(text);
  const std::size_t length = std::min(wide.size(), N - 1);
  std::wmemcpy(field, wide.data(), length);
  field[length] = L'\0';
}

NOTIFYICONDATAW icon_data() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = windows::message_window();
  data.uID = kIconId;
  return data;
}

}  // namespace

struct Tray::Parts {
  HICON idle = nullptr;
  HICON sharing = nullptr;
  bool added = false;
};

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(Icons icons, TrayLanguage language, Actions actions) {
  std::unique_ptr<Tray> tray(new Tray(std::move(icons), language, std::move(actions)));
  tray->parts_ = std::make_unique<Parts>();
  tray->parts_->idle = load_icon(TARVEL_ICON_IDLE);
  tray->parts_->sharing = load_icon(TARVEL_ICON_APP);
  if (tray->parts_->idle == nullptr || tray->parts_->sharing == nullptr)
    return std::unexpected("cannot load the tray icons: " + platform::last_error_text());
  tray->connect_items();
  tray->refresh();
  if (!tray->parts_->added) return std::unexpected(std::string("cannot add the tray icon"));
  g_tray = tray.get();
  return tray;
}

Tray::Tray(Icons icons, TrayLanguage language, Actions actions)
    : icons_(std::move(icons)), language_(language), actions_(std::move(actions)) {}

Tray::~Tray() {
  g_tray = nullptr;
  NOTIFYICONDATAW data = icon_data();
  Shell_NotifyIconW(NIM_DELETE, &data);
}

// The icon's notifications and the taskbar's re-creation, on the message window.
void Tray::connect_items() {
  windows::on_message(windows::kTrayMessage, [this](WPARAM anchor, LPARAM lparam, LRESULT&) {
    switch (LOWORD(lparam)) {
      case WM_CONTEXTMENU: {
        HMENU menu = CreatePopupMenu();
        for (const auto& item : tray_menu(language_, state_)) {
          if (item.separator_before) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
          AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command_of(item.id),
                      platform::to_utf16(item.label).c_str());
        }
        // The menu closes when the user clicks elsewhere only if our window is in front while it is open.
        SetForegroundWindow(windows::message_window());
        const UINT chosen =
            TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, static_cast<short>(LOWORD(anchor)),
                             static_cast<short>(HIWORD(anchor)), windows::message_window(), nullptr);
        PostMessageW(windows::message_window(), WM_NULL, 0, 0);
        DestroyMenu(menu);
        if (chosen != 0) run_item(static_cast<TrayMenuItem::Id>(chosen - 1));
        return true;
      }
      case NIN_SELECT:
      case NIN_KEYSELECT: actions_.show(); return true;
      default: return false;
    }
  });
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  if (taskbar_created != 0)
    windows::on_message(taskbar_created, [this](WPARAM, LPARAM, LRESULT&) {
      parts_->added = false;
      refresh();
      return true;
    });
}

void Tray::refresh() {
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP;
  data.uCallbackMessage = windows::kTrayMessage;
  data.hIcon = state_.sharing ? parts_->sharing : parts_->idle;
  set_field(data.szTip, tooltip());
  if (parts_->added) {
    Shell_NotifyIconW(NIM_MODIFY, &data);
    return;
  }
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  parts_->added = true;
}

// Explorer always shows the notification area.
bool tray_host_present() { return true; }

namespace windows {

void remove_tray_icon() {
  if (g_tray == nullptr) return;
  NOTIFYICONDATAW data = icon_data();
  Shell_NotifyIconW(NIM_DELETE, &data);
}

void show_balloon(const std::string& title, const std::string& body, std::optional<NoticeAction> action) {
  if (g_tray == nullptr) return;
  g_balloon_action = std::move(action);
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  set_field(data.szInfoTitle, title);
  set_field(data.szInfo, body);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

}  // namespace windows

// A balloon has no buttons: clicking it does what the notice's button would.
void send_desktop_notice(const std::string& title, const std::string& body, std::optional<NoticeAction> action) {
  windows::show_balloon(title, body, std::move(action));
}

}  // namespace tarvel::shell
