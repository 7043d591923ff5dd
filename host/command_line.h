// The program's command-line options: --help, --version and --autostart on|off.
// Without options the pet starts.
#pragma once

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/system.h"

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

/** The text --help prints; `login_start_summary` says where the login entry goes. */
std::string usage_text(const std::string& product_name, const std::string& login_start_summary);

/** What the options need to know of the program and its surroundings. */
struct OptionContext {
  std::string product_name;
  std::string version;
  platform::LoginStart& login_start;
};

/** Carries out an action other than StartPet, printing to `out` and `err`; answers the exit status. */
int run_option(const CommandLineAction& action, const OptionContext& context, std::ostream& out, std::ostream& err);

}  // namespace vantrel
