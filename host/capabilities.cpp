#include "capabilities.h"

#include <algorithm>
#include <array>

#include "url.h"

namespace vantrel {
namespace {

constexpr std::array<std::string_view, 2> kGrantedLabels = {"pet", "panel"};

// Operations offered to the pages beyond the host commands. Both windows hold
// the same grants; everything not listed (background colour, size, close,
// decorations, always-on-top, taskbar, creating windows) is refused.
constexpr std::array<std::string_view, 38> kGrantedOperations = {
    "app.info",
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
    "http.fetch",
    "http.fetch_read_body",
    "http.fetch_cancel",
    "http.fetch_cancel_body",
    "opener.open_url",
    "store.load",
    "store.get",
    "store.set",
    "store.has",
    "store.delete",
    "store.clear",
    "store.keys",
    "store.values",
    "store.entries",
    "store.length",
    "store.reset",
    "store.reload",
    "store.save",
    "store.get_store",
    "window.show",
    "window.hide",
    "window.set_focus",
    "window.set_position",
    "window.start_dragging",
    "window.is_visible",
    "window.is_focused",
    "window.outer_position",
    "window.outer_size",
    "window.inner_position",
    "window.inner_size",
    "window.scale_factor",
    "window.current_monitor",
    "window.primary_monitor",
};

constexpr std::array<std::string_view, 4> kOpenerSchemes = {"mailto", "tel", "http", "https"};

bool matches(const UrlPattern& pattern, const ParsedUrl& url) {
  if (!url.has_authority || pattern.scheme != url.scheme || pattern.host != url.host) return false;
  return !pattern.port || pattern.port == url.port;
}

}  // namespace

bool cloud_endpoint_allowed(const ParsedUrl& url) {
  return url.scheme == "https" || (url.scheme == "http" && is_loopback_host(url.host));
}

Capabilities::Capabilities(std::string_view cloud_endpoint) {
  http_scope_.push_back({"http", "127.0.0.1", std::nullopt});
  // Plain HTTP is admitted only where it cannot leave the computer.
  if (const auto cloud = parse_url(cloud_endpoint); cloud && cloud->has_authority && cloud_endpoint_allowed(*cloud)) {
    UrlPattern pattern{cloud->scheme, cloud->host, std::nullopt};
    const bool known = std::ranges::any_of(
        http_scope_, [&](const UrlPattern& p) { return p.scheme == pattern.scheme && p.host == pattern.host; });
    if (!known) http_scope_.push_back(pattern);
  }
}

bool Capabilities::granted(std::string_view label, std::string_view operation) const {
  return std::ranges::find(kGrantedLabels, label) != kGrantedLabels.end() &&
         std::ranges::find(kGrantedOperations, operation) != kGrantedOperations.end();
}

std::string Capabilities::refusal(std::string_view label, std::string_view operation) {
  return std::string(operation) + " not allowed for window \"" + std::string(label) + "\"";
}

std::optional<std::string> Capabilities::check_http_url(std::string_view url) const {
  const auto parsed = parse_url(url);
  if (parsed && std::ranges::any_of(http_scope_, [&](const UrlPattern& p) { return matches(p, *parsed); }))
    return std::nullopt;
  return "url not allowed on the configured scope: " + std::string(url);
}

std::optional<std::string> Capabilities::check_opener_url(std::string_view url) {
  const auto parsed = parse_url(url);
  if (parsed && std::ranges::find(kOpenerSchemes, parsed->scheme) != kOpenerSchemes.end() &&
      (parsed->has_authority || parsed->scheme == "mailto" || parsed->scheme == "tel"))
    return std::nullopt;
  return "Not allowed to open url " + std::string(url);
}

}  // namespace vantrel
