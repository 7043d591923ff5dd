// A strict URL reader for the host's scope checks. It accepts only URLs whose
// meaning is unambiguous, so that what the check sees is what the HTTP client
// and the URL opener act on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty for URLs without an authority (mailto:)
  std::optional<int> port;
  bool has_authority = false;
};

/** The scheme of `url`, lower-cased, or none when it has no valid scheme. */
std::optional<std::string> url_scheme(std::string_view url);

/**
 * Parses an absolute URL. Refuses (answers none) what could be read two ways:
 * white space or control characters, backslashes, user information, percent
 * escapes or an empty name in the host, a port that is not a decimal number
 * from 0 to 65535.
 */
std::optional<ParsedUrl> parse_url(std::string_view url);

/** Whether a host as parse_url gives it names this computer: 127.0.0.1, localhost or [::1]. */
bool is_loopback_host(std::string_view host);

/** Decodes %XX escapes; none when an escape is malformed. */
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace vantrel
