// The names the page and the program share besides the commands: the events the core pushes and the error
// codes its download and update paths answer with ("CODE" or "CODE:detail"). ui/src/contract.json lists the
// same names; the contract tests on both sides keep them equal.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvel::core {

namespace event {
inline constexpr std::string_view kServerLog = "server-log";
inline constexpr std::string_view kServerStarted = "server-started";
inline constexpr std::string_view kServerStopped = "server-stopped";
// The running share's list of addresses gained an entry after its start (its local name, once announced).
inline constexpr std::string_view kShareAddressesChanged = "share-addresses-changed";
// Files that arrived in the shared folder during the share: {count, total, entries (newest first)}.
inline constexpr std::string_view kShareFilesArrived = "share-files-arrived";
inline constexpr std::string_view kDownloadProgress = "download-progress";
inline constexpr std::string_view kUpdateDownloadProgress = "update-download-progress";
}  // namespace event

inline constexpr std::array kCoreEvents = {
    event::kServerLog,         event::kServerStarted,    event::kServerStopped,         event::kShareAddressesChanged,
    event::kShareFilesArrived, event::kDownloadProgress, event::kUpdateDownloadProgress};

namespace error_code {
inline constexpr std::string_view kProxyNotConfigured = "PROXY_NOT_CONFIGURED";
inline constexpr std::string_view kProxyFailed = "PROXY_FAILED";
inline constexpr std::string_view kManifestFetchFailed = "MANIFEST_FETCH_FAILED";
inline constexpr std::string_view kManifestParseFailed = "MANIFEST_PARSE_FAILED";
inline constexpr std::string_view kDownloadFailed = "DOWNLOAD_FAILED";
inline constexpr std::string_view kDownloadChunkFailed = "DOWNLOAD_CHUNK_FAILED";
inline constexpr std::string_view kSignatureMissing = "SIGNATURE_MISSING";
inline constexpr std::string_view kPubkeyNotFound = "PUBKEY_NOT_FOUND";
inline constexpr std::string_view kPubkeyParseFailed = "PUBKEY_PARSE_FAILED";
inline constexpr std::string_view kSignatureParseFailed = "SIGNATURE_PARSE_FAILED";
inline constexpr std::string_view kSignatureInvalid = "SIGNATURE_INVALID";
inline constexpr std::string_view kTempFileFailed = "TEMP_FILE_FAILED";
inline constexpr std::string_view kInstallerLaunchFailed = "INSTALLER_LAUNCH_FAILED";
}  // namespace error_code

inline constexpr std::array kErrorCodes = {
    error_code::kProxyNotConfigured,   error_code::kProxyFailed,      error_code::kManifestFetchFailed,
    error_code::kManifestParseFailed,  error_code::kDownloadFailed,   error_code::kDownloadChunkFailed,
    error_code::kSignatureMissing,     error_code::kPubkeyNotFound,   error_code::kPubkeyParseFailed,
    error_code::kSignatureParseFailed, error_code::kSignatureInvalid, error_code::kTempFileFailed,
    error_code::kInstallerLaunchFailed};

// An error text as the page splits it: the code, a colon and the detail.
inline std::string coded_error(std::string_view code, std::string_view detail) {
  std::string text(code);
  text += ':';
  text += detail;
  return text;
}

}  // namespace tarvel::core
