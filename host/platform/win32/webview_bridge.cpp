/*
 * Turns page URIs and web message JSON into checked values, and host answers into reply JSON. Each
 * function works only on its arguments. A call's integer id is read here and later handed back in
 * a resolved or rejected reply, which lets the page match the two.
 */
#include "platform/win32/webview_bridge.h"

namespace vantrel::platform::win32 {
namespace {

/** JSON text of `value`; text that is not UTF-8 is replaced rather than refused. */
std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> own_origin_path(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return std::nullopt;
  const auto rest = uri.substr(kPageOrigin.size());
  // "https://app.localhost.example/" and "https://app.localhost:8080/" are other origins.
  if (!rest.starts_with('/')) return std::nullopt;
  return std::string(rest);
}

bool navigation_allowed(std::string_view uri) { return own_origin_path(uri) || uri == "about:blank"; }

std::string top_frame_only(std::string_view script) {
  // The newline before the brace keeps a trailing // comment in the script from swallowing it.
  return "if (window === window.top) {\n" + std::string(script) + "\n}";
}

std::optional<PostedCall> read_posted_call(std::string_view json_text) {
  // With exceptions off, malformed JSON gives a discarded value, which is_object() turns away.
  auto posted = nlohmann::json::parse(json_text, nullptr, false);
  if (!posted.is_object()) return std::nullopt;
  const auto id = posted.find("vantrelCall");
  const auto message = posted.find("message");
  if (id == posted.end() || !id->is_number_integer() || message == posted.end()) return std::nullopt;
  PostedCall call{*id, message->dump(), ""};
  if (message->is_object()) {
    const auto op = message->find("op");
    if (op != message->end() && op->is_string()) call.operation_hint = op->get<std::string>();
  }
  return call;
}

std::string reply_resolved(const nlohmann::json& id, const nlohmann::json& value) {
  // The value is encoded twice, so {"a":1} travels as a string holding that JSON.
  return json_text({{"vantrelReply", id}, {"text", json_text(value)}});
}

std::string reply_rejected(const nlohmann::json& id, std::string_view error) {
  return json_text({{"vantrelReply", id}, {"error", std::string(error)}});
}

}  // namespace vantrel::platform::win32
