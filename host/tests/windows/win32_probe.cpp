// A small program on the Win32 backend for the end-to-end scripts in tests/windows/:
// it runs run_pet with the pet's window, a panel and the tray, and prints on stdout,
// one line each, what reached it. The scripts act on it through X (xdotool, xprop).
//   win32_probe [--identifier ID] [--icon WINDOWS-PATH-OF-PNG] [--open URL]
//               [--quit-on-activate] [--quit-after-open] [--drag]
// Without --icon it has no tray icon.
#include "platform/win32/win32_handles.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_window.h"
#include "platform/windows/text.h"

namespace {

using namespace vantrel::platform;

struct ProbeOptions {
  std::string identifier = "com.vantrel.pet.probe";
  std::wstring icon_path;
  std::string open_url;
  bool quit_on_activate = false;
  bool quit_after_open = false;
  bool drag = false;
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string hex(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

/** The X window behind `window` under Wine (0 elsewhere). */
unsigned long long x11_window(Window* window) {
  auto* native = dynamic_cast<win32::Win32Window*>(window);
  if (!native) return 0;
  return reinterpret_cast<std::uintptr_t>(::GetPropW(native->hwnd(), L"__wine_x11_whole_window"));
}

const char* kind_name(TrayEvent::Kind kind) {
  switch (kind) {
    case TrayEvent::Kind::Click:
      return "click";
    case TrayEvent::Kind::DoubleClick:
      return "double-click";
    case TrayEvent::Kind::Enter:
      return "enter";
    case TrayEvent::Kind::Move:
      return "move";
    case TrayEvent::Kind::Leave:
      return "leave";
  }
  return "?";
}

const char* button_name(TrayEvent::Button button) {
  switch (button) {
    case TrayEvent::Button::Left:
      return "left";
    case TrayEvent::Button::Right:
      return "right";
    case TrayEvent::Button::Middle:
      return "middle";
  }
  return "?";
}

std::vector<std::uint8_t> read_file(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProbeProgram final : public Program {
 public:
  ProbeProgram(Platform& platform, ProbeOptions options) : platform_(platform), options_(std::move(options)) {
    PlatformHandlers handlers;
    handlers.on_page_shown = [this](const std::string& label) { shown(label); };
    handlers.on_window_closed = [](const std::string& label) { say("closed " + label); };
    handlers.on_monitors_changed = [] { say("monitors changed"); };
    platform_.set_handlers(std::move(handlers));
    WindowOptions pet;
    pet.label = "pet";
    pet.inner_size = {160, 200};
    pet.position = Point{100, 100};
    pet.decorated = false;
    pet.transparent = true;
    pet.always_on_top = true;
    pet.skip_taskbar = true;
    auto* pet_window = platform_.create_window(pet);
    if (!pet_window) throw std::runtime_error("no pet window");
    if (options_.drag)
      ::SetWindowSubclass(dynamic_cast<win32::Win32Window&>(*pet_window).hwnd(), &ProbeProgram::pet_procedure, 1,
                          reinterpret_cast<DWORD_PTR>(this));

    if (options_.icon_path.empty()) return;
    TrayOptions tray;
    tray.icon_png = read_file(options_.icon_path);
    tray.items = {{"show", "显示/隐藏宠物"}, {"quit", "退出"}};
    tray.on_menu = [this](const std::string& id) {
      say("menu " + id);
      if (id == "quit") platform_.quit(0);
      // As the program's tray does: "show" shows the pet or hides it.
      auto* pet = platform_.find_window("pet");
      if (id == "show" && pet) {
        const bool visible = pet->is_visible().value_or(false);
        say(visible ? (pet->hide() ? "pet hidden" : "hide failed") : (pet->show() ? "pet shown" : "show failed"));
      }
    };
    tray.on_event = [](const TrayEvent& event) {
      // Pointer moves over the icon are many and say nothing the scripts look for.
      if (event.kind != TrayEvent::Kind::Move)
        say(std::string("tray ") + kind_name(event.kind) + " " + button_name(event.button));
    };
    say(platform_.create_tray(std::move(tray)) ? "tray ready" : "tray failed");
  }

  void activate_again() override {
    say("activate");
    if (options_.quit_on_activate) platform_.quit(0);
  }

 private:
  // What the pet's page does on a press: it asks the host, through the bridge, to drag the window.
  static LRESULT CALLBACK pet_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR self) {
    if (message == WM_LBUTTONDOWN) {
      auto& program = *reinterpret_cast<ProbeProgram*>(self);
      POINT press{};
      ::GetCursorPos(&press);
      program.platform_.post([&program, press] {
        auto* pet = program.platform_.find_window("pet");
        if (!pet) return;
        say("drag from " + std::to_string(press.x) + "," + std::to_string(press.y));
        pet->start_drag({press.x, press.y}, [&program] {
          const auto position = program.platform_.find_window("pet")->outer_position().value_or(Point{});
          say("drag done at " + std::to_string(position.x) + "," + std::to_string(position.y));
        });
      });
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
  }

  void shown(const std::string& label) {
    auto* window = platform_.find_window(label);
    const auto position = window ? window->outer_position() : std::nullopt;
    const auto size = window ? window->outer_size() : std::nullopt;
    say("shown " + label + " x11=" + hex(x11_window(window)) +
        (position && size ? " at=" + std::to_string(position->x) + "," + std::to_string(position->y) +
                                " size=" + std::to_string(size->width) + "x" + std::to_string(size->height)
                          : ""));
    if (label != "pet") return;
    // As the program does: the panel follows the pet's first frame.
    WindowOptions panel;
    panel.label = "panel";
    panel.title = "vantrel";
    panel.inner_size = {380, 520};
    panel.decorated = true;
    panel.focused = false;
    if (!platform_.create_window(panel)) say("panel failed");
    if (!options_.open_url.empty()) {
      say(std::string("open ") + (platform_.open_uri(options_.open_url) ? "ok" : "failed"));
      if (options_.quit_after_open) platform_.quit(0);
    }
  }

  Platform& platform_;
  ProbeOptions options_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Lines end in "\n" alone, as the scripts that read them expect.
  _setmode(_fileno(stdout), _O_BINARY);
  ProbeOptions options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::wstring argument = argv[i];
      const bool has_value = i + 1 < argc;
      if (argument == L"--identifier" && has_value) {
        options.identifier = vantrel::windows::narrow(argv[++i]);
      } else if (argument == L"--icon" && has_value) {
        options.icon_path = argv[++i];
      } else if (argument == L"--open" && has_value) {
        options.open_url = vantrel::windows::narrow(argv[++i]);
      } else if (argument == L"--quit-on-activate") {
        options.quit_on_activate = true;
      } else if (argument == L"--quit-after-open") {
        options.quit_after_open = true;
      } else if (argument == L"--drag") {
        options.drag = true;
      } else {
        std::fputs(
            "usage: win32_probe [--identifier ID] [--icon PNG] [--open URL] [--quit-on-activate] "
            "[--quit-after-open] [--drag]\n",
            stderr);
        return 2;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "win32_probe: %s\n", error.what());
    return 2;
  }
  // 65001 when the program's manifest (vantrel-pet.rc) is in: its active code page is UTF-8.
  say("code page " + std::to_string(::GetACP()));
  PetStart start;
  start.identifier = options.identifier;
  start.start = [&options](Platform& platform, std::unique_ptr<vantrel::SecretStore>) -> std::unique_ptr<Program> {
    return std::make_unique<ProbeProgram>(platform, options);
  };
  // Wine has no WebView2 Runtime: the windows hold no page.
  const int status = win32::run_pet_without_web_views(start);
  say("exit " + std::to_string(status));
  return status;
}
