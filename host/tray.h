// The tray menu and what its items and icon clicks do to the pet window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vantrel {

class TrayHandlers {
 public:
  TrayHandlers(platform::Platform& platform, std::function<void()> quit)
      : platform_(platform), quit_(std::move(quit)) {}

  /** The menu, top to bottom. */
  static std::vector<platform::TrayItem> menu();

  void on_menu(const std::string& item_id);
  void on_event(const platform::TrayEvent& event);

  /** The tray as handed to the window system. */
  platform::TrayOptions options(std::vector<std::uint8_t> icon_png);

 private:
  platform::Platform& platform_;
  std::function<void()> quit_;
};

}  // namespace vantrel
