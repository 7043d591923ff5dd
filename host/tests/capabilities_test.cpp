/*
 * Checks which URLs the pages may fetch or open and which operations each window may call. The
 * fetch scope depends on the cloud endpoint given to the Capabilities constructor, so these tests
 * build an object per endpoint, while the opener check is static and needs none. A URL check
 * returns nothing when the URL is admitted and the error text otherwise. The URL parser and the
 * percent decoder are tested directly at the end.
 */
#include <gtest/gtest.h>

#include "capabilities.h"
#include "url.h"

namespace vantrel {
namespace {

TEST(HttpScope, AdmitsLoopbackAndCloudHostOnly) {
  const Capabilities caps("https://pets.vantrel.example/mcp");
  // Port and path do not matter, and scheme and host compare without regard to case. The
  // configured host is thus admitted on port 8443 although the endpoint names no port.
  const char* admitted[] = {
      "http://127.0.0.1:18789/mcp",
      "http://127.0.0.1/anything?x=1#f",
      "HTTP://127.0.0.1:18789/mcp",
      "https://pets.vantrel.example/mcp",
      "https://PETS.vantrel.example:8443/other/path?q",
  };
  for (const char* url : admitted) EXPECT_EQ(caps.check_http_url(url), std::nullopt) << url;

  // The host must match as written: another loopback name, a trailing dot, an escape or user
  // information before "@" is refused. So are ports above 65535 or with letters, and plain HTTP to
  // the cloud host.
  const char* refused[] = {
      "http://localhost:18789/mcp",
      "https://127.0.0.1:18789/mcp",
      "http://127.0.0.2/",
      "http://127.0.0.1.evil.example/mcp",
      "http://127.0.0.1@evil.example/mcp",
      "http://user:pw@127.0.0.1/mcp",
      "http://evil.example#@127.0.0.1/",
      "http://%31%32%37.0.0.1/",
      "http://127.0.0.1%2eevil.example/",
      "http://127.0.0.1./mcp",
      "http://127.0.0.1:99999/",
      "http://127.0.0.1:80a/",
      "http:\\\\127.0.0.1/",
      "http://127.0.0.1 /",
      "http:127.0.0.1/",
      "http://pets.vantrel.example/mcp",
      "https://evil.example/?https://pets.vantrel.example/",
      "ftp://127.0.0.1/",
      "file:///etc/passwd",
      "",
      "not a url",
  };
  for (const char* url : refused) {
    // The error repeats the URL unchanged, even when it is empty.
    EXPECT_EQ(caps.check_http_url(url), "url not allowed on the configured scope: " + std::string(url)) << url;
  }
}

TEST(HttpScope, LoopbackCloudEndpointNeedsNoExtraPattern) {
  const Capabilities caps("http://127.0.0.1:18790/mcp");
  // The built-in loopback pattern already covers this endpoint, so the scope stays at one entry.
  EXPECT_EQ(caps.http_scope().size(), 1u);
  EXPECT_EQ(caps.check_http_url("http://127.0.0.1:18790/mcp"), std::nullopt);
}

// A plain HTTP endpoint outside loopback adds nothing to the scope, so even the https form of its
// host is refused. "localhost" and "[::1]" are admitted here because they are the configured
// endpoint.
TEST(HttpScope, PlainHttpCloudEndpointOnlyOnLoopback) {
  struct Case {
    const char* endpoint;
    const char* url;
    bool admitted;
  };
  for (const auto& [endpoint, url, admitted] : std::vector<Case>{
           {"http://pets.vantrel.example/mcp", "http://pets.vantrel.example/mcp", false},
           {"http://pets.vantrel.example/mcp", "https://pets.vantrel.example/mcp", false},
           {"https://pets.vantrel.example/mcp", "http://pets.vantrel.example/mcp", false},
           {"https://pets.vantrel.example/mcp", "https://pets.vantrel.example:8443/x", true},
           {"http://localhost:18790/mcp", "http://localhost:18790/mcp", true},
           {"http://[::1]:18790/mcp", "http://[::1]:18790/mcp", true},
           {"http://10.0.0.2:18790/mcp", "http://10.0.0.2:18790/mcp", false},
       }) {
    // check_http_url() returns the error, so an empty optional means admitted; hence the negation.
    EXPECT_EQ(!Capabilities(endpoint).check_http_url(url), admitted) << endpoint << " " << url;
  }
}

// The scheme must be http, https, mailto or tel in either case. Web URLs must also be well formed:
// a space in the host or a missing "//" is refused.
TEST(OpenerScope, SchemeDecides) {
  for (const char* url :
       {"https://example.com/x", "http://example.com", "mailto:me@example.com", "tel:+123", "HTTPS://example.com"})
    EXPECT_EQ(Capabilities::check_opener_url(url), std::nullopt) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "vantrel://app/", "ssh://host",
                          "https://exa mple.com", "", "https:no-authority"})
    EXPECT_EQ(Capabilities::check_opener_url(url), "Not allowed to open url " + std::string(url)) << url;
}

// Grants go by window label and operation name, and a label other than the two known ones gets
// nothing, not even "window.show".
TEST(Grants, SameForBothWindowsNoneForOthers) {
  const Capabilities caps("http://127.0.0.1:18790/mcp");
  for (const char* label : {"pet", "panel"}) {
    for (const char* op :
         {"window.show", "window.start_dragging", "event.listen", "store.save", "http.fetch", "opener.open_url"})
      EXPECT_TRUE(caps.granted(label, op)) << label << " " << op;
    for (const char* op : {"window.set_background_color", "window.set_size", "window.close", "window.destroy",
                           "window.set_decorations", "window.set_always_on_top", "webview.create"})
      EXPECT_FALSE(caps.granted(label, op)) << label << " " << op;
  }
  EXPECT_FALSE(caps.granted("other", "window.show"));
}

// Scheme and host come back in lower case. Decoding fails as a whole on an escape that is cut
// short or has a digit that is not hexadecimal.
TEST(Url, ParsesAuthorityParts) {
  const auto url = parse_url("HTTP://Example.COM:8080/path");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(percent_decode("a%20b%2F"), "a b/");
  EXPECT_EQ(percent_decode("bad%2"), std::nullopt);
  EXPECT_EQ(percent_decode("bad%zz"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
