/*
 * Installs an engine from a file on the user's disk, without any network access.
 * install_engine_file checks the source, copies it beside the engine under the downloader's
 * temporary name, asks the copy for its version and only then replaces the engine with it. The
 * outcome travels through one `installed` value: once it holds an error, the later steps are
 * skipped and the copy is removed.
 */
#include "core/engine_file.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/engine_download.hpp"
#include "core/engine_status.hpp"
#include "error_texts.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarvel::core {
namespace fs = std::filesystem;

namespace {

using Failure = std::unexpected<std::string>;

// fs::status follows symbolic links, so a link to a program is accepted. One execute bit for
// owner, group or others is enough.
bool is_executable_regular_file(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  constexpr auto kAnyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & kAnyExec) != fs::perms::none;
}

// The engine prints its name, a blank and its version number.
bool answers_as_the_engine(const std::optional<std::string>& version) {
  constexpr std::string_view kName = "tarvel ";
  return version && version->starts_with(kName) && version->size() > kName.size() &&
         version->find('\n') == std::string::npos;
}

std::expected<void, std::string> copy_to(const fs::path& source, const fs::path& temporary) {
  if (auto folder = platform::create_folders(temporary.parent_path()); !folder) return folder;
  std::error_code error;
  // Overwriting is allowed because an interrupted earlier run may have left a file under this
  // name.
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
  if (error) return Failure(platform::os_error_text(error.value()));
  return platform::make_executable(temporary);
}

}  // namespace

std::string engine_file_not_a_program_text(const std::string& path) { return errors::engine_file_not_a_program(path); }

std::string engine_file_not_the_engine_text(const std::string& path) {
  return errors::engine_file_not_the_engine(path);
}

std::expected<std::string, std::string> install_engine_file(CommandContext& ctx, const fs::path& source) {
  const std::string shown = path_text(source);
  // A relative path gets the same refusal as a file that is not a program.
  if (!source.is_absolute() || !is_executable_regular_file(source))
    return Failure(engine_file_not_a_program_text(shown));
  auto running = engine_is_running(ctx.state);
  if (!running) return Failure(running.error());
  if (*running) return Failure(kEngineRunningMessage);

  const fs::path engine = ctx.locations.engine_path();
  const fs::path temporary = engine.parent_path() / kEngineTemporaryName;
  // The copy is what gets asked and moved, so a file changed after the question cannot slip in.
  auto installed = copy_to(source, temporary);
  std::optional<std::string> version;
  // Asked only after a successful copy; otherwise `version` stays empty and the copy error is kept
  // as the one reported.
  if (installed) version = engine_version(temporary);
  if (installed && !answers_as_the_engine(version)) installed = Failure(engine_file_not_the_engine_text(shown));
  if (installed) installed = platform::replace_file(temporary, engine);
  if (!installed) {
    platform::remove_file(temporary);
    return Failure(installed.error());
  }
  // `version` holds a value here, because an empty one fails answers_as_the_engine and returns
  // above.
  return fmt::format("{} ({})", path_text(engine), *version);
}

}  // namespace tarvel::core
