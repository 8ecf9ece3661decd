// One folder (FOS_PICKFOLDERS) or one existing file through the system's file dialog (IFileOpenDialog), owned by
// `parent`.
#include <shobjidl.h>
#include <windows.h>

#include "platform/wide_text_windows.hpp"
#include "shell/desktop/file_chooser.hpp"
#include "shell/desktop/pick_hook.hpp"

namespace tarvel::shell {
namespace {

template <typename T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object != nullptr) object->Release();
  }
};

std::optional<std::string> ask(HWND parent, const std::string& title, FILEOPENDIALOGOPTIONS kind) {
  Released<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.object))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.object->GetOptions(&options);
  dialog.object->SetOptions(options | kind | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST);
  dialog.object->SetTitle(platform::to_utf16(title).c_str());
  // Cancelled, or closed: no folder.
  if (FAILED(dialog.object->Show(parent))) return std::nullopt;
  Released<IShellItem> item;
  if (FAILED(dialog.object->GetResult(&item.object))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item.object->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::string folder = platform::to_utf8(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

void pick_folder(DialogOwner parent, const std::string& title, std::function<void(std::optional<std::string>)> done) {
  if (auto answer = windows::test_pick_answer()) return done(std::move(answer));
  done(ask(parent, title, FOS_PICKFOLDERS));
}

void pick_file(DialogOwner parent, const std::string& title, std::function<void(std::optional<std::string>)> done) {
  done(ask(parent, title, 0));
}

}  // namespace tarvel::shell
