#include "shell/desktop/desktop_settings.hpp"

#include "core/json.hpp"
#include "platform/file_io.hpp"

namespace tarvel::shell {
namespace {

constexpr std::size_t kMaxBytes = std::size_t{64} * 1024;

std::optional<WindowGeometry> geometry_of(const core::Json& value) {
  if (!value.is_object()) return std::nullopt;
  WindowGeometry geometry;
  for (auto [key, field] :
       {std::pair{"x", &geometry.x}, {"y", &geometry.y}, {"width", &geometry.width}, {"height", &geometry.height}}) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number_integer()) return std::nullopt;
    *field = found->get<int>();
  }
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

}  // namespace

std::filesystem::path desktop_settings_path(const core::Locations& locations) {
  return locations.config_file_path().parent_path() / "desktop.json";
}

DesktopSettings load_desktop_settings(const std::filesystem::path& file) {
  DesktopSettings settings;
  auto text = platform::read_file_head(file, kMaxBytes);
  if (!text) return settings;
  const auto json = core::Json::parse(*text, nullptr, false);
  if (!json.is_object()) return settings;
  settings.window = geometry_of(json.value("window", core::Json()));
  const auto seconds = json.value("auto_stop_seconds", core::Json());
  if (seconds.is_number_integer() && seconds.get<long long>() > 0 && seconds.get<long long>() <= 7LL * 24 * 3600)
    settings.auto_stop_seconds = seconds.get<int>();
  const auto port = json.value("page_port", core::Json());
  if (port.is_number_integer() && port.get<long long>() >= 1024 && port.get<long long>() <= 65535)
    settings.page_port = port.get<int>();
  const auto language = json.value("page_language", core::Json());
  if (language.is_string() && !language.get<std::string>().empty() && language.get<std::string>().size() <= 35)
    settings.page_language = language.get<std::string>();
  return settings;
}

std::expected<void, std::string> save_desktop_settings(const std::filesystem::path& file,
                                                       const DesktopSettings& settings) {
  core::Json json{{"auto_stop_seconds", settings.auto_stop_seconds}};
  if (settings.window) {
    const auto& w = *settings.window;
    json["window"] = {{"x", w.x}, {"y", w.y}, {"width", w.width}, {"height", w.height}};
  }
  if (settings.page_port) json["page_port"] = *settings.page_port;
  if (settings.page_language) json["page_language"] = *settings.page_language;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  return platform::replace_file_atomically(file, json.dump(2) + "\n");
}

}  // namespace tarvel::shell
