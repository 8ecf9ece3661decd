// The shell's own updater: checks the first update endpoint directly, remembers a newer version for this
// platform, and downloads, verifies and starts its installer with the page's arguments before the program ends.
// Progress reaches the page as "shell:updater-progress" events: Started, one Progress per chunk, Finished.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_registry.hpp"
#include "core/emitter.hpp"
#include "core/host.hpp"
#include "core/task_pool.hpp"
#include "core/update_install.hpp"
#include "shell/page/shell_events.hpp"

namespace tarvel::shell {

inline constexpr std::string_view kUpdaterProgressEvent = event::kUpdaterProgress;

struct UpdateRecord {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;
};

// A newer version for `platform_key` in the manifest, nothing when it is not newer, or the reason it
// cannot be read.
std::expected<std::optional<UpdateRecord>, std::string> find_update(const core::Json& manifest,
                                                                    std::string_view current_version,
                                                                    std::string_view platform_key);

class Updater {
 public:
  // The network, the signature check and the installer start, supplied by the core. The installer goes
  // straight to a private temporary file while it is hashed, never whole into memory.
  struct Backend {
    std::function<std::expected<std::string, std::string>(const std::string& url)> fetch_text;
    std::function<std::expected<core::SavedInstaller, std::string>(
        const std::string& url, const std::function<void(std::optional<std::uint64_t> length)>& on_start,
        const std::function<void(std::size_t chunk)>& on_chunk)>
        download;
    std::function<std::expected<void, std::string>(const core::MinisignHash& hash, const std::string& signature)>
        verify;
    // Removes the saved installer itself when it cannot be started.
    std::function<std::expected<void, std::string>(const std::filesystem::path& installer,
                                                   const std::vector<std::string>& args)>
        start_installer;
    std::function<void(const std::filesystem::path& installer)> discard;
  };
  struct Settings {
    std::string endpoint;
    std::string current_version;
    std::string platform_key;
  };
  using Reply = std::function<void(core::CommandResult)>;

  Updater(Settings settings, Backend backend, core::Emitter& emitter, core::Host& host);

  // Both answer from a worker thread of their own.
  void check(Reply reply);
  void install(std::vector<std::string> installer_args, Reply reply);

 private:
  core::CommandResult run_check();
  core::CommandResult run_install(const std::vector<std::string>& installer_args);

  Settings settings_;
  Backend backend_;
  core::Emitter& emitter_;
  core::Host& host_;
  std::mutex mutex_;
  std::optional<UpdateRecord> found_;
  core::TaskPool workers_{2};
};

}  // namespace tarvel::shell
