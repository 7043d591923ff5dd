// The floor for the benchmarks: a bare WebKitGTK window of the pet window's size with nothing
// else of the program.
//   bare-webview                      a static page (the floor for start-up)
//   bare-webview --transparent URI    URI on a transparent window, as the pet is shown (the floor
//                                     for the cost of an animated page)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"margin:0;background:#2f9e8f\">"
    "<p style=\"font:14px sans-serif;color:#fff\">static page</p></body></html>";

struct Options {
  bool transparent = false;
  std::string uri;
};

void on_activate(GtkApplication* application, gpointer data) {
  const auto& options = *static_cast<const Options*>(data);
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 200);
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  GtkWidget* view = webkit_web_view_new();
  if (options.transparent) {
    if (auto* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  if (options.uri.empty())
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  else
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.uri.c_str());
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--transparent") == 0)
      options.transparent = true;
    else
      options.uri = argv[i];
  }
  gdk_set_allowed_backends("x11");
  vantrel::platform::gtk::GObjectPtr<GtkApplication> application(
      gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &options);
  return g_application_run(G_APPLICATION(application.get()), 1, argv);
}
