// The pages' key-value stores: one JSON object per file in the application
// data folder, written atomically. A file that cannot be read as an object is
// reported and left as it is.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel {

/** A store file's content: one JSON object, nested within the host's limit; none otherwise. */
std::optional<nlohmann::json> parse_store_text(std::string_view text);

class KeyValueStores {
 public:
  /** Removes what interrupted saves left in `folder`. */
  explicit KeyValueStores(std::filesystem::path folder);

  /**
   * Runs a store operation ("load", "get", "set", ... "save") for the file
   * named in `args["file"]`. Throws CallError with the text for the page.
   */
  nlohmann::json run(const std::string& operation, const nlohmann::json& args);

  /** Writes `text` to `path` through a temporary file and a rename. Throws CallError. */
  static void write_atomically(const std::filesystem::path& path, const std::string& text);

 private:
  nlohmann::json& loaded(const std::string& file);
  nlohmann::json read(const std::string& file) const;

  std::filesystem::path folder_;
  std::map<std::string, nlohmann::json> stores_;
};

}  // namespace vantrel
