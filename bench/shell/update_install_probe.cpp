// Resident memory growth of one signed update install, on either road: the core's command (with the mirror
// fallback) or the window shell's own updater. The key is a test key handed in, not the compiled-in one.
//   update_install_probe core|shell URL SIGNATURE_BASE64 PUBKEY_BASE64 SCRATCH_DIR
// Prints "ROAD ANSWER BYTES GROWTH_KIB": the answer ("ok" or the error text's code), the bytes reported by
// the progress events, and the peak resident size during the install minus the resident size before it.
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/update_install.hpp"
#include "shell/update/updater_backend.hpp"

namespace {

namespace fs = std::filesystem;
using tarvel::core::Json;

class CountingHost final : public tarvel::core::Emitter, public tarvel::core::Host {
 public:
  void emit(std::string_view, const Json& payload) override {
    if (payload.contains("downloaded")) bytes = payload["downloaded"].get<std::uint64_t>();
  }
  void show_main_window() override {}
  void request_exit(int) override {}
  std::uint64_t bytes = 0;
};

// A field of /proc/self/status in KiB.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// From here on VmHWM is the peak since this call.
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

std::expected<void, std::string> install_through_core(CountingHost& host, const std::string& url,
                                                      const std::string& signature, const Json& updater_settings,
                                                      const fs::path& scratch) {
  const auto folder = [](fs::path path) { return [path] { return std::expected<fs::path, std::string>(path); }; };
  const tarvel::core::Locations where(folder(scratch / "app" / "tarvel-gui"), folder(scratch / "roaming"),
                                      folder(scratch / "local"));
  tarvel::core::AppState state;
  tarvel::core::CommandContext context{state, host, host, where};
  const auto temp_dir = tarvel::core::installer_temp_dir();
  if (!temp_dir) return std::unexpected(temp_dir.error());
  return tarvel::core::download_and_install_update(context, url, signature, updater_settings, *temp_dir);
}

std::expected<void, std::string> install_through_shell(CountingHost& host, const std::string& url,
                                                       const std::string& signature, const Json& updater_settings) {
  const auto backend = tarvel::shell::core_updater_backend();
  const auto saved = backend.download(
      url, [](std::optional<std::uint64_t>) {}, [&](std::size_t chunk) { host.bytes += chunk; });
  if (!saved) return std::unexpected(saved.error());
  // The shell checks against the compiled-in key; the same check with the test key.
  if (auto checked = tarvel::core::check_update_signature(updater_settings, signature, saved->hash); !checked) {
    backend.discard(saved->path);
    return checked;
  }
  return backend.start_installer(saved->path, {"/S"});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || (std::string(argv[1]) != "core" && std::string(argv[1]) != "shell")) {
    std::cerr << "usage: update_install_probe core|shell URL SIGNATURE_BASE64 PUBKEY_BASE64 SCRATCH_DIR\n";
    return 2;
  }
  const std::string road = argv[1];
  const Json updater_settings = {{"updater", {{"endpoints", Json::array()}, {"pubkey", argv[4]}}}};
  CountingHost host;
  const long before = status_kib("VmRSS");
  if (!reset_peak()) {
    std::cerr << "cannot reset the peak resident size (/proc/self/clear_refs)\n";
    return 1;
  }
  const auto installed = road == "core" ? install_through_core(host, argv[2], argv[3], updater_settings, argv[5])
                                        : install_through_shell(host, argv[2], argv[3], updater_settings);
  const long peak = status_kib("VmHWM");
  const std::string answer = installed ? "ok" : installed.error().substr(0, installed.error().find(':'));
  std::cout << road << ' ' << answer << ' ' << host.bytes << ' ' << peak - before << std::endl;
  return installed ? 0 : 1;
}
