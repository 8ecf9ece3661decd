#include "core/config_store.hpp"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/commands.hpp"
#include "core/text_decoding.hpp"
#include "error_texts.hpp"
#include "platform/file_io.hpp"
#include "platform/path_text.hpp"
#include "platform/paths.hpp"
#include "platform/secret_store.hpp"

namespace tarvel::core {
namespace fs = std::filesystem;
namespace {

std::string unreadable_password_text(std::string_view reason) { return errors::password_unreadable(reason); }

std::expected<std::string, std::string> read_config_text(const fs::path& path) {
  auto text = platform::read_file_head(path, kMaxConfigFileBytes + 1);
  if (!text) return std::unexpected(text.error());
  if (text->size() > kMaxConfigFileBytes)
    return std::unexpected(errors::config_too_large(kMaxConfigFileBytes, platform::utf8_of(path)));
  if (!is_valid_utf8(*text))
    return std::unexpected(errors::config_not_utf8(platform::utf8_of(path), platform::os_error_text(EILSEQ)));
  return text;
}

std::expected<void, std::string> open_password(ServerConfig& config, const Locations& locations) {
  if (!config.auth_password || !platform::is_sealed_secret(*config.auth_password)) return {};
  const auto key_dir = locations.local_app_dir();
  if (!key_dir) return std::unexpected(unreadable_password_text(key_dir.error()));
  auto plain = platform::open_secret(*config.auth_password, *key_dir);
  if (!plain) return std::unexpected(unreadable_password_text(plain.error().detail));
  config.auth_password = std::move(*plain);
  return {};
}

std::expected<void, std::string> seal_password(ServerConfig& config, const Locations& locations) {
  if (!config.auth_password || config.auth_password->empty()) return {};
  const auto key_dir = locations.local_app_dir();
  if (!key_dir) return std::unexpected(errors::key_folder_missing(key_dir.error()));
  auto sealed = platform::seal_secret(*config.auth_password, *key_dir);
  if (!sealed) return std::unexpected(sealed.error());
  config.auth_password = std::move(*sealed);
  return {};
}

// Two-space indentation, field order, no final line feed; non-ASCII as it is, control characters escaped.
std::expected<std::string, std::string> config_file_text(const ServerConfig& stored) {
  try {
    return server_config_to_json(stored).dump(2);
  } catch (const Json::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  }
}

std::expected<void, std::string> create_parent_folder(const fs::path& file) {
  if (!file.has_parent_path()) return {};
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return std::unexpected(platform::os_error_text(error.value()));
  return {};
}

// A file where the options folder (or one above it) should be makes every step fail with an obscure OS
// text; this names it.
std::expected<void, std::string> check_config_folder(const fs::path& file) {
  std::error_code error;
  for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    const auto status = fs::status(folder, error);
    if (fs::exists(status)) {
      if (fs::is_directory(status)) return {};
      return std::unexpected(errors::config_folder_is_file(platform::utf8_of(folder)));
    }
    if (folder == folder.parent_path()) break;
  }
  return {};
}

// Why the stored file does not load, or nothing when it loads or is not there. Asked before the save seals its
// password, which may make the key the old file lacked.
std::optional<std::string> load_problem(const Locations& locations, const fs::path& path) {
  std::error_code error;
  // A folder in the file's place is not a file to keep; the write then fails with its own text.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const auto loaded = load_stored_config(locations);
  if (loaded) return std::nullopt;
  return loaded.error();
}

// Renames a stored file that does not load out of the way of the save, so its bytes survive.
std::expected<KeptBrokenFile, std::string> keep_broken_file(const fs::path& path, std::string reason) {
  fs::path copy = path;
  copy += ".broken";
  std::error_code error;
  fs::rename(path, copy, error);
  if (error)
    return std::unexpected(errors::broken_not_kept(platform::utf8_of(path), platform::os_error_text(error.value())));
  return KeptBrokenFile{std::move(copy), std::move(reason)};
}

}  // namespace

std::expected<ServerConfig, std::string> load_stored_config(const Locations& locations) {
  const fs::path path = locations.config_file_path();
  if (auto folder = check_config_folder(path); !folder) return std::unexpected(folder.error());
  std::error_code ignored;
  if (!fs::exists(path, ignored)) return default_server_config();
  const auto text = read_config_text(path);
  if (!text) return std::unexpected(text.error());
  auto config = server_config_from_text(*text);
  if (!config) return std::unexpected(config.error());
  if (auto opened = open_password(*config, locations); !opened) return std::unexpected(opened.error());
  return config;
}

std::expected<std::optional<KeptBrokenFile>, std::string> store_config(const Locations& locations,
                                                                       const ServerConfig& config) {
  const fs::path path = locations.config_file_path();
  if (auto folder = check_config_folder(path); !folder) return std::unexpected(folder.error());
  if (auto created = create_parent_folder(path); !created) return std::unexpected(created.error());
  const auto problem = load_problem(locations, path);
  ServerConfig stored = config;
  if (auto sealed = seal_password(stored, locations); !sealed) return std::unexpected(sealed.error());
  const auto text = config_file_text(stored);
  if (!text) return std::unexpected(text.error());
  // Keeps load able to read back whatever save wrote.
  if (text->size() > kMaxConfigFileBytes) return std::unexpected(errors::config_too_large_to_save(kMaxConfigFileBytes));
  std::optional<KeptBrokenFile> kept;
  if (problem) {
    auto moved = keep_broken_file(path, *problem);
    if (!moved) return std::unexpected(moved.error());
    kept = std::move(*moved);
  }
  if (auto written = platform::replace_file_atomically(path, *text); !written) return std::unexpected(written.error());
  return kept;
}

}  // namespace tarvel::core
