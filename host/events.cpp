#include "events.h"

#include <vector>

namespace vantrel {

std::string EventBus::delivery_script(const std::string& event, const nlohmann::json& payload) {
  // ASCII-only JSON is valid JavaScript whatever the payload holds.
  const auto ascii = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  return "window.__vantrelDeliver?.(" + ascii(event) + "," + ascii(payload) + ");";
}

int EventBus::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<std::string> labels;
  for (const auto& [label, events] : listeners_) {
    if (events.contains(event)) labels.push_back(label);
  }
  int delivered = 0;
  for (const auto& label : labels) delivered += emit_to(label, event, payload) ? 1 : 0;
  return delivered;
}

bool EventBus::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  const auto it = listeners_.find(label);
  if (it == listeners_.end() || !it->second.contains(event)) return false;
  auto* window = platform_.find_window(label);
  if (!window) return false;
  window->run_script(delivery_script(event, payload));
  return true;
}

}  // namespace vantrel
