/*
 * Splits a URL into scheme, host and port, and gives no result as soon as a part fails its check.
 * parse_url screens the whole text for refused bytes, takes the scheme from url_scheme, then cuts
 * out the authority and divides it. Path, query and fragment are not returned. percent_decode
 * stands apart: parse_url does not call it.
 */
#include "url.h"

#include <algorithm>
#include <cctype>

namespace vantrel {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  if (!std::all_of(url.begin(), url.begin() + colon, is_scheme_char)) return std::nullopt;
  return lower(url.substr(0, colon));
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, bytes from 0x80 up pass; as a signed char they would be negative and
    // fall under 0x20.
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return std::nullopt;
  }
  auto scheme = url_scheme(url);
  if (!scheme) return std::nullopt;

  ParsedUrl parsed;
  parsed.scheme = *scheme;
  // Lower-casing keeps the length, so the scheme's size still fits the original text.
  std::string_view rest = url.substr(parsed.scheme.size() + 1);
  if (!rest.starts_with("//")) return parsed;

  parsed.has_authority = true;
  rest.remove_prefix(2);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (authority.find('%') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  // A bracketed host has colons of its own, so the port is sought only after the bracket:
  // [::1]:8080 gives host [::1] and port 8080.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  parsed.host = lower(host);
  // A trailing dot names the same host to a resolver; refuse rather than compare two spellings.
  if (parsed.host.ends_with('.')) return std::nullopt;

  // A colon with nothing after it leaves the port unset. The five-digit limit keeps stoi in range;
  // 99999 gets as far as the 65535 check and is refused there.
  if (!port.empty()) {
    if (port.size() > 5 || !std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    const int value = std::stoi(std::string(port));
    if (value > 65535) return std::nullopt;
    parsed.port = value;
  }
  return parsed;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: for the text %41, 2 is below the size 3, and 4 * 16 + 1 = 65
    // gives A. Output is not decoded again, so %2541 becomes %41.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace vantrel
