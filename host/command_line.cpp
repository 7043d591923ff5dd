#include "command_line.h"

#include <exception>

namespace vantrel {

CommandLineAction parse_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return StartPet{};
  const std::string& option = args[0];
  if (option == "--help" || option == "-h") {
    if (args.size() > 1) return UsageError{"--help takes no arguments"};
    return ShowHelp{};
  }
  if (option == "--version" || option == "-V") {
    if (args.size() > 1) return UsageError{"--version takes no arguments"};
    return ShowVersion{};
  }
  if (option == "--autostart" || option.starts_with("--autostart=")) {
    const bool inline_value = option.size() > std::string("--autostart").size();
    const std::size_t value_count = inline_value ? 0 : 1;
    if (args.size() < 1 + value_count) return UsageError{"--autostart needs a value: on or off"};
    if (args.size() > 1 + value_count) return UsageError{"--autostart takes one value: on or off"};
    const std::string value = inline_value ? option.substr(option.find('=') + 1) : args[1];
    if (value == "on") return SetAutostart{true};
    if (value == "off") return SetAutostart{false};
    return UsageError{"--autostart takes on or off, not '" + value + "'"};
  }
  return UsageError{"unknown option '" + option + "'"};
}

std::string usage_text(const std::string& product_name, const std::string& login_start_summary) {
  return "Usage: " + product_name +
         " [OPTION]\n"
         "A jellyfish desktop pet. Without an option, starts the pet; the tray icon's menu\n"
         "shows or hides it and quits.\n"
         "\n"
         "Options:\n"
         "  --autostart on|off  start the pet when you log in, or stop doing so\n"
         "                      (" +
         login_start_summary +
         "; off unless turned on)\n"
         "  -h, --help          show this help and exit\n"
         "  -V, --version       show the version and exit\n"
         "\n"
         "Environment:\n"
         "  VANTREL_REMOTE_DEBUGGING=1  let a web inspector connect on 127.0.0.1:9222\n";
}

int run_option(const CommandLineAction& action, const OptionContext& context, std::ostream& out, std::ostream& err) {
  if (std::holds_alternative<ShowHelp>(action)) {
    out << usage_text(context.product_name, context.login_start.summary());
    return 0;
  }
  if (std::holds_alternative<ShowVersion>(action)) {
    out << context.product_name << ' ' << context.version << '\n';
    return 0;
  }
  if (const auto* error = std::get_if<UsageError>(&action)) {
    err << context.product_name << ": " << error->message << "\nTry '" << context.product_name
        << " --help' for more information.\n";
    return 2;
  }
  if (const auto* autostart = std::get_if<SetAutostart>(&action)) {
    try {
      const auto path = context.login_start.place();
      context.login_start.set(autostart->on);
      if (autostart->on)
        out << context.product_name << " will start when you log in (" << path << ")\n";
      else
        out << context.product_name << " will not start when you log in (" << path << " is gone)\n";
      return 0;
    } catch (const std::exception& failure) {
      err << context.product_name << ": " << failure.what() << '\n';
      return 1;
    }
  }
  return 0;
}

}  // namespace vantrel
