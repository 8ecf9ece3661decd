/*
 * Provides the updater's settings and backend functions on top of the core's download client and
 * GLib's random numbers. The installer is downloaded whole into memory, its signature is checked
 * on those bytes, and start_installer then writes the same bytes to a temporary file and launches
 * it. Failures travel back as texts in std::expected.
 */
#include "shell/updater_backend.hpp"

#include <glib.h>

#include <filesystem>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "core/download_client.hpp"
#include "core/http_status.hpp"
#include "core/update_install.hpp"
#include "core/update_manifest.hpp"
#include "core/updater_settings.hpp"
#include "platform/detached_launch.hpp"
#include "platform/files.hpp"

namespace tarvel::shell {
namespace {
namespace fs = std::filesystem;

using Failure = std::unexpected<std::string>;

// The shell's updater asks the endpoint directly; the mirror road is the page's second try, through the core.
std::expected<core::HttpResponse, std::string> get_directly(const std::string& url) {
  auto client = core::build_download_client();
  if (!client) return Failure(client.error());
  auto response = client->get(url);
  if (!response) return Failure(response.error());
  // An HTTP error page also arrives as a response, so the status is checked here, before its body
  // could be taken for a manifest or an installer.
  if (!core::is_success_status(response->status()))
    return Failure(fmt::format("{} answered HTTP {}", url, core::status_line(response->status())));
  return response;
}

std::expected<std::string, std::string> fetch_text(const std::string& url) {
  auto response = get_directly(url);
  if (!response) return Failure(response.error());
  // The size limit keeps an oversized answer from being read whole into memory.
  return response->read_all(core::kMaxManifestBytes);
}

std::expected<std::string, std::string> download(const std::string& url,
                                                 const std::function<void(std::optional<std::uint64_t>)>& on_start,
                                                 const std::function<void(std::size_t)>& on_chunk) {
  auto response = get_directly(url);
  if (!response) return Failure(response.error());
  // Comes before the body is read, so the page learns the total, when the server gives one, ahead
  // of the first chunk.
  on_start(response->content_length());
  std::string bytes;
  auto read = response->read_body([&](std::string_view chunk) -> std::expected<void, std::string> {
    bytes.append(chunk);
    // Reports the size of this chunk, not the running total; the receiver has to add the sizes up.
    on_chunk(chunk.size());
    return {};
  });
  if (!read) return Failure(read.error());
  return bytes;
}

std::expected<void, std::string> verify(const std::string& bytes, const std::string& signature) {
  return core::check_update_signature(core::embedded_plugin_settings(), signature, bytes);
}

std::string random_part() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string part;
  // The upper bound of g_random_int_range is exclusive, so the 62 characters are reached by
  // indexes 0 to 61.
  for (int i = 0; i < 6; ++i) part += kAlphabet[static_cast<std::size_t>(g_random_int_range(0, kAlphabet.size()))];
  return part;
}

// Saved only after the signature held, created exclusively, made executable, started in a session of its own.
std::expected<void, std::string> start_installer(const std::string& bytes, const std::string& url,
                                                 const std::vector<std::string>& args) {
  // The name combines the random part with an extension taken from the download URL, in the form
  // "tarvel-update-Ab3xY9." plus that extension.
  const fs::path path =
      fs::temp_directory_path() / fmt::format("tarvel-update-{}.{}", random_part(), core::installer_extension(url));
  // Exclusive creation fails if the name already exists instead of writing into someone else's
  // file. That failure returns at once, before the cleanup below, so the existing file is not
  // deleted.
  auto file = platform::OutputFile::open(path, platform::OutputFile::Create::exclusive);
  if (!file) return Failure(file.error());
  auto done = file->write(bytes);
  // Each step runs only if the one before it succeeded, and done keeps the first error. The file
  // must be closed before the launch: Linux refuses to execute a file that is still open for
  // writing, and closing can also report a late write error.
  if (done) done = file->close();
  if (done) done = platform::make_executable(path);
  if (done) done = platform::launch_detached(path, args);
  // Any failure after creation removes the file, so no partial or unstarted installer stays
  // behind. After a successful launch it is left in place for the running installer.
  if (!done) platform::remove_file(path);
  return done;
}

}  // namespace

Updater::Settings updater_settings() {
  const auto config = core::get_updater_config(core::embedded_plugin_settings());
  // Takes the first endpoint only; an unreadable configuration is treated like an empty list.
  std::string endpoint = config && !config->endpoints.empty() ? config->endpoints.front() : std::string();
  return {std::move(endpoint), build::kAppVersion, kUpdatePlatformKey};
}

Updater::Backend core_updater_backend() { return {fetch_text, download, verify, start_installer}; }

}  // namespace tarvel::shell
