// The question before quitting while sharing, as a GTK dialog over the main window.
#include <gtk/gtk.h>

#include "shell/tray/quit.hpp"

namespace tarvel::shell {

void confirm_quit(DialogOwner parent, TrayLanguage language, std::function<void()> quit) {
  const TrayTexts& texts = tray_texts(language);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texts.quit_question);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.quit_detail);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts.cancel, GTK_RESPONSE_CANCEL, texts.stop_and_quit,
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* action = new std::function<void()>(std::move(quit));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        // Destroying the dialog frees `data`, so the action runs first.
        if (response == GTK_RESPONSE_ACCEPT) (*static_cast<std::function<void()>*>(data))();
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      action, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tarvel::shell
