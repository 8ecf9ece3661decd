#include "shell/window/command_line.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace tarvel::shell {
namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using OptionContext = std::unique_ptr<GOptionContext, Freer<GOptionContext, g_option_context_free>>;
using StringList = std::unique_ptr<gchar*, Freer<gchar*, g_strfreev>>;

// The toolkit's own options (GTK's and GDK's): with a value, and without.
constexpr std::array<const char*, 8> kToolkitValueOptions{"class",        "name",       "display",   "gdk-debug",
                                                          "gdk-no-debug", "gtk-module", "gtk-debug", "gtk-no-debug"};
constexpr std::array<const char*, 1> kToolkitFlagOptions{"g-fatal-warnings"};

// Read before the toolkit is loaded at all, so that a later launch hands over without paying for it: the
// toolkit's options are taken here and kept nowhere; the toolkit reads them itself when it starts.
struct ToolkitSinks {
  std::array<gchar*, kToolkitValueOptions.size()> values{};
  gboolean flag = FALSE;
  ~ToolkitSinks() {
    for (gchar* value : values) g_free(value);
  }
};

GOptionGroup* toolkit_group(ToolkitSinks& sinks) {
  std::vector<GOptionEntry> entries;
  // --display is the one the toolkit lists among the program's own options.
  for (std::size_t i = 0; i < kToolkitValueOptions.size(); ++i) {
    const std::string_view name = kToolkitValueOptions[i];
    if (name == "display")
      entries.push_back({kToolkitValueOptions[i], 0, G_OPTION_FLAG_IN_MAIN, G_OPTION_ARG_STRING, &sinks.values[i],
                         "X display to use", "DISPLAY"});
    else
      entries.push_back(
          {kToolkitValueOptions[i], 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_STRING, &sinks.values[i], nullptr, nullptr});
  }
  for (const char* name : kToolkitFlagOptions)
    entries.push_back({name, 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &sinks.flag, nullptr, nullptr});
  entries.push_back({});
  GOptionGroup* group = g_option_group_new("toolkit", "", "", nullptr, nullptr);
  g_option_group_add_entries(group, entries.data());  // copies the entries
  return group;
}

}  // namespace

std::string absolute_path(const std::string& path, const std::filesystem::path& working_dir) {
  const std::filesystem::path given(path);
  return given.is_absolute() ? path : (working_dir / given).lexically_normal().string();
}

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args, bool with_toolkit) {
  gboolean help = FALSE, version = FALSE, hidden = FALSE;
  gchar** remaining = nullptr;
  GOptionEntry entries[] = {
      {"help", 'h', 0, G_OPTION_ARG_NONE, &help, "Show this help and end", nullptr},
      {"version", 'v', 0, G_OPTION_ARG_NONE, &version, "Print the version and end", nullptr},
      {"hidden", 0, 0, G_OPTION_ARG_NONE, &hidden, "Start in the tray without showing the window", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &remaining, nullptr, "[PATH]"},
      {}};
  OptionContext context(g_option_context_new("- share a folder over HTTP on the local network"));
  // The parser's own --help would end the process, even in the running copy reading a later launch.
  g_option_context_set_help_enabled(context.get(), FALSE);
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  ToolkitSinks toolkit;
  if (with_toolkit) g_option_context_add_group(context.get(), toolkit_group(toolkit));

  std::vector<gchar*> argv;
  argv.reserve(args.size());
  for (const auto& arg : args) argv.push_back(g_strdup(arg.c_str()));
  StringList owned(g_new0(gchar*, argv.size() + 1));
  std::copy(argv.begin(), argv.end(), owned.get());
  // The parser takes out what it reads and may reorder the rest; it works on a shallow copy.
  StringList view(g_new0(gchar*, argv.size() + 1));
  std::copy(argv.begin(), argv.end(), view.get());
  gint argc = static_cast<gint>(argv.size());
  gchar** cursor = view.get();
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &argc, &cursor, &error);
  // `view` held borrowed strings only.
  g_free(view.release());
  StringList paths(remaining);
  if (!parsed) {
    std::string text = error != nullptr ? error->message : "cannot read the command line";
    g_clear_error(&error);
    return std::unexpected(text);
  }

  CommandLine line{help != FALSE, version != FALSE, hidden != FALSE, {}, {}};
  for (gchar** path = paths.get(); path != nullptr && *path != nullptr; ++path) line.paths.emplace_back(*path);
  gchar* usage = g_option_context_get_help(context.get(), TRUE, nullptr);
  line.usage = usage;
  g_free(usage);
  return line;
}

}  // namespace tarvel::shell
