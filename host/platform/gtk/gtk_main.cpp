// The pet on GTK 3 + WebKitGTK (X11): a GtkApplication whose first activation
// builds the platform and the program; a second launch brings the pet forward.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/entry.h"
#include "platform/files.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/linux/secrets_libsecret.h"

namespace vantrel::platform {
namespace {

constexpr auto kSecretTimeLimit = std::chrono::seconds(20);

struct Running {
  const PetStart& start;
  std::unique_ptr<gtk::GtkPlatform> platform;
  std::unique_ptr<Program> program;
};

void on_activate(GApplication* application, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  if (running.program) {
    running.program->activate_again();
    return;
  }
  // The web view's caches (HSTS, HTTP cache) are the user's alone.
  const auto& start = running.start;
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / start.identifier;
  make_private_folder(cache);
  const char* runtime = g_get_user_runtime_dir();
  running.platform = std::make_unique<gtk::GtkPlatform>(
      GTK_APPLICATION(application),
      gtk::GtkPlatformOptions{start.data_folder / "webview", cache / "webview",
                              std::filesystem::path(runtime) / start.identifier, start.remote_debugging});
  try {
    running.program = start.start(*running.platform, make_libsecret_store(kSecretTimeLimit));
  } catch (const std::exception& error) {
    g_printerr("vantrel-pet: fatal error at start-up: %s\n", error.what());
    std::exit(1);
  }
}

}  // namespace

int run_pet(const PetStart& start, int argc, char** argv) {
  // A Wayland client cannot place its own windows: run through X11 (XWayland there).
  gdk_set_allowed_backends("x11");
  // Frames travel to the window through shared memory rather than DMA-BUF, which leaves windows
  // blank on some drivers. Compositing itself stays on: without it WebKit blends each update over
  // the last one, and a translucent page on a transparent window grows more opaque every frame.
  setenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1", 0);
  // The pages' layers are painted on the CPU: for two small windows that costs less than
  // painting them with GL, which is often a software renderer where this app runs.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  // A frame of a window this small is painted and composited where it is made: handing it to
  // other threads costs more than the drawing. Layers are painted on the web process's main
  // thread, and Mesa's software GL rasterizes on the compositor's own thread (a GPU driver
  // ignores the setting).
  setenv("WEBKIT_SKIA_CPU_PAINTING_THREADS", "0", 0);
  setenv("LP_NUM_THREADS", "0", 0);

  Running running{start, nullptr, nullptr};
  if (start.remote_debugging) {
    // WebKitGTK has one inspector server per process; both windows' pages are listed there.
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9222", 0);
  }

  gtk::GObjectPtr<GtkApplication> application(
      gtk_application_new(start.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  // Without a session bus there is no single-instance check; run on rather than fail.
  if (!g_application_register(G_APPLICATION(application.get()), nullptr, nullptr)) {
    g_printerr("vantrel-pet: no session bus; a second launch will start a second pet\n");
    application.reset(gtk_application_new(start.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  }
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &running);
  const int status = g_application_run(G_APPLICATION(application.get()), argc, argv);
  const int exit_code = running.platform ? running.platform->exit_code() : 0;
  running.program.reset();
  running.platform.reset();
  return status != 0 ? status : exit_code;
}

}  // namespace vantrel::platform
