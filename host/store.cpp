#include "store.h"

#include <fstream>

#include "call_args.h"
#include "platform/files.h"
#include "json_limits.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A store file is a plain name inside the data folder: no folders, no hidden
// files (the cookie jar is one), nothing that could climb out.
bool valid_file_name(const std::string& name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

/** The path as UTF-8 text for messages: string() is in the ANSI code page with some Windows compilers. */
std::string text_of(const fs::path& path) {
  const auto text = path.u8string();
  return {text.begin(), text.end()};
}

std::string file_of(const nlohmann::json& args, const std::string& operation) {
  auto file = string_arg(args, "file", "store." + operation);
  if (!valid_file_name(file)) throw CallError("invalid store file name: " + file);
  return file;
}

std::string key_of(const nlohmann::json& args, const std::string& operation) {
  return string_arg(args, "key", "store." + operation);
}

}  // namespace

KeyValueStores::KeyValueStores(std::filesystem::path folder) : folder_(std::move(folder)) {
  // Saves cut short by a crash leave their temporary files behind; nothing else can be writing them now.
  remove_stale_temp_files(folder_);
}

void KeyValueStores::write_atomically(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  try {
    write_file_atomically(path, text);
  } catch (const std::runtime_error& failure) {
    throw CallError(failure.what());
  }
}

std::optional<nlohmann::json> parse_store_text(std::string_view text) {
  auto value = parse_bounded_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

nlohmann::json KeyValueStores::read(const std::string& file) const {
  const fs::path path = folder_ / file;
  std::error_code error;
  if (!fs::exists(path, error)) return nlohmann::json::object();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CallError("cannot read store file " + text_of(path));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto value = parse_store_text(text);
  if (!value)
    throw CallError("store file " + text_of(path) + " is corrupt: it does not hold a JSON object nested at most " +
                    std::to_string(kMaxJsonDepth) + " deep");
  return *value;
}

nlohmann::json& KeyValueStores::loaded(const std::string& file) {
  const auto it = stores_.find(file);
  if (it == stores_.end()) throw CallError("store not loaded: " + file);
  return it->second;
}

nlohmann::json KeyValueStores::run(const std::string& operation, const nlohmann::json& args) {
  const std::string file = file_of(args, operation);
  if (operation == "load") {
    if (!stores_.contains(file)) stores_.emplace(file, read(file));
    return nullptr;
  }
  if (operation == "get_store") return stores_.contains(file) ? nlohmann::json(file) : nlohmann::json();

  auto& store = loaded(file);
  if (operation == "get") {
    const auto it = store.find(key_of(args, operation));
    return it == store.end() ? nlohmann::json() : nlohmann::json(*it);
  }
  if (operation == "set") {
    store[key_of(args, operation)] = value_arg(args, "value");
    return nullptr;
  }
  if (operation == "has") return store.contains(key_of(args, operation));
  if (operation == "delete") return store.erase(key_of(args, operation)) > 0;
  if (operation == "clear" || operation == "reset") {
    store = nlohmann::json::object();
    return nullptr;
  }
  if (operation == "keys" || operation == "values" || operation == "entries") {
    auto list = nlohmann::json::array();
    for (const auto& [key, value] : store.items()) {
      if (operation == "keys")
        list.push_back(key);
      else if (operation == "values")
        list.push_back(value);
      else
        list.push_back({key, value});
    }
    return list;
  }
  if (operation == "length") return store.size();
  if (operation == "reload") {
    store = read(file);
    return nullptr;
  }
  if (operation == "save") {
    write_atomically(folder_ / file, store.dump(2) + "\n");
    return nullptr;
  }
  throw CallError("unknown store operation: " + operation);
}

}  // namespace vantrel
