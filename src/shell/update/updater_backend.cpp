/*
 * Supplies the updater with its settings and with the functions that reach the network, check the
 * signature and launch the installer. Manifest and installer requests both pass through
 * get_directly, which turns transport errors and non-success statuses into failure texts. Each
 * request holds a Ticket while its body is read, so that a cancel can reach it for that whole
 * time. The installer is saved to disk while it is hashed, and the later check works from that
 * hash.
 */
#include "shell/update/updater_backend.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "core/download_cancels.hpp"
#include "core/download_client.hpp"
#include "core/http_status.hpp"
#include "core/update_install.hpp"
#include "core/update_manifest.hpp"
#include "core/updater_settings.hpp"
#include "platform/files.hpp"
#include "platform/installation.hpp"

namespace tarvel::shell {
namespace {
namespace fs = std::filesystem;

using Failure = std::unexpected<std::string>;

// The shell's updater asks the endpoint directly; the mirror road is the page's second try, through the core.
std::expected<core::HttpResponse, std::string> get_directly(const std::string& url, core::CancelFlag cancel) {
  // Each request builds its own client, because the cancel flag is part of the client's limits.
  auto client = core::build_download_client(core::default_client_limits(std::move(cancel)));
  if (!client) return Failure(client.error());
  auto response = client->get(url);
  if (!response) return Failure(response.error());
  if (!core::is_success_status(response->status()))
    return Failure(fmt::format("{} answered HTTP {}", url, core::status_line(response->status())));
  return response;
}

// A flag the page's Cancel reaches, when the program keeps the running downloads.
struct Ticket {
  // Empty when there is no DownloadCancels; flag() then returns null and the request runs without
  // a cancel flag.
  std::optional<core::DownloadTicket> held;
  Ticket(core::DownloadCancels* cancels, core::DownloadKind kind) {
    if (cancels != nullptr) held.emplace(*cancels, kind);
  }
  [[nodiscard]] core::CancelFlag flag() const { return held ? held->flag() : nullptr; }
};

std::expected<std::string, std::string> fetch_text(core::DownloadCancels* cancels, const std::string& url) {
  // A named local, so the ticket is held until read_all has returned. A temporary passed straight
  // to get_directly would end before the body is read.
  const Ticket ticket(cancels, core::DownloadKind::manifest);
  auto response = get_directly(url, ticket.flag());
  if (!response) return Failure(response.error());
  return response->read_all(core::kMaxManifestBytes);
}

std::expected<core::SavedInstaller, std::string> download(
    core::DownloadCancels* cancels, const std::string& url,
    const std::function<void(std::optional<std::uint64_t>)>& on_start,
    const std::function<void(std::size_t)>& on_chunk) {
  // Settled before the request, so a missing temporary directory fails without any network traffic
  // and before on_start is called.
  const auto temp_dir = core::installer_temp_dir();
  if (!temp_dir) return Failure(temp_dir.error());
  const Ticket ticket(cancels, core::DownloadKind::installer);
  auto response = get_directly(url, ticket.flag());
  if (!response) return Failure(response.error());
  // Called only after a success status, so an HTTP error never reports a started download. The
  // length is optional, and the callback has to cope without one.
  on_start(response->content_length());
  return core::save_installer(*response, url, *temp_dir, on_chunk);
}

std::expected<void, std::string> verify(const core::MinisignHash& hash, const std::string& signature) {
  return core::check_update_signature(core::embedded_updater_settings(), signature, hash);
}

}  // namespace

Updater::Settings updater_settings() {
  const auto config = core::get_updater_config(core::embedded_updater_settings());
  // Only the first configured endpoint is used. An unreadable configuration and an empty list both
  // give an empty endpoint here instead of an error.
  std::string endpoint = config && !config->endpoints.empty() ? config->endpoints.front() : std::string();
  return {std::move(endpoint), build::kAppVersion, platform::kUpdatePlatformKey};
}

Updater::Backend core_updater_backend(core::DownloadCancels* cancels) {
  // The entries follow the field order of Backend: fetch_text, download, verify, start_installer,
  // discard. The lambdas keep the raw cancels pointer, so a DownloadCancels passed in must outlive
  // the backend and its running requests.
  return {[cancels](const std::string& url) { return fetch_text(cancels, url); },
          [cancels](const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_start,
                    const std::function<void(std::size_t)>& on_chunk) {
            return download(cancels, url, on_start, on_chunk);
          },
          verify, core::start_saved_installer, [](const fs::path& installer) { platform::remove_file(installer); }};
}

}  // namespace tarvel::shell
