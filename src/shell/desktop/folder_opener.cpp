#include "shell/desktop/folder_opener.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "shell/desktop/url_opener.hpp"

namespace tarvel::shell {

std::expected<std::string, std::string> folder_uri(const std::string& path) {
  const std::filesystem::path folder(path);
  std::error_code error;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
    return std::unexpected("not a folder: " + path);
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string result(uri);
  g_free(uri);
  g_object_unref(file);
  return result;
}

void open_folder(const std::string& path, std::function<void(std::expected<void, std::string>)> done) {
  auto uri = folder_uri(path);
  if (!uri) {
    done(std::unexpected(uri.error()));
    return;
  }
  launch_default_handler(*uri, std::move(done));
}

}  // namespace tarvel::shell
