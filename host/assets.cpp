#include "assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "url.h"

namespace vantrel {

const AssetEntry* AssetTable::find(std::string_view path) const {
  const auto it = std::ranges::lower_bound(entries_, path, {}, &AssetEntry::path);
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::read(std::string_view path) const {
  const auto* entry = find(path);
  if (!entry) return std::nullopt;
  std::vector<std::uint8_t> out(entry->original_size);
  std::size_t decoded_size = out.size();
  if (BrotliDecoderDecompress(entry->size, entry->data, &decoded_size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded_size != entry->original_size)
    return std::nullopt;
  return out;
}

std::optional<std::string> resolve_asset_path(std::string_view request_path,
                                              const std::function<bool(std::string_view)>& exists) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  // A malformed escape is kept as written.
  std::string key = percent_decode(path).value_or(std::string(path));
  if (key.empty()) key = "/index.html";
  if (!key.starts_with('/')) key.insert(key.begin(), '/');

  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".woff2", "font/woff2"},
      {".map", "application/json"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

AssetReply serve_asset(const AssetTable& table, std::string_view request_path) {
  const auto key = resolve_asset_path(request_path, [&](std::string_view p) { return table.find(p) != nullptr; });
  if (key) {
    if (auto body = table.read(*key)) return {200, content_type_for(*key), std::move(*body)};
  }
  static constexpr std::string_view kNotFound = "404 Not Found";
  return {404, "text/plain", {kNotFound.begin(), kNotFound.end()}};
}

}  // namespace vantrel
