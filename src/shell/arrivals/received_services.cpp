// The page's openers for received files: the file resolved inside the running share, then opened with the
// desktop's handler for its kind (when it would not run) or shown in its folder.
#include "core/app_state.hpp"
#include "platform/path_text.hpp"
#include "shell/arrivals/received_files.hpp"
#include "shell/desktop/folder_opener.hpp"
#include "shell/desktop/url_opener.hpp"
#include "shell/page/service_registry.hpp"
#include "shell/tray/tray_controller.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

// Runs `act` with the received file `relative` resolved inside the running share.
template <typename F>
void with_received(ServiceContext& context, const ServiceReply& reply, const std::string& relative, F act) {
  TrayController* tray = context.desktop ? context.desktop() : nullptr;
  if (tray == nullptr) return reply(std::unexpected(std::string("the tray is not ready yet")));
  auto file = tray->state().share_arrivals.received_file(relative);
  if (!file) return reply(std::unexpected(file.error()));
  act(*file, [reply](std::expected<void, std::string> done) {
    reply(done ? core::CommandResult(Json(nullptr)) : std::unexpected(done.error()));
  });
}

}  // namespace

void register_received_services(ServiceRegistry& registry) {
  registry.add<std::string>("shell:open_received", Grant::page, {"path"},
                            [](ServiceContext& context, const ServiceReply& reply, const std::string& path) {
                              with_received(context, reply, path, [](const std::filesystem::path& file, auto done) {
                                auto uri = received_file_uri(file);
                                if (!uri) return done(std::unexpected(uri.error()));
                                launch_default_handler(*uri, std::move(done));
                              });
                            });
  registry.add<std::string>("shell:show_received", Grant::page, {"path"},
                            [](ServiceContext& context, const ServiceReply& reply, const std::string& path) {
                              with_received(context, reply, path, [](const std::filesystem::path& file, auto done) {
                                open_folder(platform::utf8_of(file.parent_path()), std::move(done));
                              });
                            });
}

}  // namespace tarvel::shell
