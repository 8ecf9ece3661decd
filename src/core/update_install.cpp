/*
 * Takes an update from a URL to a running installer. The download goes through the
 * direct-then-mirror request and is written to a new temporary file block by block, with the hash
 * taken on the way; that hash, not a second reading of the file, is then checked against the
 * signature and the configured key. The order matters: the file is made runnable and started after
 * the check has passed, and the program's exit is requested last. The step that fails once the
 * file exists removes it, and errors travel up as text.
 */
#include "core/update_install.hpp"

#include <array>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "core/download_cancels.hpp"
#include "core/download_client.hpp"
#include "core/http_status.hpp"
#include "core/minisign.hpp"
#include "core/mirror_prefix.hpp"
#include "core/updater_settings.hpp"
#include "platform/detached_launch.hpp"
#include "platform/files.hpp"
#include "platform/installation.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"

namespace tarvel::core {
namespace fs = std::filesystem;

namespace {

using Failure = std::unexpected<std::string>;

// Six letters and digits, each equally likely: bytes past the last whole multiple of the alphabet are drawn again.
std::expected<std::string, std::string> random_name_part() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 6;
  // 256 / 62 is 4, so 248 byte values are usable, four for each character. Without the cut, bytes
  // 248 to 255 would give A to H a fifth chance.
  constexpr unsigned kUsable = 256 / kAlphabet.size() * kAlphabet.size();
  std::string part;
  while (part.size() < kLength) {
    std::array<unsigned char, 16> bytes{};
    if (auto filled = platform::fill_random(bytes); !filled) return Failure(filled.error());
    for (const unsigned char byte : bytes) {
      if (byte < kUsable && part.size() < kLength) part += kAlphabet[byte % kAlphabet.size()];
    }
  }
  return part;
}

std::expected<SavedInstaller, std::string> download_installer(CommandContext& ctx, const std::string& url,
                                                              const Json& updater_settings, const fs::path& temp_dir) {
  // Lives through the whole transfer, since save_installer runs inside the return statement; it is
  // gone before the signature is checked.
  const DownloadTicket ticket(ctx.state.downloads, DownloadKind::installer);
  auto client = build_download_client(default_client_limits(ticket.flag()));
  if (!client) return Failure(client.error());
  const auto mirrored = mirrored_url(resolve_mirror_prefix(ctx.locations, updater_settings), url);
  auto response = fetch_with_mirror_fallback(*client, url, mirrored);
  if (!response) return Failure(response.error());
  if (!is_success_status(response->status()))
    return Failure(
        failure_of(*response, coded_error(error_code::kDownloadFailed, "HTTP " + status_line(response->status()))));
  // A response without a length shows up as a total of 0 in the progress events.
  const std::uint64_t total = response->content_length().value_or(0);
  std::uint64_t downloaded = 0;
  // The original URL decides the file's extension even when the mirror answered. Blocks of 1000
  // and 500 bytes emit `downloaded` 1000, then 1500.
  return save_installer(*response, url, temp_dir, [&](std::size_t block) {
    downloaded += block;
    ctx.emitter.emit(event::kUpdateDownloadProgress, Json{{"downloaded", downloaded}, {"total", total}});
  });
}

std::vector<std::string> installer_arguments(const Locations& locations) {
  const auto folder = locations.install_dir();
  return platform::silent_installer_arguments(folder ? std::optional(*folder) : std::nullopt);
}

}  // namespace

std::expected<void, std::string> check_update_signature(const Json& updater_settings, std::string_view signature,
                                                        const MinisignHash& installer_hash) {
  // Tested before the key is looked up, so an empty signature gives this error even in a build
  // without a key.
  if (signature.empty()) return Failure(std::string(error_code::kSignatureMissing));
  const auto pubkey = updater_pubkey(updater_settings);
  if (!pubkey) return Failure(coded_error(error_code::kPubkeyNotFound, pubkey.error()));
  // The key text is Base64 around a minisign key file, so it is unpacked in two steps that share
  // one error code; the signature below goes the same way.
  auto key_file = decode_base64(*pubkey);
  if (!key_file) return Failure(coded_error(error_code::kPubkeyParseFailed, key_file.error()));
  const auto key = read_minisign_public_key(*key_file);
  if (!key) return Failure(coded_error(error_code::kPubkeyParseFailed, key.error()));
  auto signature_file = decode_base64(signature);
  if (!signature_file) return Failure(coded_error(error_code::kSignatureParseFailed, signature_file.error()));
  const auto parsed = read_minisign_signature(*signature_file);
  if (!parsed) return Failure(coded_error(error_code::kSignatureParseFailed, parsed.error()));
  if (!minisign_verify(*key, *parsed, installer_hash)) return Failure(std::string(error_code::kSignatureInvalid));
  return {};
}

