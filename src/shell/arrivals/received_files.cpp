#include "shell/arrivals/received_files.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "error_texts.hpp"

namespace tarvel::shell {
namespace {

// Kinds the desktop would run rather than show: programs, scripts marked executable, launchers.
bool runs_when_opened(const std::filesystem::path& file) {
  if (::access(file.c_str(), X_OK) == 0) return true;
  // By its name and by its first bytes, as the file manager would tell its kind.
  std::ifstream in(file, std::ios::binary);
  char head[4096];
  in.read(head, sizeof head);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(file.c_str(), reinterpret_cast<const guchar*>(head),
                                     static_cast<gsize>(in.gcount()), &uncertain);
  const bool launcher = g_content_type_is_a(type, "application/x-desktop") ||
                        g_content_type_is_a(type, "application/x-executable") ||
                        g_content_type_is_a(type, "application/x-sharedlib") ||
                        g_content_type_is_a(type, "application/x-ms-dos-executable");
  g_free(type);
  return launcher;
}

}  // namespace

std::expected<std::string, std::string> received_file_uri(const std::filesystem::path& file) {
  if (runs_when_opened(file)) return std::unexpected(errors::would_run(file.filename().string()));
  GFile* handle = g_file_new_for_path(file.c_str());
  gchar* uri = g_file_get_uri(handle);
  std::string result(uri);
  g_free(uri);
  g_object_unref(handle);
  return result;
}

}  // namespace tarvel::shell
