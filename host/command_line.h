// The program's command-line options: --help, --version and --autostart on|off.
// Without options the pet starts.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

struct StartPet {};
struct ShowHelp {};
struct ShowVersion {};
struct SetAutostart {
  bool on = false;
};
struct UsageError {
  std::string message;
};

using CommandLineAction = std::variant<StartPet, ShowHelp, ShowVersion, SetAutostart, UsageError>;

/** Reads the arguments after the program name. */
CommandLineAction parse_command_line(const std::vector<std::string>& args);

/** The text --help prints. */
std::string usage_text(const std::string& product_name);

/** What the options need to know of the program and its surroundings. */
struct OptionContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  const char* xdg_config_home = nullptr;
  const char* home = nullptr;
  std::filesystem::path executable;
};

/** Carries out an action other than StartPet, printing to `out` and `err`; answers the exit status. */
int run_option(const CommandLineAction& action, const OptionContext& context, std::ostream& out, std::ostream& err);

}  // namespace vantrel
