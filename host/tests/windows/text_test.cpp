/*
 * Checks the conversions between UTF-8 and UTF-16 text at the Windows boundary. The strict ones,
 * widen, narrow and path_from_text, throw std::runtime_error on malformed input, while
 * narrow_for_display and path_text put U+FFFD in its place. The tests share no state, so their
 * order does not matter.
 */
#include "platform/windows/text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/windows/handles.h"

namespace vantrel::windows {
namespace {

TEST(Text, RoundTripsEveryPlane) {
  // ASCII, Latin, Chinese and a letter outside the basic plane (a surrogate pair in UTF-16).
  const std::string utf8 = "pet \xc3\xa9 \xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e \xf0\x9f\x90\x99";
  const std::wstring utf16 = L"pet \u00e9 \u738b\u5c0f\u660e \U0001F419";
  EXPECT_EQ(widen(utf8), utf16);
  EXPECT_EQ(narrow(utf16), utf8);
  EXPECT_EQ(widen(""), L"");
  EXPECT_EQ(narrow(L""), "");
  // The explicit length of 3 keeps the zero byte in the string; a conversion that stopped at a
  // terminator would give "a" and fail here.
  EXPECT_EQ(narrow(widen(std::string("a\0b", 3))), std::string("a\0b", 3));
}

TEST(Text, InvalidUtf8IsAnError) {
  for (const std::string bad : {"\xff", "abc\xc3", "\xed\xa0\x80" /* a surrogate */, "\xc0\xaf" /* overlong '/' */})
    EXPECT_THROW(widen(bad), std::runtime_error) << bad;
}

TEST(Text, UnpairedSurrogateFailsOrShowsAsReplacement) {
  const std::wstring lone = std::wstring(L"name") + wchar_t(0xD800) + L".txt";
  EXPECT_THROW(narrow(lone), std::runtime_error);
  EXPECT_EQ(narrow_for_display(lone), "name\xef\xbf\xbd.txt");
  EXPECT_EQ(path_text(std::filesystem::path(lone)), "name\xef\xbf\xbd.txt");
}

TEST(Text, PathsCrossAsUtf8) {
  const std::string text = "C:\\Users\\\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\\AppData";
  const auto path = path_from_text(text);
  EXPECT_EQ(path.native(), L"C:\\Users\\\u738b\u5c0f\u660e\\AppData");
  EXPECT_EQ(path_text(path), text);
  EXPECT_THROW(path_from_text("C:\\\xff"), std::runtime_error);
}

TEST(Text, SystemMessagesNameTheError) {
  const auto message = system_message(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(message.ends_with("(error 2)")) << message;
  EXPECT_GT(message.size(), std::string("(error 2)").size()) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  // A code without a system text falls back to the bare unsigned decimal number, without
  // parentheses: 0xDEADBEEF is 3735928559.
  EXPECT_EQ(system_message(0xDEADBEEF), "error 3735928559");
}

}  // namespace
}  // namespace vantrel::windows
