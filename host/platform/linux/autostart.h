// Starting the pet at login on a freedesktop.org desktop: an entry in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart). No entry, no start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace vantrel {

/**
 * The autostart entry's path for the application `identifier`:
 * $XDG_CONFIG_HOME/autostart/<identifier>.desktop, with ~/.config when
 * XDG_CONFIG_HOME is unset or not absolute. Throws std::runtime_error when
 * neither gives an absolute folder.
 */
std::filesystem::path autostart_entry_path(const std::string& identifier, const char* xdg_config_home,
                                           const char* home);

/** `executable` as one argument of a desktop entry's Exec key (quoted and escaped where needed). */
std::string desktop_exec_argument(std::string_view executable);

/** The autostart entry's text: starts `executable` with no arguments. */
std::string autostart_entry(const std::filesystem::path& executable, const std::string& icon_name);

/**
 * Writes (atomically) or removes the entry at `path`. Removing an entry that
 * is not there is no error. Throws std::runtime_error with a text for the user.
 */
void set_autostart(bool on, const std::filesystem::path& path, const std::filesystem::path& executable,
                   const std::string& icon_name);

/** The login start in the autostart folder that `xdg_config_home` or `home` give (empty: unset). */
class XdgAutostart final : public platform::LoginStart {
 public:
  XdgAutostart(std::string identifier, std::string xdg_config_home, std::string home, std::filesystem::path executable);
  std::string place() const override;
  std::string summary() const override;
  void set(bool on) override;

 private:
  std::string identifier_;
  std::string xdg_config_home_;
  std::string home_;
  std::filesystem::path executable_;
};

}  // namespace vantrel
