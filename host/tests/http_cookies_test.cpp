#include <gtest/gtest.h>

#include <fstream>

#include "http_test_fixture.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpFacilityTest;

TEST_F(HttpFacilityTest, CookiesSurviveARestart) {
  auto head = send("POST", server.url("/set-cookie"));
  read_all(head);
  http.reset();  // the jar is written when the facility stops
  ASSERT_TRUE(fs::exists(folder / ".cookies"));
  http = std::make_unique<HttpFacility>(platform, capabilities, folder / ".cookies", "vantrel-pet/test");
  head = send("POST", server.url("/echo"));
  EXPECT_EQ(json::parse(read_all(head).at(0))["headers"]["cookie"], "session=abc123");
}

TEST_F(HttpFacilityTest, CookieJarIsPrivateAndReplacedWhole) {
  http.reset();
  {
    std::ofstream(folder / ".cookies") << "# Netscape HTTP Cookie File\n";
    fs::permissions(folder / ".cookies",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  http = std::make_unique<HttpFacility>(platform, capabilities, folder / ".cookies", "vantrel-pet/test");
  const auto private_mode = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(folder / ".cookies").permissions(), private_mode) << "a jar made readable earlier";

  read_all(send("POST", server.url("/set-cookie")));
  // Written as soon as a reply set a cookie, not only at exit.
  std::ifstream in(folder / ".cookies");
  const std::string jar{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(jar.find("session\tabc123"), std::string::npos) << jar;
  EXPECT_EQ(fs::status(folder / ".cookies").permissions(), private_mode);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace vantrel
