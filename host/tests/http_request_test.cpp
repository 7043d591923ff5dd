#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "call_args.h"
#include "http_test_fixture.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::HttpFacilityTest;

TEST_F(HttpFacilityTest, PostWithHeadersAndBody) {
  const auto head = send("POST", server.url("/echo"), {'h', 'i'}, {{"Content-Type", "text/plain"}, {"x-one", "1"}});
  ASSERT_FALSE(head.contains("error")) << head.dump();
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "Fine");
  EXPECT_EQ(head["url"], server.url("/echo"));
  const auto body = json::parse(read_all(head).at(0));
  EXPECT_EQ(body["method"], "POST");
  EXPECT_EQ(body["body"], "hi");
  EXPECT_EQ(body["headers"]["content-type"], "text/plain");
  EXPECT_EQ(body["headers"]["x-one"], "1");
  EXPECT_EQ(body["headers"]["user-agent"], "vantrel-pet/test");
  int multi = 0;
  for (const auto& header : head["headers"]) multi += header[0] == "x-multi";
  EXPECT_EQ(multi, 2);
}

TEST_F(HttpFacilityTest, ScopeIsCheckedBeforeConnectingAndOnRedirects) {
  for (const auto* url : {"http://localhost:1/", "https://127.0.0.1/", "http://127.0.0.1@example.com/"}) {
    try {
      fetch({"POST", url, {}, {}});
      FAIL() << url;
    } catch (const CallError& error) {
      EXPECT_EQ(error.what(), "url not allowed on the configured scope: " + std::string(url));
    }
  }
  EXPECT_THROW(fetch({"POST", server.url("/echo"), {{"bad name", "x"}}, {}}), CallError);
  EXPECT_THROW(fetch({"POST", server.url("/echo"), {{"x", "a\r\nInjected: 1"}}, {}}), CallError);
  EXPECT_THROW(fetch({"PO ST", server.url("/echo"), {}, {}}), CallError);

  auto head = send("POST", server.url("/redirect-in"), {'x'});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], server.url("/echo"));
  EXPECT_EQ(json::parse(read_all(head).at(0))["method"], "GET") << "302 after POST continues as GET";

  head = send("POST", server.url("/redirect-out"));
  EXPECT_EQ(head["error"], "url not allowed on the configured scope: http://localhost:" +
                               server.url("").substr(std::string("http://127.0.0.1:").size()) + "/echo");
}

TEST_F(HttpFacilityTest, NoContentAndErrorStatusesAreReplies) {
  auto head = send("POST", server.url("/no-content"));
  EXPECT_EQ(head["status"], 204);
  EXPECT_TRUE(read_all(head).empty());
  head = send("POST", server.url("/missing"));
  EXPECT_EQ(head["status"], 404);
  EXPECT_EQ(read_all(head), std::vector<std::string>{"not here"});
  head = send("POST", "http://127.0.0.1:1/closed");
  ASSERT_TRUE(head.contains("error"));
}

TEST_F(HttpFacilityTest, HeadersThatBelongToTheClientAreRefused) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"Host", "pets.vantrel.example"},
      {"Cookie", "session=stolen"},
      {"Content-Length", "3"},
      {"Transfer-Encoding", "chunked"},
      {"Connection", "close"},
      {"Keep-Alive", "timeout=5"},
      {"Upgrade", "websocket"},
      {"TE", "trailers"},
      {"Trailer", "x"},
      {"Expect", "100-continue"},
      {"Accept-Encoding", "identity"},
      {"Origin", "https://evil.example"},
      {"Referer", "https://evil.example/"},
      {"Proxy-Authorization", "Basic eDp5"},
      {"Sec-Fetch-Site", "none"},
      {"X-HTTP-Method-Override", "GET, TRACE"},
  };
  for (const auto& header : refused) {
    try {
      fetch({"POST", server.url("/echo"), {header}, {}});
      ADD_FAILURE() << header.first;
    } catch (const CallError& error) {
      std::string lower = header.first;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_EQ(error.what(), "invalid header name: " + lower);
    }
  }
  for (const auto* method : {"CONNECT", "trace", "TRACK"})
    EXPECT_THROW(fetch({method, server.url("/echo"), {}, {}}), CallError) << method;

  const auto head = send("POST", server.url("/echo"), {'x'},
                         {{"Accept", "application/json, text/event-stream"},
                          {"Mcp-Session-Id", "abc"},
                          {"X-HTTP-Method-Override", "PATCH"}});
  const auto echoed = json::parse(read_all(head).at(0))["headers"];
  EXPECT_EQ(echoed["accept"], "application/json, text/event-stream");
  EXPECT_EQ(echoed["mcp-session-id"], "abc");
  EXPECT_EQ(echoed["host"], server.url("").substr(std::string("http://").size()));
}

TEST_F(HttpFacilityTest, BodyGoesWithTheContentTypeThePageGaveOrNone) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    json expected;
  };
  for (const auto& [headers, expected] : std::vector<Case>{
           {{}, nullptr},
           {{{"Content-Type", "application/json"}}, "application/json"},
           {{{"content-type", "text/plain;charset=UTF-8"}}, "text/plain;charset=UTF-8"},
       }) {
    const auto head = send("POST", server.url("/echo"), {'{', '}'}, headers);
    const auto echoed = json::parse(read_all(head).at(0));
    EXPECT_EQ(echoed["body"], "{}");
    EXPECT_EQ(echoed["headers"].value("content-type", json()), expected) << echoed.dump();
  }
}

TEST_F(HttpFacilityTest, LoopbackRequestsIgnoreProxiesFromTheEnvironment) {
  // A proxy that cannot be reached: a request that tried it would fail.
  for (const auto* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::setenv(name, "http://127.0.0.1:1", 1);
  const auto head = send("POST", server.url("/echo"));
  for (const auto* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
  ASSERT_FALSE(head.contains("error")) << head.dump();
  EXPECT_EQ(head["status"], 200);
}

}  // namespace
}  // namespace vantrel
