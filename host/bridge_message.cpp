#include "bridge_message.h"

#include "json_limits.h"

namespace vantrel {

std::variant<BridgeCall, std::string> decode_bridge_message(std::string_view text, std::string_view token,
                                                            std::string_view operation_hint) {
  const std::string name = operation_hint.empty() ? "the call" : "`" + std::string(operation_hint) + "`";
  if (!json_depth_within(text))
    return "invalid args for " + name + ": values nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {  // also a number out of range
    // The web view writes any JavaScript string, also one that is not Unicode text.
    if (std::string_view(error.what()).find("surrogate") != std::string_view::npos)
      return "invalid args for " + name +
             ": a text holds a lone UTF-16 surrogate (a character cut in half); send whole characters";
    return "malformed bridge message: " + std::string(error.what());
  }
  const auto found = parsed.is_object() ? parsed.find("token") : parsed.end();
  if (!parsed.is_object() || found == parsed.end() || !found->is_string() || found->get<std::string>() != token)
    return std::string(kForeignCaller);
  const auto op = parsed.find("op");
  const auto args = parsed.find("args");
  if (op == parsed.end() || !op->is_string() || (args != parsed.end() && !args->is_object()))
    return "malformed bridge message: expected an operation name and an arguments object";
  return BridgeCall{op->get<std::string>(), args == parsed.end() ? nlohmann::json::object() : std::move(*args)};
}

}  // namespace vantrel
