// Downloads a signed update installer, proves it was signed with the update key compiled into the program,
// then starts it silently on the program's own folder and asks the program to end.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_registry.hpp"
#include "core/download_client.hpp"
#include "core/json.hpp"
#include "core/minisign.hpp"

namespace tarvel::core {

// "SIGNATURE_MISSING", "PUBKEY_NOT_FOUND:…", "PUBKEY_PARSE_FAILED:…", "SIGNATURE_PARSE_FAILED:…" or
// "SIGNATURE_INVALID", in that order of checking. `signature` is the Base64 of a minisign signature file.
std::expected<void, std::string> check_update_signature(const Json& updater_settings, std::string_view signature,
                                                        const MinisignHash& installer_hash);
// The same over the installer's bytes.
std::expected<void, std::string> check_update_signature(const Json& updater_settings, std::string_view signature,
                                                        std::string_view installer);

// Everything after the last "." of the URL's last "/"-separated segment, or "exe" when it has no ".".
std::string installer_extension(std::string_view url);

// An installer received in full into its private temporary file, with the hash its signature covers.
struct SavedInstaller {
  std::filesystem::path path;
  MinisignHash hash;
};

// The system's temporary folder, where installers are saved; the error is "TEMP_FILE_FAILED:…".
std::expected<std::filesystem::path, std::string> installer_temp_dir();

// Streams the body into a new file "tarvel-update-" + 6 random letters and digits + "." + the URL's extension
// in `temp_dir`, hashing each block as it is written, so memory stays small whatever the size. The file is
// created exclusively and is not runnable. `on_block` learns the size of every block written. Errors:
// "TEMP_FILE_FAILED:…", the system's text of a failed write, "DOWNLOAD_CHUNK_FAILED:…"; nothing is left then.
std::expected<SavedInstaller, std::string> save_installer(HttpResponse& response, std::string_view url,
                                                          const std::filesystem::path& temp_dir,
                                                          const std::function<void(std::size_t)>& on_block);

// Makes the saved installer runnable and starts it in a session of its own, not waited for. On failure
// ("INSTALLER_LAUNCH_FAILED:…") the file is removed.
std::expected<void, std::string> start_saved_installer(const std::filesystem::path& installer,
                                                       const std::vector<std::string>& args);

// The whole command. The installer is streamed to an exclusive file in `temp_dir` while it is hashed,
// then checked. Answers nothing on success, once the installer runs and the exit was requested;
// otherwise one error text, with nothing left in `temp_dir` and nothing started.
std::expected<void, std::string> download_and_install_update(CommandContext& ctx, const std::string& url,
                                                             const std::string& signature, const Json& updater_settings,
                                                             const std::filesystem::path& temp_dir);

}  // namespace tarvel::core
