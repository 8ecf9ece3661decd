// tarvel-gui.exe: the Windows program. Start-up runs in this order: the command line, the single-instance guard
// (a later launch hands over and ends), the message window, an empty AppState, the command registry, the tray,
// the page's host and window, the message loop. Quitting (the tray's Quit, or an update) leaves the loop; the
// engine is stopped on the way.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "core/app_state.hpp"
#include "core/command_dispatcher.hpp"
#include "core/commands.hpp"
#include "platform/console.hpp"
#include "platform/single_instance.hpp"
#include "platform/wide_text_windows.hpp"
#include "shell/desktop/desktop_font.hpp"
#include "shell/desktop/desktop_settings.hpp"
#include "shell/page/page_notices.hpp"
#include "shell/page/permissions.hpp"
#include "shell/page/service_registry.hpp"
#include "shell/page_host/page_host.hpp"
#include "shell/tray/tray_controller.hpp"
#include "shell/tray/tray_icon.hpp"
#include "shell/update/updater.hpp"
#include "shell/update/updater_backend.hpp"
#include "shell/window/browser_window.hpp"
#include "shell/window/command_line.hpp"
#include "shell/window/later_launch.hpp"
#include "shell/window/main_thread.hpp"
#include "shell/window/message_window.hpp"
#include "shell/window/shell_host.hpp"

namespace {

using namespace tarvel;

int fatal(const std::string& message) {
  MessageBoxW(nullptr, platform::to_utf16(message).c_str(), platform::to_utf16(build::kProductName).c_str(),
              MB_OK | MB_ICONERROR);
  return 1;
}

std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(platform::to_utf8(words[i]));
  LocalFree(words);
  return args;
}

std::string working_dir() {
  std::error_code error;
  return platform::to_utf8(std::filesystem::current_path(error).wstring());
}

// The page host on the port kept from last time (another when it is taken), with the page in the system's
// message font. Its calls reach the shell services past the same grant as the Linux window's.
std::expected<std::unique_ptr<shell::PageHost>, std::string> start_page_host(const core::Locations& locations,
                                                                             core::CommandDispatcher& dispatcher,
                                                                             shell::ServiceContext& services,
                                                                             shell::windows::BrowserWindow& window) {
  const auto local = locations.local_app_dir();
  if (!local) return std::unexpected(local.error());
  const auto settings_file = shell::desktop_settings_path(locations);
  auto settings = shell::load_desktop_settings(settings_file);
  shell::PageHostOptions options;
  options.dispatcher = &dispatcher;
  options.services = [&services](const std::string& name, const core::Json& args, shell::PageHostOptions::Reply reply) {
    shell::service_registry().call(services, name, args, std::move(reply));
  };
  options.service_gate = [](std::string_view name, const core::Json& args) {
    return shell::check_service_call(shell::kMainWindowLabel, name, args);
  };
  options.page = &shell::page_files();
  options.preferred_port = settings.page_port.value_or(0);
  options.launch_folder = *local / "page";
  options.post_to_main = [](std::function<void()> work) { shell::post_to_main(std::move(work)); };
  options.on_page_session = [&window](bool open) { window.page_session(open); };
  options.page_style = shell::desktop_font_style_sheet(shell::desktop_font_families());
  auto page = shell::PageHost::start(std::move(options));
  if (!page) return page;
  if (settings.page_port != (*page)->port()) {
    settings.page_port = (*page)->port();
    static_cast<void>(shell::save_desktop_settings(settings_file, settings));
  }
  return page;
}

int run(const std::vector<std::string>& args) {
  // 1. The command line; a GUI program has no console, so help and version come as a message.
  auto line = shell::parse_command_line(args, false);
  if (!line) return fatal(line.error() + "\n\n" + shell::parse_command_line({}, false)->usage);
  if (line->help || line->version) {
    const std::string text = line->version ? std::string(build::kProductName) + " " + build::kAppVersion : line->usage;
    MessageBoxW(nullptr, platform::to_utf16(text).c_str(), platform::to_utf16(build::kProductName).c_str(), MB_OK);
    return 0;
  }

  // 2. The single-instance guard: a later launch hands over to the running copy and ends here.
  auto runtime = platform::runtime_folder(build::kAppIdentifier);
  if (!runtime) return fatal(runtime.error());
  const std::string launch_dir = working_dir();
  auto claim = platform::SingleInstance::acquire(
      *runtime, build::kAppIdentifier, shell::handover_args(args.front(), *line, platform::to_utf16(launch_dir)),
      launch_dir);
  if (!claim) return fatal(claim.error());
  if (!claim->has_value()) return 0;
  std::optional<platform::SingleInstance> guard(std::move(**claim));

  // 3. The main thread's window, then the shared state, empty.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    return fatal("cannot start COM");
  if (!shell::windows::create_message_window()) return fatal("cannot create the message window");
  core::AppState state;
  shell::ShellHost host;
  if (line->hidden) host.start_hidden();

  // 4. The command registry and its dispatcher (immediate commands here, asynchronous ones on the pool).
  const core::Locations locations;
  const auto settings_file = shell::desktop_settings_path(locations);
  std::unique_ptr<shell::PageHost> page;
  shell::PageNotices page_notices(host, [&page] { return page && page->page_open(); });
  // Each window is a new page, which listens for launch news only once it asks for them.
  shell::windows::BrowserWindow window(
      [&page, &page_notices] {
        page_notices.view_made();
        return page->launch();
      },
      settings_file);
  shell::apply_launch_paths(locations, page_notices, line->paths, launch_dir);
  const core::CommandRegistry registry = core::make_command_registry();
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});

  // 5. The tray.
  auto tray = shell::TrayController::create({state, dispatcher, locations, host, window, settings_file}, *runtime);
  if (!tray) return fatal(tray.error());
  (*tray)->send_page_news_to(page_notices);
  host.observe_events([controller = tray->get()](std::string_view event, const core::Json& payload) {
    controller->observe(event, payload);
  });

  // 6. The page's host on loopback, with the shell services the Linux window offers.
  shell::Updater updater(shell::updater_settings(), shell::core_updater_backend(), host, host);
  shell::ServiceContext services{nullptr,
                                 host,
                                 updater,
                                 [&guard] { guard->release(); },
                                 [&host] { host.replay_kept_log(); },
                                 [&page_notices] { return page_notices.take(); },
                                 [&tray] { return tray->get(); }};
  auto hosted = start_page_host(locations, dispatcher, services, window);
  if (!hosted) return fatal(hosted.error());
  page = std::move(*hosted);
  host.attach(page.get(), &window);

  guard->listen([&](const std::optional<platform::SingleInstance::Launch>& launch) {
    shell::post_to_main([&, launch] { shell::on_later_launch(launch, locations, host, page_notices); });
  });
  if (!line->hidden) window.show_main_window();
  shell::windows::run_message_loop();

  // Commands still running (a download, a start) are not waited for: the program ends now, its objects left as
  // they are for the threads still using them. The page hears that the program has gone, its window is asked to
  // close, and the icon leaves the notification area.
  guard->release();
  page->stop();
  window.close();
  shell::windows::remove_tray_icon();
  platform::end_process_now(host.exit_code());
}

}  // namespace

int wmain() { return run(arguments()); }
