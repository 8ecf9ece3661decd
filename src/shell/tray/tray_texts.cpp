/*
 * Builds the tray's wording in English or Chinese, and every function takes the language as an
 * argument and keeps no state. Fixed labels sit in two constant tables that tray_texts picks
 * between. The tooltip, the arrivals notice and the engine's exit line are formatted on each call
 * from the state or count passed in.
 */
#include "shell/tray/tray_texts.hpp"

#include <fmt/format.h>

namespace tarvel::shell {
namespace {

// Filled by position, so the order must match the fields of TrayTexts. Every field is a const
// char*, so two swapped entries still compile and show the wrong label, and one left off the end
// becomes a null pointer.
constexpr TrayTexts kEnglish = {
    "Start sharing",
    "Stop sharing",
    "Copy link",
    "Show QR code",
    "Open shared folder",
    "Show window",
    "Quit",
    "Stop sharing and quit?",
    "The shared folder will no longer be reachable.",
    "_Cancel",
    "_Stop and quit",
    "Choose the folder to share",
    "Choose the engine file",
};
// The mnemonics keep their Latin letters, (_C) and (_S), so the same keys work as in the English
// table.
constexpr TrayTexts kChinese = {
    "开始共享",     "停止共享",         "复制链接",
    "显示二维码",   "打开共享文件夹",   "显示窗口",
    "退出",         "停止共享并退出？", "共享的文件夹将无法再访问。",
    "取消(_C)",     "停止并退出(_S)",   "选择要共享的文件夹",
    "选择引擎文件",
};

// Leaves out a zero part: 45 gives "45 min", 120 gives "2 h" and 90 gives "1 h 30 min". Zero
// minutes still reads "0 min", because the hours are tested first.
std::string time_left(TrayLanguage language, int minutes) {
  const int hours = minutes / 60, rest = minutes % 60;
  const bool chinese = language == TrayLanguage::chinese;
  // fmt checks literal formats at compile time; one picked by a condition needs fmt::runtime, so
  // its placeholders must be matched to the arguments by hand.
  if (hours == 0) return fmt::format(fmt::runtime(chinese ? "{} 分钟" : "{} min"), rest);
  if (rest == 0) return fmt::format(fmt::runtime(chinese ? "{} 小时" : "{} h"), hours);
  return fmt::format(fmt::runtime(chinese ? "{} 小时 {} 分钟" : "{} h {} min"), hours, rest);
}

constexpr std::string_view kExitCodeMark = "(exit code: ";

}  // namespace

TrayLanguage tray_language_of(std::string_view locale) {
  // A case-sensitive prefix test: "zh-TW" and "zh_CN.UTF-8" are Chinese too, and an empty locale
  // falls to English.
  return locale.starts_with("zh") ? TrayLanguage::chinese : TrayLanguage::english;
}

const TrayTexts& tray_texts(TrayLanguage language) { return language == TrayLanguage::chinese ? kChinese : kEnglish; }

std::string tray_tooltip(TrayLanguage language, const SharingState& state) {
  const bool chinese = language == TrayLanguage::chinese;
  if (!state.sharing) return chinese ? "未在共享" : "Not sharing";
  std::string text = chinese ? fmt::format("正在共享 {}，地址 {}", state.folder, state.url)
                             : fmt::format("Sharing {} at {}", state.folder, state.url);
  // Tests whether a stop is pending, not the number, so a last minute counted as 0 still shows
  // "(stops in 0 min)".
  if (state.minutes_left) {
    const std::string left = time_left(language, *state.minutes_left);
    text += chinese ? fmt::format("（{} 后停止）", left) : fmt::format(" (stops in {})", left);
  }
  if (state.received > 0) {
    text += chinese ? fmt::format("，已收到 {} 个文件", state.received)
                    : fmt::format(fmt::runtime(state.received == 1 ? ", {} file received" : ", {} files received"),
                                  state.received);
  }
  return text;
}

std::string arrivals_notice_title(TrayLanguage language, std::size_t count) {
  if (language == TrayLanguage::chinese) return fmt::format("收到 {} 个文件", count);
  return fmt::format(fmt::runtime(count == 1 ? "{} file received" : "{} files received"), count);
}

const char* arrivals_notice_show(TrayLanguage language) { return language == TrayLanguage::chinese ? "显示" : "Show"; }

// Cuts the code out between the mark and the last ")" and puts it into a new sentence: a line
// ending "(exit code: 143)" becomes "tarvel exited (exit code: 143)" in English. The code stays
// text and is not parsed as a number.
std::string engine_exit_text(TrayLanguage language, std::string_view core_line) {
  const auto mark = core_line.find(kExitCodeMark);
  const auto end = core_line.rfind(')');
  // The mark holds no ")" itself, so an end past the mark's start is also past its whole text, and
  // the length computed below cannot wrap around.
  if (mark == std::string_view::npos || end == std::string_view::npos || end < mark) return std::string(core_line);
  const std::string_view code = core_line.substr(mark + kExitCodeMark.size(), end - mark - kExitCodeMark.size());
  return fmt::format(fmt::runtime(language == TrayLanguage::chinese ? "tarvel 已退出 (exit code: {})"
                                                                    : "tarvel exited (exit code: {})"),
                     code);
}

}  // namespace tarvel::shell