std::expected<void, std::string> check_update_signature(const Json& updater_settings, std::string_view signature,
                                                        std::string_view installer) {
  MinisignHasher hasher;
  hasher.update(installer);
  return check_update_signature(updater_settings, signature, hasher.finish());
}

std::expected<fs::path, std::string> installer_temp_dir() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  if (error) return Failure(coded_error(error_code::kTempFileFailed, platform::os_error_text(error.value())));
  return folder;
}

std::expected<SavedInstaller, std::string> save_installer(HttpResponse& response, std::string_view url,
                                                          const fs::path& temp_dir,
                                                          const std::function<void(std::size_t)>& on_block) {
  const auto name_part = random_name_part();
  if (!name_part) return Failure(coded_error(error_code::kTempFileFailed, name_part.error()));
  const fs::path path = temp_dir / fmt::format("tarvel-update-{}.{}", *name_part, installer_extension(url));
  // An existing file of that name makes this fail instead of being overwritten, and the early
  // return leaves that file alone.
  auto file = platform::OutputFile::open(path, platform::OutputFile::Create::exclusive);
  if (!file) return Failure(coded_error(error_code::kTempFileFailed, file.error()));
  MinisignHasher hasher;
  // Kept apart from the read result so that a full disk is reported with the write's own text, not
  // as a failed download.
  std::optional<std::string> write_error;
  auto read = response.read_body([&](std::string_view block) -> std::expected<void, std::string> {
    if (auto written = file->write(block); !written) {
      write_error = written.error();
      return written;
    }
    // Comes after the write, so the hash and the progress count leave out a block that could not
    // be written.
    hasher.update(block);
    on_block(block.size());
    return {};
  });
  if (read && !write_error) {
    // Closing can still report a write that failed late, so it counts as a write error and the
    // file is removed.
    if (auto closed = file->close(); !closed) write_error = closed.error();
  }
  if (!read || write_error) {
    platform::remove_file(path);
    if (write_error) return Failure(*write_error);
    // A cancel keeps its exact text, with no code in front, so it can be told from a broken
    // transfer.
    if (read.error() == kDownloadCancelledMessage) return Failure(read.error());
    return Failure(coded_error(error_code::kDownloadChunkFailed, read.error()));
  }
  return SavedInstaller{path, hasher.finish()};
}

std::expected<void, std::string> start_saved_installer(const fs::path& installer,
                                                       const std::vector<std::string>& args) {
  // The saved file is not runnable until this call, so the signature must have been checked before
  // coming here.
  auto started = platform::make_executable(installer);
  if (started) started = platform::launch_detached(installer, args);
  if (!started) {
    platform::remove_file(installer);
    return Failure(coded_error(error_code::kInstallerLaunchFailed, started.error()));
  }
  return {};
}

std::string installer_extension(std::string_view url) {
  // Searching the last segment alone keeps a dot in a folder name from counting: "v1.2/setup"
  // gives "exe", while "v1.2/setup.tar.gz" gives "gz".
  const std::string_view segment = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
  const auto dot = segment.rfind('.');
  if (dot == std::string_view::npos) return "exe";
  return std::string(segment.substr(dot + 1));
}

std::expected<void, std::string> download_and_install_update(CommandContext& ctx, const std::string& url,
                                                             const std::string& signature, const Json& updater_settings,
                                                             const fs::path& temp_dir) {
  const auto saved = download_installer(ctx, url, updater_settings, temp_dir);
  if (!saved) return Failure(saved.error());
  if (auto checked = check_update_signature(updater_settings, signature, saved->hash); !checked) {
    platform::remove_file(saved->path);
    return checked;
  }
  // A failed start has already removed the file, so there is nothing to clean up here.
  if (auto started = start_saved_installer(saved->path, installer_arguments(ctx.locations)); !started) return started;
  // The installer keeps its file: it may still be reading it (a script is read after it starts).
  ctx.host.request_exit(0);
  return {};
}

}  // namespace tarvel::core
