/*
 * Turns engine events into tray state, and tray choices into engine commands. Start and stop just
 * dispatch a command; the tray changes when the started or stopped event arrives through
 * observe(), which may run on any thread and posts its work to the main one. The same handlers
 * start and end the stop timer, whose callbacks write the minutes left back into the tray state
 * and report arming and dropping to the page. Tray state is changed by copying it, editing the
 * copy and setting it whole.
 */
#include "shell/tray/tray_controller.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "core/config_store.hpp"
#include "core/contract.hpp"
#include "error_texts.hpp"
#include "shell/desktop/clipboard.hpp"
#include "shell/desktop/desktop_notice.hpp"
#include "shell/desktop/desktop_settings.hpp"
#include "shell/desktop/folder_opener.hpp"
#include "shell/desktop/start_with_session.hpp"
#include "shell/page/shell_events.hpp"
#include "shell/tray/quit.hpp"
#include "shell/window/main_thread.hpp"

namespace tarvel::shell {
namespace {

// The core's line for an engine that ended by itself, up to its exit code.
constexpr std::string_view kEngineExitLine = errors::lead(errors::kEngineExited);

// The body of the "stopped" notice is not here: engine_exit_text() makes it from the engine's exit
// line.
struct NoticeTexts {
  const char* stopped_title;
  const char* downloaded_title;
  const char* downloaded_body;
};
constexpr NoticeTexts kEnglishNotices = {"Sharing stopped", "Engine downloaded", "The file-server engine is ready."};
constexpr NoticeTexts kChineseNotices = {"共享已停止", "引擎已下载", "文件服务引擎已就绪。"};

const NoticeTexts& notice_texts(TrayLanguage language) {
  return language == TrayLanguage::chinese ? kChineseNotices : kEnglishNotices;
}

// Takes the first entry marked recommended that has a non-empty url. With none, the caller leaves
// the current link alone.
std::optional<std::string> recommended_url(const core::Json& addresses) {
  if (!addresses.is_array()) return std::nullopt;
  for (const auto& address : addresses)
    if (address.is_object() && address.value("recommended", false) && address.value("url", "") != "")
      return address.value("url", "");
  return std::nullopt;
}

// Rounded up, so the last minute reads 1 rather than 0: 61 s gives 2, 60 s and 1 s give 1, and 0 s
// gives 0.
std::optional<int> minutes_of(std::optional<int> seconds) {
  if (!seconds) return std::nullopt;
  return (*seconds + 59) / 60;
}

}  // namespace

TrayController::TrayController(Deps deps)
    : deps_(std::move(deps)),
      stop_timer_([this](bool tick) { auto_stop_changed(tick); }, [this] { auto_stop_expired(); }) {}

std::expected<std::unique_ptr<TrayController>, std::string> TrayController::create(
    Deps deps, const std::filesystem::path& icon_folder) {
  const std::string base = build::kAppIdentifier;
  Tray::Icons icons{icon_folder, base + "-idle", base + "-sharing"};
  // Made before the tray because the menu actions capture the controller's address, which stays
  // the same on the heap.
  std::unique_ptr<TrayController> controller(new TrayController(std::move(deps)));
  // The page's language as it last said it; the session's until a page has said one.
  const auto stored = load_desktop_settings(controller->deps_.settings_file).page_language;
  auto tray = Tray::create(std::move(icons), stored ? tray_language_of(*stored) : session_tray_language(),
                           controller->actions());
  if (!tray) return std::unexpected(tray.error());
  controller->tray_ = std::move(*tray);
  // set_limit() calls auto_stop_changed() at once, and that reads tray_, so the limit can be set
  // only after the tray is in place.
  controller->stop_timer_.set_limit(load_desktop_settings(controller->deps_.settings_file).auto_stop_seconds);
  return controller;
}

Tray::Actions TrayController::actions() {
  // Matched to the fields of Tray::Actions by position. The fields share one type, so two swapped
  // entries would still compile.
  return {
      [this] { start(); },
      [this] { stop(); },
      [this] { copy_to_clipboard(tray_->state().url); },
      [this] {
        deps_.host.present_window();
        page_news().emit(event::kTrayShowQr, tray_->state().url);
      },
      [this] { open_folder(tray_->state().folder, [](std::expected<void, std::string>) {}); },
      [this] { deps_.host.present_window(); },
      [this] { quit_requested(); },
  };
}

void TrayController::quit_requested() {
  // With the window hidden there is nothing in view to ask over, so the program quits directly.
  if (tray_->state().sharing && deps_.window.visible())
    confirm_quit(deps_.window.dialog_owner(), tray_->language(), [this] { quit(); });
  else
    quit();
}

void TrayController::start() {
  // Read again at each start, so options stored since the last share apply. If they cannot be
  // loaded, nothing is dispatched.
  auto config = core::load_stored_config(deps_.locations);
  if (!config) {
    report_failure("start", std::unexpected(config.error()));
    return;
  }
  // A success needs nothing here: the started event updates the tray.
  deps_.dispatcher.dispatch("start_server", core::Json{{"config", core::server_config_to_json(*config)}},
                            [this](core::CommandResult result) { report_failure("start", result); });
}

void TrayController::stop() {
  deps_.dispatcher.dispatch("stop_server", core::Json::object(),
                            [this](core::CommandResult result) { report_failure("stop", result); });
}

void TrayController::quit() {
  quit_program(deps_.state, [this](int code) { deps_.host.exit_now(code); });
}

// Any thread. The page (when it is there) shows the failure as it shows its own.
void TrayController::report_failure(std::string_view action, const core::CommandResult& result) {
  if (result) return;
  deps_.host.emit(event::kTrayActionFailed, core::Json{{"action", action}, {"error", result.error()}});
  run_on_main([this] { deps_.host.present_window(); });
}

// Values needed later are captured by copy, since the posted work can run after this call has
// returned and its arguments are gone. The engine's exit line has to be posted before the stop
// event, or on_stopped() would take the end for a requested one.
void TrayController::observe(std::string_view event, const core::Json& payload) {
  if (event == core::event::kServerStarted) {
    run_on_main([this, payload] { on_started(payload); });
  } else if (event == core::event::kServerStopped) {
    run_on_main([this] { on_stopped(); });
  } else if (event == core::event::kServerLog && payload.is_string() &&
             payload.get<std::string>().starts_with(kEngineExitLine)) {
    run_on_main([this, line = payload.get<std::string>()] {
      ended_by_itself_ = true;
      exit_line_ = line;
    });
  } else if (event == core::event::kShareFilesArrived && payload.is_object()) {
    run_on_main([this, count = payload.value("count", std::size_t{0}), total = payload.value("total", std::size_t{0})] {
      on_files_arrived(count, total);
    });
  } else if (event == core::event::kDownloadProgress && payload.is_number() && payload.get<double>() >= 100) {
    // Visibility and language are read on the main thread, when the notice is due, not when the
    // event came in.
    run_on_main([this] {
      const NoticeTexts& texts = notice_texts(tray_->language());
      if (!deps_.window.visible()) send_desktop_notice(texts.downloaded_title, texts.downloaded_body);
    });
  }
}

void TrayController::on_started(const core::Json& urls) {
  // Built afresh, so a missing folder or URL stays empty instead of showing the previous share's.
  // An empty folder also disables "Open shared folder".
  SharingState state{true, {}, {}, std::nullopt};
  if (auto config = core::load_stored_config(deps_.locations)) state.folder = config->path;
  if (urls.is_array() && !urls.empty() && urls.front().is_string()) state.url = urls.front().get<std::string>();
  ended_by_itself_ = false;
  tray_->set_state(std::move(state));
  // Comes after set_state(), because the timer's callback gives minutes only for a state that says
  // sharing; in the other order the first reading would be empty.
  stop_timer_.sharing_started();
  take_recommended_url(++shares_started_);
}

// The first URL stands until the ranking answers; an answer for an earlier share is dropped.
void TrayController::take_recommended_url(unsigned share) {
  deps_.dispatcher.dispatch("list_share_addresses", core::Json::object(), [this, share](core::CommandResult result) {
    auto url = result ? recommended_url(*result) : std::nullopt;
    if (!url) return;
    run_on_main([this, share, url = std::move(*url)] {
      // Checked when the answer reaches the main thread: if share 1's answer comes during share 2,
      // 1 differs from 2 and it is dropped. The sharing test drops one that comes after a stop.
      if (share != shares_started_ || !tray_->state().sharing) return;
      SharingState state = tray_->state();
      state.url = url;
      tray_->set_state(std::move(state));
    });
  });
}

// One notice per burst, which the core announces as one event; from the window in view the card tells it.
void TrayController::on_files_arrived(std::size_t count, std::size_t total) {
  if (!tray_->state().sharing) return;
  SharingState state = tray_->state();
  // `total` replaces the stored number and is kept even when no notice follows; `count` is just
  // the size of this burst.
  state.received = total;
  tray_->set_state(std::move(state));
  if (count == 0 || deps_.window.visible()) return;
  const TrayLanguage language = tray_->language();
  send_desktop_notice(arrivals_notice_title(language, count), tray_->state().folder,
                      NoticeAction{arrivals_notice_show(language), [this] {
                                     deps_.host.present_window();
                                     page_news().emit(event::kTrayShowReceived, nullptr);
                                   }});
}

void TrayController::on_stopped() {
  if (ended_by_itself_ && !deps_.window.visible())
    send_desktop_notice(notice_texts(tray_->language()).stopped_title, engine_exit_text(tray_->language(), exit_line_));
  // Reset so that the next stop, if requested, raises no notice.
  ended_by_itself_ = false;
  tray_->set_state({});
  stop_timer_.sharing_stopped();
}

void TrayController::auto_stop_changed(bool tick) {
  SharingState state = tray_->state();
  const auto minutes = state.sharing ? minutes_of(stop_timer_.seconds_left()) : std::nullopt;
  // Ticks come about four times a second, but the tray is redrawn only when the rounded minute
  // changes, for example from 2 to 1 as 61 s becomes 60 s.
  if (minutes != state.minutes_left) {
    state.minutes_left = minutes;
    tray_->set_state(std::move(state));
  }
  // Ticks are not sent to the page; it hears of arming, dropping and a new limit.
  if (!tick) deps_.host.emit(event::kAutoStopChanged, auto_stop_json());
}

// Stopped as the page's Stop does; the page logs why.
void TrayController::auto_stop_expired() {
  // Sent ahead of the stop command. Expiry clears the deadline but not the limit, so limit() still
  // gives the time that ran out.
  deps_.host.emit(event::kAutoStopped, core::Json{{"seconds", stop_timer_.limit()}});
  stop();
}

core::Json TrayController::auto_stop_json() const {
  const auto left = stop_timer_.seconds_left();
  // A null `left` means no countdown is running, which differs from 0, a countdown that is up.
  return {{"seconds", stop_timer_.limit()}, {"left", left ? core::Json(*left) : core::Json(nullptr)}};
}

core::CommandResult TrayController::set_auto_stop(const core::Json& seconds) {
  // Compared as long long, so a number too large for int is refused before it is narrowed. 0 and
  // 604800 pass; 604801 does not.
  if (!seconds.is_number_integer() || seconds.get<long long>() < 0 || seconds.get<long long>() > 7LL * 24 * 3600)
    return std::unexpected(std::string("invalid args `seconds`: expected a whole number of seconds up to a week"));
  // Loaded first so that saving keeps the other settings, such as the page's language.
  DesktopSettings settings = load_desktop_settings(deps_.settings_file);
  settings.auto_stop_seconds = seconds.get<int>();
  // Saved before it is applied: when saving fails, the timer keeps its old limit.
  if (auto saved = save_desktop_settings(deps_.settings_file, settings); !saved) return std::unexpected(saved.error());
  stop_timer_.set_limit(settings.auto_stop_seconds);
  return auto_stop_json();
}

core::CommandResult TrayController::autostart() const {
  auto enabled = starts_with_session();
  if (!enabled) return std::unexpected(enabled.error());
  return core::Json(*enabled);
}

core::CommandResult TrayController::set_autostart(bool enabled) {
  auto set = set_starts_with_session(enabled);
  if (!set) return std::unexpected(set.error());
  // Answers with the state the call reports, not with an echo of `enabled`.
  return core::Json(*set);
}

void TrayController::set_language(std::string_view locale) {
  // The tray switches first and a failed save is ignored, so the language holds for this run even
  // if it is not remembered. An unchanged locale writes nothing.
  tray_->set_language(tray_language_of(locale));
  DesktopSettings settings = load_desktop_settings(deps_.settings_file);
  if (settings.page_language == locale) return;
  settings.page_language = std::string(locale);
  static_cast<void>(save_desktop_settings(deps_.settings_file, settings));
}

void TrayController::close_requested() {
  // Looked up at each close, since a panel can come or go while the program runs.
  if (tray_host_present()) {
    deps_.window.hide();
    return;
  }
  // Hidden with no tray to bring it back, the program would go on sharing out of reach.
  if (tray_->state().sharing)
    confirm_quit(deps_.window.dialog_owner(), tray_->language(), [this] { quit(); });
  else
    quit();
}

}  // namespace tarvel::shell
