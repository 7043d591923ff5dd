#include "app.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "assets.h"
#include "bridge.h"
#include "capabilities.h"
#include "commands.h"
#include "events.h"
#include "http.h"
#include "http_bridge.h"
#include "on_screen.h"
#include "page_bootstrap.h"
#include "page_recovery.h"
#include "panel.h"
#include "platform/files.h"
#include "platform/secrets.h"
#include "platform/service_start.h"
#include "store.h"
#include "tray.h"
#include "worker_pool.h"

namespace vantrel {

platform::WindowOptions pet_window_options(const AppConfig& config) {
  platform::WindowOptions options;
  options.label = "pet";
  options.title = "";
  options.page = "/";
  options.inner_size = {160, 200};
  options.position = platform::Point{100, 100};
  options.resizable = false;
  options.decorated = false;
  options.transparent = true;
  options.always_on_top = true;
  options.skip_taskbar = true;
  if (config.remote_debugging) options.remote_debugging_port = 9222;
  options.init_script = page_init_script();
  return options;
}

platform::WindowOptions panel_window_options(const AppConfig& config) {
  platform::WindowOptions options;
  options.label = "panel";
  options.title = "vantrel";
  options.page = "/";
  options.inner_size = {380, 520};
  options.position = std::nullopt;  // centred
  options.resizable = false;
  options.decorated = true;
  if (config.remote_debugging) options.remote_debugging_port = 9223;
  options.init_script = page_init_script();
  return options;
}

std::string page_init_script() {
  // A main-button click on a link that would open a new window (target
  // "_blank", or Ctrl/Shift held) goes to the default browser instead, when
  // the page has not handled the click itself.
  return R"JS((() => {
  const host = window.__vantrelHost;
  if (!host) return;
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.getAttribute('href')) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    host.call('opener.open_url', { url: url.href }).catch((error) => console.error('open url failed:', error));
  });
})();)JS";
}

struct App::Parts {
  Parts(AppConfig cfg, platform::Platform& p, std::unique_ptr<SecretStore> secret_store)
      : config(std::move(cfg)),
        platform(p),
        pages(p.page_message_poster()),
        assets(embedded_assets()),
        capabilities(config.cloud_endpoint),
        events(p),
        stores(config.data_folder),
        secrets(std::move(secret_store)),
        commands({p, panel_pending, events, *secrets, workers, [this] { return create_panel_window(); }}),
        bridge(p, capabilities, commands, events, stores, {config.product_name, config.version, config.identifier}),
        tray(p, [&p] { p.quit(0); }),
        http(p, capabilities, config.data_folder / ".cookies", config.product_name + "/" + config.version,
             LocalService::for_endpoint(config.cloud_endpoint,
                                        platform::bundled_service_starter(config.data_folder / "service.log"))) {
    register_http_operations(bridge, http);
  }

  // What a page registered or started ends with it; calls it left waiting fail.
  void page_gone(const std::string& label) {
    events.forget(label);
    http.release(label);
  }

  // The pet comes back where its page places it (its saved place), the panel hidden as at start.
  void page_crashed(const std::string& label, const std::string& reason) {
    page_gone(label);
    auto* window = platform.find_window(label);
    if (!window) return;
    if (!recovery.should_reload(label, PageRecovery::Clock::now())) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(recovery.period()).count();
      std::cerr << "vantrel-pet: the web process of the " << label << " window ended " << recovery.limit()
                << " times within " << seconds << " s (last: " << reason << "); giving up" << std::endl;
      platform.quit(1);
      return;
    }
    std::cerr << "vantrel-pet: the web process of the " << label << " window ended (" << reason
              << "); loading its page again" << std::endl;
    if (label == "panel") {
      // A panel request still pending from before the crash would show the panel again once its page is ready.
      panel_pending.take();
      window->hide();
    }
    window->reload();
  }

  platform::Window* create_panel_window() {
    return platform.create_window(pages.with_entry(panel_window_options(config)));
  }

  /** Start-up has not created the panel yet: it waits for the pet's page. */
  bool panel_waits_for_pet = false;

  std::vector<std::uint8_t> icon() const {
    for (const char* path : {"/icons/vantrel-pet-tray.png", "/icons/vantrel-pet.png", "/favicon.png"}) {
      if (auto bytes = assets.read(path)) return *bytes;
    }
    throw std::runtime_error("the program icon is missing from the asset table");
  }

  AppConfig config;
  platform::Platform& platform;
  PageEntries pages;
  AssetTable assets;
  Capabilities capabilities;
  PanelPending panel_pending;
  EventBus events;
  KeyValueStores stores;
  std::unique_ptr<SecretStore> secrets;
  WorkerPool workers{2};
  HostCommands commands;
  Bridge bridge;
  TrayHandlers tray;
  HttpFacility http;
  PageRecovery recovery;
};

App::App(AppConfig config, platform::Platform& platform, std::unique_ptr<SecretStore> secrets) {
  // The data folder holds the cookie jar and the stores: private to the user.
  make_private_folder(config.data_folder);
  parts_ = std::make_unique<Parts>(std::move(config), platform, std::move(secrets));
  auto& parts = *parts_;
  platform.set_handlers({
      .on_message =
          [&parts](const platform::PageMessage& message, platform::ReplyPtr reply) {
            auto decoded = parts.pages.decode(message);
            if (auto* error = std::get_if<std::string>(&decoded)) return reply->reject(*error);
            auto& call = std::get<BridgeCall>(decoded);
            parts.bridge.handle(message.label, call.operation, call.args, reply);
          },
      .on_asset =
          [&parts](const std::string& path) {
            auto reply = serve_asset(parts.assets, path);
            return platform::AssetResponse{reply.status, std::string(reply.content_type), std::move(reply.body)};
          },
      .on_page_loading = [&parts](const std::string& label) { parts.page_gone(label); },
      .on_page_crashed = [&parts](const std::string& label,
                                  const std::string& reason) { parts.page_crashed(label, reason); },
      .on_page_shown =
          [&parts](const std::string& label) {
            if (label != "pet" || !parts.panel_waits_for_pet) return;
            parts.panel_waits_for_pet = false;
            // A click on the pet may have made one meanwhile (toggle_panel).
            if (!parts.platform.find_window("panel")) parts.create_panel_window();
          },
      .on_window_closed = [&parts](const std::string& label) { parts.page_gone(label); },
      .on_monitors_changed = [&parts] { keep_windows_on_screen(parts.platform); },
  });
}

App::~App() = default;

void App::start() {
  auto& parts = *parts_;
  if (!parts.platform.create_window(parts.pages.with_entry(pet_window_options(parts.config))))
    throw std::runtime_error("the pet window could not be created");
  if (!parts.platform.create_tray(parts.tray.options(parts.icon())))
    throw std::runtime_error("the tray icon could not be set up");
  // The panel follows once the pet's first frame is on the screen: both pages share one web
  // process, and loading the panel's page meanwhile holds back the pet's frames. A refusal then
  // is dropped: toggle_panel creates the panel later.
  parts.panel_waits_for_pet = true;
}

void App::activate_again() {
  if (auto* pet = parts_->platform.find_window("pet")) {
    pet->show();
    pet->focus();
  }
}

}  // namespace vantrel
