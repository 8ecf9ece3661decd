/*
 * Turns the embedded PNG files into decoded pixbufs for the application icon, and into files on
 * disk for the tray. Both paths fetch their bytes through icon_bytes, and both stop at the first
 * icon that fails, with a text naming it or its file.
 */
#include "shell/tray/app_icon.hpp"

#include "platform/file_io.hpp"
#include "shell/page/embedded_files.hpp"

namespace tarvel::shell {
namespace {

constexpr const char* kIconPaths[] = {"/16.png", "/24.png", "/32.png", "/48.png", "/64.png", "/128.png", "/256.png"};
constexpr const char* kTraySharingIcon = "/64.png";
constexpr const char* kTrayIdleIcon = "/idle-64.png";

std::expected<std::string, std::string> icon_bytes(const char* path) {
  const EmbeddedFile* file = find_embedded(icon_files(), path);
  if (file == nullptr) return std::unexpected(std::string("the application icon ") + path + " is missing");
  return decompress_embedded(*file);
}

}  // namespace

// On success the caller owns one reference to each pixbuf, in the order of kIconPaths, smallest
// first.
std::expected<std::vector<GdkPixbuf*>, std::string> load_app_icons() {
  std::vector<GdkPixbuf*> icons;
  for (const char* path : kIconPaths) {
    auto bytes = icon_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    // Closing is part of the test, since a truncated image may show up only there.
    const bool read =
        loader != nullptr &&
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it returns, so a reference is taken before the loader is
    // released.
    if (icon != nullptr) icons.push_back(GDK_PIXBUF(g_object_ref(icon)));
    if (loader != nullptr) g_object_unref(loader);
    if (icon == nullptr) return std::unexpected(std::string("the application icon ") + path + " does not load");
  }
  return icons;
}

std::expected<void, std::string> write_tray_icons(const std::filesystem::path& folder, const std::string& idle_name,
                                                  const std::string& sharing_name) {
  // Names come without an extension: an idle_name of "a" puts the bytes of "/idle-64.png" in
  // folder/a.png. The idle icon goes first, so it may already be replaced when the sharing one
  // fails.
  for (const auto& [path, name] : {std::pair{kTrayIdleIcon, idle_name}, std::pair{kTraySharingIcon, sharing_name}}) {
    auto bytes = icon_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    const auto file = folder / (name + ".png");
    if (auto written = platform::replace_file_atomically(file, *bytes); !written)
      return std::unexpected("cannot write " + file.string() + ": " + written.error());
  }
  return {};
}

}  // namespace tarvel::shell
