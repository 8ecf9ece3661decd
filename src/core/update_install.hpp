// Downloads a signed update installer, proves it was signed with the update key compiled into the program,
// then starts it silently on the program's own folder and asks the program to end.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/command_registry.hpp"
#include "core/json.hpp"
#include "core/minisign.hpp"

namespace tarvel::core {

// "SIGNATURE_MISSING", "PUBKEY_NOT_FOUND:…", "PUBKEY_PARSE_FAILED:…", "SIGNATURE_PARSE_FAILED:…" or
// "SIGNATURE_INVALID", in that order of checking. `signature` is the Base64 of a minisign signature file.
std::expected<void, std::string> check_update_signature(const Json& plugin_settings, std::string_view signature,
                                                        const MinisignHash& installer_hash);
// The same over the installer's bytes.
std::expected<void, std::string> check_update_signature(const Json& plugin_settings, std::string_view signature,
                                                        std::string_view installer);

// Everything after the last "." of the URL's last "/"-separated segment, or "exe" when it has no ".".
std::string installer_extension(std::string_view url);

// The whole command. The installer is streamed to an exclusive file in `temp_dir` while it is hashed,
// then checked. Answers nothing on success, once the installer runs and the exit was requested;
// otherwise one error text, with nothing left in `temp_dir` and nothing started.
std::expected<void, std::string> download_and_install_update(CommandContext& ctx, const std::string& url,
                                                             const std::string& signature, const Json& plugin_settings,
                                                             const std::filesystem::path& temp_dir);

}  // namespace tarvel::core
