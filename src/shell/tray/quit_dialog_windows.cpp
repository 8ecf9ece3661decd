// The question before quitting while sharing, as a message box; Cancel is the default.
#include <windows.h>

#include "platform/wide_text_windows.hpp"
#include "shell/tray/quit.hpp"

namespace tarvel::shell {

void confirm_quit(DialogOwner parent, TrayLanguage language, std::function<void()> quit) {
  const TrayTexts& texts = tray_texts(language);
  const std::wstring text = platform::to_utf16(std::string(texts.quit_question) + "\n\n" + texts.quit_detail);
  const int answer = MessageBoxW(parent, text.c_str(), L"tarvel-gui",
                                 MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
  if (answer == IDOK) quit();
}

}  // namespace tarvel::shell
