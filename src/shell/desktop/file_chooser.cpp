#include "shell/desktop/file_chooser.hpp"

#include <gtk/gtk.h>

namespace tarvel::shell {
namespace {

struct Pick {
  GtkFileChooserNative* chooser;
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* pick = static_cast<Pick*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pick->chooser))) {
      chosen = name;
      g_free(name);
    }
  }
  pick->done(std::move(chosen));
  g_object_unref(pick->chooser);
  delete pick;
}

void pick_one(GtkWindow* parent, const std::string& title, GtkFileChooserAction action,
              std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pick = new Pick{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pick);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, std::function<void(std::optional<std::string>)> done) {
  pick_one(parent, title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(done));
}

void pick_file(GtkWindow* parent, const std::string& title, std::function<void(std::optional<std::string>)> done) {
  pick_one(parent, title, GTK_FILE_CHOOSER_ACTION_OPEN, std::move(done));
}

}  // namespace tarvel::shell
