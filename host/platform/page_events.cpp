#include "platform/page_events.h"

namespace vantrel::platform {

std::string event_payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string event_script(const std::string& event, const nlohmann::json& payload) {
  return "window.__vantrelDeliver?.(" + event_payload_text(event) + "," + event_payload_text(payload) + ");";
}

}  // namespace vantrel::platform
