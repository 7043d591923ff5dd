/*
 * Turns tray menu choices and left clicks into calls on the pet window, looked up afresh each time
 * and skipped when not found, or into the quit callback.
 */
#include "tray.h"

namespace vantrel {

std::vector<platform::TrayItem> TrayHandlers::menu() { return {{"show", "显示/隐藏宠物"}, {"quit", "退出"}}; }

void TrayHandlers::on_menu(const std::string& item_id) {
  if (item_id == "quit") {
    quit_();
  } else if (item_id == "show") {
    auto* pet = platform_.find_window("pet");
    if (!pet) return;
    // An unknown visibility counts as hidden, so the pet is shown.
    if (pet->is_visible().value_or(false))
      pet->hide();
    else
      pet->show();
  }
}

void TrayHandlers::on_event(const platform::TrayEvent& event) {
  if (event.kind != platform::TrayEvent::Kind::Click || event.button != platform::TrayEvent::Button::Left) return;
  if (auto* pet = platform_.find_window("pet")) {
    pet->show();
    pet->focus();
  }
}

// Both callbacks hold this, so the object must outlive their use.
platform::TrayOptions TrayHandlers::options(std::vector<std::uint8_t> icon_png) {
  return {std::move(icon_png), menu(), [this](const std::string& id) { on_menu(id); },
          [this](const platform::TrayEvent& event) { on_event(event); }};
}

}  // namespace vantrel
