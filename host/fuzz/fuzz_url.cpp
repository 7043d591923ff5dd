// The HTTP scope check against libcurl's own URL parser: a URL the check
// admits must make curl connect to the scheme, host and port the check saw.
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "capabilities.h"
#include "url.h"

namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextCleanup {
  void operator()(char* text) const { curl_free(text); }
};

std::string part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
  const std::unique_ptr<char, TextCleanup> text(raw);
  std::string value(raw);
  for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::Capabilities capabilities("https://pets.vantrel.example/mcp");
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (capabilities.check_http_url(text)) return 0;  // refused: nothing is sent
  const auto parsed = vantrel::parse_url(text);
  if (!parsed) std::abort();  // admitted without a reading

  const std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return 0;  // curl refuses: no connection
  const int default_port = parsed->scheme == "https" ? 443 : 80;
  if (part(url.get(), CURLUPART_SCHEME) != parsed->scheme || part(url.get(), CURLUPART_HOST) != parsed->host ||
      part(url.get(), CURLUPART_PORT) != std::to_string(parsed->port.value_or(default_port)))
    std::abort();
  return 0;
}
