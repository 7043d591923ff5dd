// What each window may do beyond the host commands: a grant table fixed at
// build time, and URL scopes for the HTTP facility and the URL opener.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct ParsedUrl;

/** A cloud endpoint must be HTTPS unless it is on this computer (loopback). */
bool cloud_endpoint_allowed(const ParsedUrl& url);

struct UrlPattern {
  std::string scheme;
  std::string host;
  std::optional<int> port;  // none: any port
};

class Capabilities {
 public:
  /**
   * `cloud_endpoint` is the cloud pet service's MCP URL; its scheme and host
   * join the HTTP scope when it is HTTPS, or plain HTTP on loopback.
   */
  explicit Capabilities(std::string_view cloud_endpoint);

  /** Whether `operation` (not a host command) is granted to the window `label`. */
  bool granted(std::string_view label, std::string_view operation) const;
  /** The refusal text for an operation that is not granted. */
  static std::string refusal(std::string_view label, std::string_view operation);

  /** None when `url` may be requested, else the refusal text. */
  std::optional<std::string> check_http_url(std::string_view url) const;
  /** None when `url` may be opened with the default handler, else the refusal text. */
  static std::optional<std::string> check_opener_url(std::string_view url);

  const std::vector<UrlPattern>& http_scope() const { return http_scope_; }

 private:
  std::vector<UrlPattern> http_scope_;
};

}  // namespace vantrel
