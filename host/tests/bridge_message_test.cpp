/*
 * Checks that a bridge message decodes either to a call or to the error text for the page. A table
 * pairs each message with the expected error, and checks after it cover a whole surrogate pair and
 * text that is not JSON.
 */
#include <gtest/gtest.h>

#include "bridge_message.h"
#include "json_limits.h"

namespace vantrel {
namespace {

TEST(BridgeMessage, DecodesCallsAndNamesWhatIsWrong) {
  // One level more than the limit, even before the objects around it are counted.
  const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  struct Case {
    std::string text;
    // Operation name passed alongside the text. It names the call in errors where the text could
    // not be parsed; when empty, the error says "the call".
    std::string hint;
    std::string error;  // empty: decodes
  };
  // A wrong, missing or non-string token, or a message that is no object, gives the same
  // foreign-caller error. Missing `args` is accepted and becomes an empty object. 2e308 is above
  // the largest double, about 1.8e308, so the parser's own message is passed on.
  const std::vector<Case> cases = {
      {R"({"token":"t1","op":"store.get","args":{"key":"k"}})", "", ""},
      {R"({"token":"t1","op":"app.info"})", "", ""},
      // Text cut in the middle of an emoji: a lone half of a surrogate pair.
      {R"({"token":"t1","op":"store.set","args":{"value":"pet \ud83d"}})", "store.set",
       "invalid args for `store.set`: a text holds a lone UTF-16 surrogate (a character cut in half); send whole "
       "characters"},
      {R"({"token":"t1","op":"store.set","args":{"value":"\ude00 after"}})", "",
       "invalid args for the call: a text holds a lone UTF-16 surrogate (a character cut in half); send whole "
       "characters"},
      {R"({"token":"t1","op":"store.set","args":{"value":)" + deep + "}}", "store.set",
       "invalid args for `store.set`: values nest deeper than 512 levels"},
      {R"({"token":"t1","op":"window.set_position","args":{"x":2e308}})", "",
       "malformed bridge message: [json.exception.out_of_range.406] number overflow parsing '2e308'"},
      {R"({"token":"other","op":"app.info"})", "", std::string(kForeignCaller)},
      {R"({"op":"app.info"})", "", std::string(kForeignCaller)},
      {R"({"token":1,"op":"app.info"})", "", std::string(kForeignCaller)},
      {R"(["t1"])", "", std::string(kForeignCaller)},
      {R"({"token":"t1","op":7})", "", "malformed bridge message: expected an operation name and an arguments object"},
      {R"({"token":"t1","op":"x","args":[1]})", "",
       "malformed bridge message: expected an operation name and an arguments object"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_bridge_message(c.text, "t1", c.hint);
    if (c.error.empty()) {
      // The streamed std::get runs only when the assertion fails, when the variant does hold the
      // error text.
      ASSERT_TRUE(std::holds_alternative<BridgeCall>(decoded)) << c.text << ": " << std::get<std::string>(decoded);
      EXPECT_TRUE(std::get<BridgeCall>(decoded).args.is_object());
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << c.text;
      EXPECT_EQ(std::get<std::string>(decoded), c.error);
    }
  }
  // The halves d83d and de00 combine to U+1F600, which is four bytes in UTF-8.
  EXPECT_EQ(std::get<BridgeCall>(decode_bridge_message(R"({"token":"t1","op":"x","args":{"v":"\ud83d\ude00"}})", "t1"))
                .args["v"],
            "\xF0\x9F\x98\x80")
      << "a whole pair is one character";
  EXPECT_TRUE(std::holds_alternative<std::string>(decode_bridge_message("{not json", "t1")));
}

}  // namespace
}  // namespace vantrel
