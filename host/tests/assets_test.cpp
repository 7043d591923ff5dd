/*
 * Checks how a request path becomes the path of an embedded file, which content type that file
 * gets, and how Brotli-packed entries are unpacked and served. The path tests use plain predicates
 * in place of a table, so the fallbacks are checked without any compressed data. The table tests
 * build small tables from text packed by compress(), and the last test opens the table built into
 * the program.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>

#include "assets.h"

namespace vantrel {
namespace {

// The query and fragment are dropped and escapes decoded before the lookup. "/%70anel" becomes
// "/panel", which is no file, so "/panel.html" answers. A path that matches nothing falls back to
// "/index.html", even when it looks like a script.
TEST(AssetPath, ResolvesPagesWithFallbacks) {
  // The transparent comparator std::less<> lets contains() take the string_view without building a
  // string first.
  const std::set<std::string, std::less<>> files = {"/index.html", "/panel.html", "/embed/9orb/index.html",
                                                    "/_app/immutable/main.js", "/a b.png"};
  const auto exists = [&](std::string_view path) { return files.contains(path); };
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/panel", "/panel.html"},
      {"/panel.html", "/panel.html"},
      {"/panel/", "/panel.html"},
      {"/embed/9orb", "/embed/9orb/index.html"},
      {"/embed/9orb/", "/embed/9orb/index.html"},
      {"/embed/9orb/?color=%23fff&scale=2", "/embed/9orb/index.html"},
      {"/panel#section", "/panel.html"},
      {"/_app/immutable/main.js?v=1", "/_app/immutable/main.js"},
      {"/a%20b.png", "/a b.png"},
      {"/%70anel", "/panel.html"},
      {"/no/such/file.js", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
  };
  for (const auto& [request, expected] : cases) {
    EXPECT_EQ(resolve_asset_path(request, exists), expected) << request;
  }
}

// The fallback page must itself exist, otherwise there is no path to return.
TEST(AssetPath, NothingWithoutRootPage) {
  EXPECT_EQ(resolve_asset_path("/missing", [](std::string_view) { return false; }), std::nullopt);
}

TEST(AssetPath, ContentTypes) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/a/b.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/s.css"), "text/css");
  EXPECT_EQ(content_type_for("/pet-packages/9orb/manifest.json"), "application/json");
  EXPECT_EQ(content_type_for("/favicon.png"), "image/png");
  EXPECT_EQ(content_type_for("/generated/logo.svg"), "image/svg+xml");
  // A name without an extension gets the generic binary type.
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

std::vector<std::uint8_t> compress(std::string_view text) {
  // The buffer starts at the encoder's upper bound for this input length. `size` goes in as the
  // capacity and comes out as the bytes written, so the resize keeps just the packed data.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(AssetTable, ServesDecompressedFilesAndNotFound) {
  const auto index = compress("<!doctype html>root");
  const auto script = compress("console.log(1)");
  // Entries hold raw pointers into `index` and `script`, so both vectors must outlive the table.
  // The last number is the unpacked length: 14 for "console.log(1)", 19 for the page.
  const AssetEntry entries[] = {{"/app.js", script.data(), script.size(), 14},
                                {"/index.html", index.data(), index.size(), 19}};
  const AssetTable table(entries);

  auto reply = serve_asset(table, "/app.js");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "text/javascript");
  EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), "console.log(1)");

  reply = serve_asset(table, "/unknown/page");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), "<!doctype html>root");

  // The span covers only "/app.js", so the fallback finds no root page and the answer is 404.
  const AssetTable without_root(std::span(entries, 1));
  EXPECT_EQ(serve_asset(without_root, "/unknown").status, 404);
}

TEST(AssetTable, CorruptEntryIsNotServed) {
  // These bytes do not unpack to the declared 10, so read() must return nothing and not a partial
  // page.
  const std::uint8_t garbage[] = {1, 2, 3, 4};
  const AssetEntry entries[] = {{"/index.html", garbage, sizeof garbage, 10}};
  EXPECT_EQ(AssetTable(entries).read("/index.html"), std::nullopt);
}

TEST(AssetTable, EmbeddedTableHasThePages) {
  const AssetTable table(embedded_assets());
  for (const char* page : {"/index.html", "/panel.html", "/embed/9orb/index.html"}) {
    const auto bytes = table.read(page);
    // ASSERT ends the test here, because the next line dereferences `bytes`.
    ASSERT_TRUE(bytes) << page;
    EXPECT_NE(std::string(bytes->begin(), bytes->end()).find("<html"), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace vantrel
