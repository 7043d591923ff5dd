#include "platform/page_events.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(PageEvents, PayloadTextIsAsciiJsonWhateverItHolds) {
  // A line separator, a closing script tag and a byte that is no UTF-8.
  const nlohmann::json payload = {{"a", "\u2028</script>"}, {"b", std::string("x\xff")}};
  const auto text = event_payload_text(payload);
  EXPECT_EQ(text, R"({"a":"\u2028</script>","b":"x\ufffd"})");
  EXPECT_EQ(nlohmann::json::parse(text)["a"], "\u2028</script>");
}

TEST(PageEvents, ScriptQuotesTheEventName) {
  EXPECT_EQ(event_script("panel-\"show", "890,172"), R"(window.__vantrelDeliver?.("panel-\"show","890,172");)");
}

}  // namespace
}  // namespace vantrel::platform
