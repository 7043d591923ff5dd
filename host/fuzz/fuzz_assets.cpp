// Asset path resolution: any request path resolves to a key of the table or to nothing.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string, std::less<>> keys = {"/index.html",
                                                          "/panel.html",
                                                          "/embed/9orb/index.html",
                                                          "/_app/immutable/entry/app.js",
                                                          "/pet-packages/9orb/manifest.json",
                                                          "/favicon.png"};
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto resolved = vantrel::resolve_asset_path(path, [](std::string_view key) { return keys.contains(key); });
  if (!resolved || !keys.contains(*resolved)) std::abort();  // "/index.html" is always there
  if (vantrel::content_type_for(*resolved).empty()) std::abort();
  return 0;
}
