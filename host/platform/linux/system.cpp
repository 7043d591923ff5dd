#include <cstdlib>
#include <string_view>

#include "platform/linux/autostart.h"
#include "platform/system.h"

namespace vantrel::platform {

namespace fs = std::filesystem;

fs::path data_folder(const std::string& identifier) {
  // $XDG_DATA_HOME/<identifier>, default ~/.local/share/<identifier>.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/')
    return fs::path(data_home) / identifier;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / identifier;
}

fs::path own_executable(const char* argv0) {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (!error) return path;
  const std::string_view name = argv0 ? argv0 : "vantrel-pet";
  // A bare name is looked up on PATH when the entry runs.
  if (name.find('/') == std::string_view::npos) return fs::path(name);
  return fs::absolute(name, error);
}

std::unique_ptr<LoginStart> login_start(const std::string& identifier, const fs::path& executable) {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  return std::make_unique<XdgAutostart>(identifier, variable("XDG_CONFIG_HOME"), variable("HOME"), executable);
}

}  // namespace vantrel::platform
