// The front end's files, compressed with Brotli at build time and compiled
// into the executable, and the rules that map a request path to one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct AssetEntry {
  std::string_view path;  // "/index.html"
  const std::uint8_t* data;
  std::size_t size;           // compressed
  std::size_t original_size;  // decompressed
};

/** The table generated at build time, sorted by path. */
std::span<const AssetEntry> embedded_assets();

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}
  const AssetEntry* find(std::string_view path) const;
  /** The decompressed bytes of `path`, or none when absent or undecodable. */
  std::optional<std::vector<std::uint8_t>> read(std::string_view path) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::span<const AssetEntry> entries_;
};

/**
 * Maps a request path to a table key: drops query and fragment and one
 * trailing "/", decodes percent-escapes, then tries the path, the path with
 * ".html", the path with "/index.html", and finally "/index.html".
 * None when nothing matches (a table without "/index.html").
 */
std::optional<std::string> resolve_asset_path(std::string_view request_path,
                                              const std::function<bool(std::string_view)>& exists);

/** Content type by file extension; "application/octet-stream" for unknown ones. */
std::string_view content_type_for(std::string_view path);

struct AssetReply {
  int status;
  std::string_view content_type;
  std::vector<std::uint8_t> body;
};

/** The full answer for a request path: 200 with the file, or 404 with a short text. */
AssetReply serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace vantrel
