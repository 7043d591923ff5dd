#include "events.h"

#include <vector>

namespace vantrel {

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
  window->deliver_event(event, payload);
  return true;
}

}  // namespace vantrel
