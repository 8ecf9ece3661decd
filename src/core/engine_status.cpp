#include "core/engine_status.hpp"

#include <system_error>

#include "core/text_decoding.hpp"
#include "platform/process.hpp"

namespace tarvel::core {

std::optional<std::string> engine_version(const std::filesystem::path& engine, std::chrono::milliseconds limit) {
  const auto run = platform::run_captured(engine, {"--version"}, limit);
  // A run cut off by the time limit has no exit code: its output may be partial, so it counts as none.
  if (!run || !run->exit_code) return std::nullopt;
  std::string version = trim_unicode_whitespace(decode_utf8_lossy(run->output));
  if (version.empty()) return std::nullopt;
  return version;
}

namespace {

[[maybe_unused]] std::string native_text(const std::string& bytes) { return decode_utf8_lossy(bytes); }

// Windows paths are UTF-16 units; one with no Unicode form (a lone surrogate) must still show.
[[maybe_unused]] std::string native_text(const std::wstring& units) {
  std::string bytes;
  for (const wchar_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return decode_body_text(bytes, "text/plain; charset=utf-16le");
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return native_text(path.native()); }

EngineStatus get_engine_status(const Locations& locations) {
  const std::filesystem::path engine = locations.engine_path();
  std::error_code error;
  // Any entry counts, a folder too; one whose metadata cannot be read does not.
  const bool exists = std::filesystem::exists(std::filesystem::status(engine, error)) && !error;
  return EngineStatus{exists, exists ? engine_version(engine) : std::nullopt, path_text(engine)};
}

Json engine_status_to_json(const EngineStatus& status) {
  return Json{{"exists", status.exists},
              {"version", status.version ? Json(*status.version) : Json(nullptr)},
              {"path", status.path}};
}

}  // namespace tarvel::core
