// tarvel-gui: the window program. Start-up runs in this order: the single-instance guard, an empty AppState,
// the start-up hook (tray and close handler), the command registry, the window with its page, the main loop.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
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
#include "shell/app_icon.hpp"
#include "shell/bridge.hpp"
#include "shell/embedded_files.hpp"
#include "shell/main_window.hpp"
#include "shell/page_slot.hpp"
#include "shell/page_view.hpp"
#include "shell/permissions.hpp"
#include "shell/quit.hpp"
#include "shell/services.hpp"
#include "shell/shell_host.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "shell/updater_backend.hpp"

namespace {

using namespace tarvel;

#ifdef TARVEL_AUTOMATION
// A WebDriver session starts this copy itself and must reach it, so no other copy may take the launch.
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", build::kProductName, message.c_str());
  return 1;
}

// A start in the tray makes no page until the window is first shown.
bool starts_hidden(int argc, char** argv) {
  return std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::string_view(arg) == "--hidden"; });
}

std::string working_dir() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

}  // namespace

int main(int argc, char** argv) {
  auto runtime = shell::runtime_folder(build::kAppIdentifier);
  if (!runtime) return fatal(runtime.error());

  // 1. The single-instance guard: a later launch hands over to the running copy and ends here.
  std::optional<shell::SingleInstance> guard;
  if (!kAutomation) {
    auto claim = shell::SingleInstance::acquire(*runtime, build::kAppIdentifier,
                                                std::vector<std::string>(argv, argv + argc), working_dir());
    if (!claim) return fatal(claim.error());
    if (!claim->has_value()) return 0;
    guard.emplace(std::move(**claim));
  }

  // 2. The shared state, empty.
  core::AppState state;
  g_set_prgname(build::kAppIdentifier);
  g_set_application_name(build::kProductName);
  if (!gtk_init_check(&argc, &argv)) return fatal("cannot open the display");
  shell::ShellHost host;

  // 3. The start-up hook, run once the main window exists: the tray, then the close handler.
  std::unique_ptr<shell::Tray> tray;
  auto startup_hook = [&](shell::MainWindow& window) -> std::expected<void, std::string> {
    if (auto written = shell::write_tray_icon(*runtime, build::kAppIdentifier); !written)
      return std::unexpected(written.error());
    auto made = shell::Tray::create(
        *runtime, build::kAppIdentifier,
        {[&host] { host.show_main_window(); },
         [&host, &state] { shell::quit_program(state, [&host](int code) { host.exit_now(code); }); }});
    if (!made) return std::unexpected(made.error());
    tray = std::move(*made);
    window.attach_close_handler();
    return {};
  };

  // 4. The command registry and its dispatcher (immediate commands here, asynchronous ones on the pool).
  const core::Locations locations;
  const core::CommandRegistry registry = core::make_command_registry();
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});

  // 5. The window and its page from the embedded configuration, then the main loop.
  auto icons = shell::load_app_icons();
  if (!icons) return fatal(icons.error());
  auto window = std::make_unique<shell::MainWindow>(*icons);
  for (GdkPixbuf* icon : *icons) g_object_unref(icon);
  shell::Updater updater(shell::updater_settings(), shell::core_updater_backend(), host, host);
  shell::ServiceContext services{window->gtk(), host, updater,
                                 [&guard] {
                                   if (guard) guard->release();
                                 },
                                 [&host] { host.replay_kept_log(); }};
  shell::Bridge bridge(
      dispatcher,
      [&services](const std::string& name, const core::Json& args, shell::Bridge::Reply reply) {
        shell::call_service(services, name, args, std::move(reply));
      },
      std::string(shell::kMainWindowLabel));
  host.attach(&bridge, window.get());
  auto view_settings = shell::default_page_view_settings();
  view_settings.automation = kAutomation;
  auto page = std::make_unique<shell::PageSlot>(window->gtk(), shell::page_files(), view_settings, bridge,
                                                shell::view_release_delay());

  if (auto hooked = startup_hook(*window); !hooked) return fatal(hooked.error());
  if (guard) guard->listen([&host] { host.show_main_window(); });
  if (starts_hidden(argc, argv))
    page->trim_later();
  else
    page->load();
  gtk_main();

  // Commands still running (a download, a start) are not waited for: the program ends now.
  if (guard) guard->release();
  tray.reset();
  page.reset();
  window.reset();
  std::fflush(nullptr);
  _exit(host.exit_code());
}
