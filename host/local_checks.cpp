#include "local_checks.h"

namespace vantrel {

std::vector<std::string> detect_local_tools(std::string_view search_path) {
  std::vector<std::string> found;
  for (const char* name : {"claude", "codex", "ollama"}) {
    if (find_executable(name, search_path)) found.emplace_back(name);
  }
  return found;
}

}  // namespace vantrel
