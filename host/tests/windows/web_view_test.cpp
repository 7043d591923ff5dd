// The web views' pieces that do not need the WebView2 Runtime (which Wine lacks): the origin
// the pages are served on, the calls pages post and their replies, the runtime's presence.
#include "platform/win32/webview2_loader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/webview_bridge.h"

namespace vantrel::platform::win32 {
namespace {

TEST(WebViewOrigin, ServesOnlyTheApplicationsOwnOrigin) {
  const struct {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"https://app.localhost/", "/"},
      {"https://app.localhost/assets/pet.js?v=2#top", "/assets/pet.js?v=2#top"},
      {"https://app.localhost", std::nullopt},
      {"https://app.localhost.example.com/", std::nullopt},
      {"https://app.localhost:8443/", std::nullopt},
      {"http://app.localhost/", std::nullopt},
      {"https://example.com/https://app.localhost/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(own_origin_path(c.uri), c.path) << c.uri;
  EXPECT_TRUE(navigation_allowed("about:blank"));
  EXPECT_TRUE(navigation_allowed("https://app.localhost/panel.html"));
  EXPECT_FALSE(navigation_allowed("https://example.com/"));
  EXPECT_FALSE(navigation_allowed("file:///C:/Windows/win.ini"));
}

TEST(WebViewBridge, ReadsTheCallsThePagesPoster) {
  const auto call = read_posted_call(R"({"vantrelCall":3,"message":{"token":"t","op":"pet.move","args":{}}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 3);
  // Both sides are parsed before comparing, so key order and spacing in the forwarded text do not
  // matter.
  EXPECT_EQ(nlohmann::json::parse(call->text), nlohmann::json::parse(R"({"token":"t","op":"pet.move","args":{}})"));
  EXPECT_EQ(call->operation_hint, "pet.move");

  // An "op" that is no string does not spoil the call: it is still read, with an empty hint.
  const auto without_op = read_posted_call(R"({"vantrelCall":4,"message":{"op":5}})");
  ASSERT_TRUE(without_op);
  EXPECT_EQ(without_op->operation_hint, "");

  // In turn: a string instead of an object, no call id, an id that is a string, no message, and
  // text that is no JSON.
  for (const char* other :
       {R"("text")", R"({"message":{}})", R"({"vantrelCall":"1","message":{}})", R"({"vantrelCall":1})", "not json"})
    EXPECT_FALSE(read_posted_call(other)) << other;
}

TEST(WebViewBridge, RepliesCarryTheCallsIdAndTheValuesJsonText) {
  const nlohmann::json value = {{"name", "小橘"}, {"count", 2}};
  const auto resolved = nlohmann::json::parse(reply_resolved(7, value));
  EXPECT_EQ(resolved["vantrelReply"], 7);
  // The value travels as JSON text inside a JSON string, so it takes two parses: one for the
  // reply, one for its "text".
  EXPECT_EQ(nlohmann::json::parse(resolved["text"].get<std::string>()), value);
  EXPECT_FALSE(resolved.contains("error"));

  const auto rejected = nlohmann::json::parse(reply_rejected(8, "没有这个操作"));
  EXPECT_EQ(rejected["vantrelReply"], 8);
  EXPECT_EQ(rejected["error"], "没有这个操作");
  // A reply carries either "text" or "error", so the presence of one key tells success from
  // failure.
  EXPECT_FALSE(rejected.contains("text"));
}

TEST(WebViewRuntime, AnEmptyOrZeroVersionIsNoRuntime) {
  EXPECT_FALSE(runtime_version_usable(L""));
  EXPECT_FALSE(runtime_version_usable(L"0.0.0.0"));
  EXPECT_TRUE(runtime_version_usable(L"131.0.2903.40"));
}

TEST(WebViewRuntime, TheMessageSaysWhereToGetItAndWhatFailed) {
  const auto text = missing_runtime_text("找不到 WebView2Loader.dll");
  EXPECT_NE(text.find(L"WebView2"), std::wstring::npos);
  EXPECT_NE(text.find(kRuntimeDownload), std::wstring::npos);
  // The reason goes in as UTF-8 and must come out intact in UTF-16, Chinese letters included.
  EXPECT_NE(text.find(L"找不到 WebView2Loader.dll"), std::wstring::npos);
}

}  // namespace
}  // namespace vantrel::platform::win32
