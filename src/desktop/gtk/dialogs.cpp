#include "desktop/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <thread>

#include "desktop/gtk/compat.h"

namespace vl::desktop::gtk {

namespace {
struct Pending {
  std::string title;
  std::string text;
  std::function<void(bool)> answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  bool yes = response == GTK_RESPONSE_YES;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // The answer does settings and autostart file work: it runs on the dialog thread.
  std::thread([answer = std::move(pending->answer), yes] {
    if (answer) answer(yes);
  }).detach();
  delete pending;
}

gboolean open_box(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  compat::prefer_dark_theme();
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO,
                                          "%s", pending->text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), pending->title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  // Without an owner window the box is a window of its own: keep it findable on the taskbar.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(box), FALSE);
  // Once for every way the box ends: a button, Escape or the window manager's close.
  g_signal_connect(box, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show_all(box);
  gtk_window_present(GTK_WINDOW(box));
  return G_SOURCE_REMOVE;
}
}  // namespace

void ask_yes_no(std::string title, std::string text, std::function<void(bool yes)> answer) {
  auto* pending = new Pending{std::move(title), std::move(text), std::move(answer)};
  g_main_context_invoke(nullptr, &open_box, pending);
}

}  // namespace vl::desktop::gtk
