// The floor for start-up measurements: a bare WebKitGTK window of the pet window's
// size and place showing a static page, with nothing else of the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"margin:0;background:#2f9e8f\">"
    "<p style=\"font:14px sans-serif;color:#fff\">static page</p></body></html>";

void on_activate(GtkApplication* application, gpointer) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 200);
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  GtkWidget* view = webkit_web_view_new();
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  vantrel::platform::gtk::GObjectPtr<GtkApplication> application(
      gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), nullptr);
  return g_application_run(G_APPLICATION(application.get()), argc, argv);
}
