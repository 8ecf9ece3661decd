// The window program, loaded by the front end (main.cpp) once this copy is the one that runs. Start-up runs in
// this order: an empty AppState, the command registry, the start-up hook (tray and close handler), the window
// with its page, the main loop.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "core/app_state.hpp"
#include "core/command_dispatcher.hpp"
#include "core/commands.hpp"
#include "platform/console.hpp"
#include "platform/page_engine_env_linux.hpp"
#include "platform/single_instance.hpp"
#include "shell/desktop/desktop_settings.hpp"
#include "shell/desktop/folder_drop.hpp"
#include "shell/desktop/handed_folder.hpp"
#include "shell/page/bridge.hpp"
#include "shell/page/embedded_files.hpp"
#include "shell/page/page_notices.hpp"
#include "shell/page/page_slot.hpp"
#include "shell/page/page_view.hpp"
#include "shell/page/permissions.hpp"
#include "shell/page/service_registry.hpp"
#include "shell/page/shell_events.hpp"
#include "shell/page/web_process_wait.hpp"
#include "shell/tray/app_icon.hpp"
#include "shell/tray/quit.hpp"
#include "shell/tray/tray.hpp"
#include "shell/tray/tray_controller.hpp"
#include "shell/update/updater_backend.hpp"
#include "shell/window/later_launch.hpp"
#include "shell/window/main_window.hpp"
#include "shell/window/shell_host.hpp"
#include "shell/window/window_start.hpp"

namespace {

using namespace tarvel;

// Long enough for the helpers to write a page's storage, short enough that quitting still feels instant.
constexpr std::chrono::milliseconds kWebHelpersBound{1500};
constexpr std::chrono::milliseconds kTrayGrace{1500};

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", build::kProductName, message.c_str());
  return 1;
}

// The window opens next time where it was last shown.
void remember_geometry(const std::filesystem::path& settings_file, const shell::MainWindow& window) {
  const auto geometry = window.geometry();
  if (!geometry) return;
  auto settings = shell::load_desktop_settings(settings_file);
  settings.window = geometry;
  static_cast<void>(shell::save_desktop_settings(settings_file, settings));
}

}  // namespace

extern "C" int tarvel_run_window_program(shell::WindowStart& start) {
  platform::set_page_engine_environment();  // first: no thread runs yet, and each web process reads it
  shell::DisplayWithoutGl display;          // before the toolkit starts: it reads its GL setting then

  // 1. The shared state, empty.
  core::AppState state;
  g_set_prgname(build::kAppIdentifier);
  g_set_application_name(build::kProductName);
  if (!display.open(&start.argc, &start.argv)) return fatal("cannot open the display");
  shell::ShellHost host;
  if (start.line.hidden) host.start_hidden();

  // 2. The command registry and its dispatcher (immediate commands here, asynchronous ones on the pool).
  const core::Locations locations;
  std::unique_ptr<shell::PageSlot> page;
  shell::PageNotices page_notices(host, [&page] { return page && page->loaded(); });
  shell::apply_launch_paths(locations, page_notices, start.line.paths, start.launch_dir);
  const core::CommandRegistry registry = core::make_command_registry();
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});

  // 3. The start-up hook, run once the main window exists: the tray, then the close handler.
  std::unique_ptr<shell::TrayController> tray;
  auto startup_hook = [&](shell::MainWindow& window) -> std::expected<void, std::string> {
    auto made = shell::TrayController::create(
        {state, dispatcher, locations, host, window, shell::desktop_settings_path(locations)}, start.runtime);
    if (!made) return std::unexpected(made.error());
    tray = std::move(*made);
    tray->send_page_news_to(page_notices);
    host.observe_events([controller = tray.get()](std::string_view event, const core::Json& payload) {
      controller->observe(event, payload);
    });
    window.attach_close_handler([controller = tray.get()] { controller->close_requested(); });
    window.attach_shortcuts([controller = tray.get()] { controller->quit_requested(); });
    return {};
  };

  // 4. The window and its page from the embedded configuration, then the main loop.
  auto icons = shell::load_app_icons();
  if (!icons) return fatal(icons.error());
  auto window = std::make_unique<shell::MainWindow>(*icons);
  for (GdkPixbuf* icon : *icons) g_object_unref(icon);
  const auto settings_file = shell::desktop_settings_path(locations);
  if (const auto remembered = shell::load_desktop_settings(settings_file).window) window->restore_geometry(*remembered);
  shell::Updater updater(shell::updater_settings(), shell::core_updater_backend(&state.downloads), host, host);
  shell::ServiceContext services{window->gtk(),
                                 host,
                                 updater,
                                 [&guard = start.guard] {
                                   if (guard) guard->release();
                                 },
                                 [&host] { host.replay_kept_log(); },
                                 [&page_notices] { return page_notices.take(); },
                                 [&tray] { return tray.get(); }};
  shell::Bridge bridge(
      dispatcher,
      [&services](const std::string& name, const core::Json& args, shell::Bridge::Reply reply) {
        shell::service_registry().call(services, name, args, std::move(reply));
      },
      std::string(shell::kMainWindowLabel));
  host.attach(&bridge, window.get());
  auto view_settings = shell::default_page_view_settings();
  view_settings.automation = shell::kAutomation;
  page = std::make_unique<shell::PageSlot>(window->gtk(), shell::page_files(), view_settings, bridge,
                                           shell::view_release_delay());
  page->on_each_view([&](GtkWidget* view) {
    page_notices.view_made();
    shell::accept_dropped_files(view, [&](const std::vector<std::string>& uris) {
      shell::apply_handed_folder(locations, page_notices, shell::folder_from_uris(uris));
    });
  });

  if (auto hooked = startup_hook(*window); !hooked) return fatal(hooked.error());
  if (start.guard)
    start.guard->listen([&](const std::optional<platform::SingleInstance::Launch>& launch) {
      shell::on_later_launch(launch, locations, host, page_notices);
    });
  if (start.line.hidden) {
    page->trim_later();
    // Hidden on a desktop that shows no tray, the program would be out of reach: the window comes up instead,
    // once the panel has had a moment to appear (an autostarted program may come first), and the page says why.
    shell::when_no_tray_host(kTrayGrace, [&] {
      page_notices.emit(shell::event::kTrayMissing, nullptr);
      host.present_window();
    });
  } else {
    page->load();
  }
  gtk_main();

  // Commands still running (a download, a start) are not waited for: the program ends now.
  if (start.guard) start.guard->release();
  remember_geometry(settings_file, *window);
  tray.reset();
  page.reset();
  window.reset();
  // What the page just stored is written by WebKit's helpers, which die with this process.
  shell::wait_for_web_helpers(kWebHelpersBound);
  std::fflush(nullptr);
  platform::end_process_now(host.exit_code());
}
