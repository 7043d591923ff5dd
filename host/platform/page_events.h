// How an event reaches a page: the page's window.__vantrelDeliver(event, payload).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::platform {

/**
 * The body of a function of `event` and `payload` (the payload's JSON text) that hands the event
 * to the page. Its text never changes, so the engine compiles it once however many events pass.
 */
inline constexpr char kDeliverEventBody[] = "window.__vantrelDeliver?.(event, JSON.parse(payload));";

/** The payload's JSON text, ASCII only: valid UTF-8 and valid JavaScript whatever it holds. */
std::string event_payload_text(const nlohmann::json& payload);

/** One script that hands the event to the page, for web views that take no arguments with a script. */
std::string event_script(const std::string& event, const nlohmann::json& payload);

}  // namespace vantrel::platform
