// The floor of the window program's first paint and memory: the same toolkit set-up, window and page view
// settings (the page engine's settings in the environment too: its script engine without the JIT), showing a blank page
// of one colour instead of the program's page, or a page of its own (a static copy of the first screen, say).
//   blank_host RRGGBB | blank_host --page FILE
#include <brotli/encode.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "core/command_dispatcher.hpp"
#include "platform/page_engine_env_linux.hpp"
#include "shell/page/bridge.hpp"
#include "shell/page/embed_hash.hpp"
#include "shell/page/embedded_files.hpp"
#include "shell/page/page_view.hpp"
#include "shell/window/shell_host.hpp"
#include "shell/window/window_size.hpp"

namespace {

using namespace tarvel;

std::string brotli(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::string page_of(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--page") {
    std::ifstream file(argv[2], std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  return "<!doctype html><html><body style=\"margin:0;background:#" + std::string(argv[1]) + "\"></body></html>";
}

}  // namespace

int main(int argc, char** argv) {
  platform::set_page_engine_environment();
  shell::DisplayWithoutGl display;
  if (argc < 2 || !display.open(&argc, &argv)) return 1;
  const std::string page = page_of(argc, argv);
  const std::string compressed = brotli(page);
  // One file: one bucket and one slot, whatever the seed.
  const std::array<shell::EmbeddedFile, 1> files{
      {{"/index.html", "text/html", reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size(),
        page.size()}}};
  const std::array<std::uint32_t, 1> seeds{0};
  const std::array<std::int32_t, 1> slots{0};
  const shell::EmbeddedTable table{files, seeds, slots};

  core::AppState state;
  shell::ShellHost host;
  const core::Locations locations;
  const core::CommandRegistry registry;
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});
  shell::Bridge bridge(
      dispatcher, [](const std::string&, const core::Json&, shell::Bridge::Reply reply) { reply(nullptr); }, "main");
  host.attach(&bridge, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), shell::kPreferredWindowSize.width,
                              shell::kPreferredWindowSize.height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  shell::PageView view(table, shell::default_page_view_settings(), bridge);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view.view()));
  gtk_widget_show_all(window);
  view.load_start_document();
  gtk_main();
}
