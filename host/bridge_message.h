// A page's bridge call as it arrives from the web view: JSON text holding the
// page's token, the operation name and an arguments object.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace vantrel {

struct BridgeCall {
  std::string operation;
  nlohmann::json args;  // always an object
};

/** The answer to a call whose token is missing or wrong. */
inline constexpr std::string_view kForeignCaller = "bridge calls are accepted only from the application's own pages";

/**
 * Decodes `text`; answers the call or the error text for the page.
 * `operation_hint` names the operation in errors when the text cannot be
 * parsed (the web view can still tell the name apart).
 */
std::variant<BridgeCall, std::string> decode_bridge_message(std::string_view text, std::string_view token,
                                                            std::string_view operation_hint = {});

}  // namespace vantrel
