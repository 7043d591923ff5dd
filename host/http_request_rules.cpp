#include "http_request_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "call_args.h"
#include "http_text.h"

namespace vantrel {
namespace {

bool is_token(std::string_view text) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kExtra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_header_value(std::string_view text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool is_forbidden_method(std::string_view method) {
  const auto name = lower_case(method);
  return name == "connect" || name == "trace" || name == "track";
}

// The names a web page may not set (Fetch's forbidden request headers): the
// host, the framing and the cookies are the HTTP client's to decide.
bool is_forbidden_header(std::string_view lower_name, std::string_view value) {
  static constexpr std::array<std::string_view, 21> kNames = {"accept-charset",
                                                              "accept-encoding",
                                                              "access-control-request-headers",
                                                              "access-control-request-method",
                                                              "connection",
                                                              "content-length",
                                                              "cookie",
                                                              "cookie2",
                                                              "date",
                                                              "dnt",
                                                              "expect",
                                                              "host",
                                                              "keep-alive",
                                                              "origin",
                                                              "referer",
                                                              "set-cookie",
                                                              "te",
                                                              "trailer",
                                                              "transfer-encoding",
                                                              "upgrade",
                                                              "via"};
  if (std::ranges::find(kNames, lower_name) != kNames.end()) return true;
  if (lower_name.starts_with("proxy-") || lower_name.starts_with("sec-")) return true;
  if (lower_name == "x-http-method" || lower_name == "x-http-method-override" || lower_name == "x-method-override") {
    for (std::size_t begin = 0; begin <= value.size();) {
      const auto comma = std::min(value.find(',', begin), value.size());
      if (is_forbidden_method(trim_http_space(value.substr(begin, comma - begin)))) return true;
      begin = comma + 1;
    }
  }
  return false;
}

}  // namespace

void check_page_request(HttpRequest& request, const Capabilities& capabilities) {
  if (!is_token(request.method)) throw CallError("invalid HTTP method: " + request.method);
  if (is_forbidden_method(request.method)) throw CallError("forbidden HTTP method: " + request.method);
  if (auto refusal = capabilities.check_http_url(request.url)) throw CallError(*refusal);
  for (auto& [name, value] : request.headers) {
    if (!is_token(name)) throw CallError("invalid header name: " + name);
    if (!is_header_value(value)) throw CallError("invalid header value for " + name);
    name = lower_case(name);
    if (is_forbidden_header(name, value)) throw CallError("invalid header name: " + name);
  }
}

}  // namespace vantrel
