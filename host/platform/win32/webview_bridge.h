// What the web views exchange with their pages, apart from WebView2 itself: the application's
// origin, the calls pages post (Win32Platform::page_message_poster) and the replies to them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::platform::win32 {

/** The origin the pages are served on: a secure context (for module scripts) that never leaves the host. */
inline constexpr std::string_view kPageOrigin = "https://app.localhost";

/** The path (with query) of `uri` on the application's origin, starting with "/"; none for other origins. */
std::optional<std::string> own_origin_path(std::string_view uri);

/** A navigation the web view may make: the application's own pages and the empty page. */
bool navigation_allowed(std::string_view uri);

/** `script` for AddScriptToExecuteOnDocumentCreated, which runs in every frame: the top frame only. */
std::string top_frame_only(std::string_view script);

/** One call a page posted: {vantrelCall: id, message}. */
struct PostedCall {
  nlohmann::json id;
  std::string text;            // the message as JSON text
  std::string operation_hint;  // its "op", when it is text
};

/** The call in a web message's JSON text; none when it is not one. */
std::optional<PostedCall> read_posted_call(std::string_view json_text);

/** The web message that answers call `id` with the reply's JSON text. */
std::string reply_resolved(const nlohmann::json& id, const nlohmann::json& value);
/** The web message that rejects call `id` with `error`. */
std::string reply_rejected(const nlohmann::json& id, std::string_view error);

}  // namespace vantrel::platform::win32
