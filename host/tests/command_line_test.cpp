/*
 * Checks the path from command-line arguments to an action, and from the action to its effect on
 * the login entry, the output and the exit status. The first tests call the parser, the quoting of
 * the program path and the choice of configuration folder as plain functions. The AutostartSwitch
 * tests then run whole options against a temporary configuration folder, so what carries over from
 * one run to the next within a test is the files on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "command_line.h"
#include "platform/linux/autostart.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

/** An action as text, so a table can name the expected one. */
std::string describe(const CommandLineAction& action) {
  if (std::holds_alternative<StartPet>(action)) return "start";
  if (std::holds_alternative<ShowHelp>(action)) return "help";
  if (std::holds_alternative<ShowVersion>(action)) return "version";
  if (const auto* autostart = std::get_if<SetAutostart>(&action))
    return autostart->on ? "autostart on" : "autostart off";
  // Reached only for UsageError, as the branches above return for the others. An action type added
  // without a branch here would make std::get throw.
  return "error: " + std::get<UsageError>(action).message;
}

// Both "--autostart on" and "--autostart=on" are read, and the value is case-sensitive.
// "--autostart=" has an empty value, which is a different mistake from having none. An extra
// argument is an error even if it is a valid option by itself.
TEST(CommandLine, ReadsEachOption) {
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, "start"},
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"--version"}, "version"},
      {{"-V"}, "version"},
      {{"--autostart", "on"}, "autostart on"},
      {{"--autostart", "off"}, "autostart off"},
      {{"--autostart=on"}, "autostart on"},
      {{"--autostart=off"}, "autostart off"},
      {{"--autostart"}, "error: --autostart needs a value: on or off"},
      {{"--autostart", "ON"}, "error: --autostart takes on or off, not 'ON'"},
      {{"--autostart="}, "error: --autostart takes on or off, not ''"},
      {{"--autostart", "on", "off"}, "error: --autostart takes one value: on or off"},
      {{"--autostart=on", "off"}, "error: --autostart takes one value: on or off"},
      {{"--help", "me"}, "error: --help takes no arguments"},
      {{"--version", "--help"}, "error: --version takes no arguments"},
      {{"--autostarts"}, "error: unknown option '--autostarts'"},
      {{"pet.png"}, "error: unknown option 'pet.png'"},
  };
  // The arguments are joined only to label a failing case.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    EXPECT_EQ(describe(parse_command_line(c.args)), c.expected) << joined;
  }
}

// A space, quote, backslash, dollar sign or backtick puts the whole path in double quotes. Inside
// them a double quote, backslash, dollar sign or backtick also gets a backslash, while a single
// quote stays bare. A percent sign is doubled and needs no quotes: "100%" becomes "100%%". This
// matters because a desktop expands percent codes in an Exec line.
TEST(CommandLine, ExecArgumentQuotesWhatADesktopWouldSplitOrExpand) {
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"/usr/bin/vantrel-pet", "/usr/bin/vantrel-pet"},
      {"/opt/my pets/vantrel-pet", "\"/opt/my pets/vantrel-pet\""},
      {"/home/a/100%/vantrel-pet", "/home/a/100%%/vantrel-pet"},
      {"/home/a/$HOME/vantrel-pet", "\"/home/a/\\$HOME/vantrel-pet\""},
      {"/home/a/\"q\"/x", "\"/home/a/\\\"q\\\"/x\""},
      {"/home/a\\b/x", "\"/home/a\\\\b/x\""},
      {"/home/it's/x", "\"/home/it's/x\""},
      {"/home/`id`/x", "\"/home/\\`id\\`/x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.expected) << c.path;
}

// XDG_CONFIG_HOME counts only when it is an absolute path. Unset, empty or relative, it gives way
// to ".config" under the home folder, and if the home folder is unset or relative too, the call
// throws.
TEST(CommandLine, AutostartFolderFollowsXdgConfigHome) {
  const struct {
    const char* xdg_config_home;
    const char* home;
    std::string expected;  // empty: no folder can be found
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart/com.vantrel.pet.desktop"},
      {nullptr, "/home/u", "/home/u/.config/autostart/com.vantrel.pet.desktop"},
      {"", "/home/u", "/home/u/.config/autostart/com.vantrel.pet.desktop"},
      {"relative/cfg", "/home/u", "/home/u/.config/autostart/com.vantrel.pet.desktop"},
      {nullptr, nullptr, ""},
      {"relative", "also-relative", ""},
  };
  for (const auto& c : cases) {
    // The pointers may be null, and a std::string must not be built from null, so "(unset)" takes
    // their place in the label.
    const std::string label =
        std::string(c.xdg_config_home ? c.xdg_config_home : "(unset)") + " / " + (c.home ? c.home : "(unset)");
    if (c.expected.empty()) {
      EXPECT_THROW(autostart_entry_path("com.vantrel.pet", c.xdg_config_home, c.home), std::runtime_error) << label;
    } else {
      EXPECT_EQ(autostart_entry_path("com.vantrel.pet", c.xdg_config_home, c.home), c.expected) << label;
    }
  }
}

// Gives each test an empty folder that serves as the configuration home, and runs options as the
// program would, with the output captured.
class AutostartSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    folder = fs::path(::testing::TempDir()) / ("autostart-" + std::to_string(::getpid()));
    // A run that ended early may have left a folder under the same process id, so it is cleared
    // before use.
    fs::remove_all(folder);
    fs::create_directories(folder);
    config_home = (folder / "config").string();
  }
  void TearDown() override { fs::remove_all(folder); }

  // Parses and runs one command line and returns its exit status. Both streams are emptied first,
  // so `out` and `err` hold the text of the latest run only.
  int run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    // Built anew for each run, so a later "off" has to find the entry on disk and not in memory.
    // The program path has a space in it so that the quoting shows up in the entry.
    XdgAutostart login_start{"com.vantrel.pet", config_home, "/nonexistent", "/opt/my pets/vantrel-pet"};
    const OptionContext context{"vantrel-pet", "0.1.0", login_start};
    return run_option(parse_command_line(args), context, out, err);
  }
  fs::path entry() const { return fs::path(config_home) / "autostart" / "com.vantrel.pet.desktop"; }
  // Gives an empty string when the entry does not exist, as the stream then fails to open.
  std::string entry_text() const {
    std::ifstream in(entry());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder;
  std::string config_home;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(AutostartSwitch, OnWritesTheEntryAndOffRemovesIt) {
  EXPECT_FALSE(fs::exists(entry())) << "off until asked";
  ASSERT_EQ(run({"--autostart", "on"}), 0) << err.str();
  EXPECT_EQ(out.str(), "vantrel-pet will start when you log in (" + entry().string() + ")\n");
  const auto text = entry_text();
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  // The newlines on both sides make the search match a whole line, so "Exec=" cannot match the end
  // of "TryExec=".
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  // Exec is quoted because of the space in the path, while TryExec takes the same path as it is.
  EXPECT_NE(text.find("\nExec=\"/opt/my pets/vantrel-pet\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTryExec=/opt/my pets/vantrel-pet\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=com.vantrel.pet\n"), std::string::npos) << text;

  ASSERT_EQ(run({"--autostart=on"}), 0) << "turning it on again rewrites the same entry";
  // Writing twice must give the same text, with nothing appended or doubled.
  EXPECT_EQ(entry_text(), text);
  for (const auto& file : fs::directory_iterator(entry().parent_path()))
    EXPECT_EQ(file.path().filename(), "com.vantrel.pet.desktop") << "no temporary file is left";

  ASSERT_EQ(run({"--autostart", "off"}), 0) << err.str();
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(run({"--autostart", "off"}), 0) << "off when already off is no error";
}

// Turning autostart off removes only the program's own file; the folder and other programs'
// entries stay.
TEST_F(AutostartSwitch, OffLeavesOtherAutostartEntriesAlone) {
  fs::create_directories(entry().parent_path());
  std::ofstream(entry().parent_path() / "other.desktop") << "[Desktop Entry]\n";
  ASSERT_EQ(run({"--autostart", "on"}), 0);
  ASSERT_EQ(run({"--autostart", "off"}), 0);
  EXPECT_TRUE(fs::exists(entry().parent_path() / "other.desktop"));
}

TEST_F(AutostartSwitch, AFolderThatCannotBeWrittenIsReported) {
  // The configuration folder is a file: the entry cannot be written, nor removed.
  std::ofstream(config_home) << "not a folder";
  // Status 1 means that the switch could not be carried out; mistakes in the arguments give 2. The
  // error goes to `err`, and `out` must stay empty so that no success is reported.
  EXPECT_EQ(run({"--autostart", "on"}), 1);
  EXPECT_NE(err.str().find("vantrel-pet: cannot write " + entry().string()), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(run({"--autostart", "off"}), 1);
  EXPECT_NE(err.str().find("vantrel-pet: cannot remove " + entry().string()), std::string::npos) << err.str();
}

// Help and version succeed and write to `out`, while a bad value gives status 2 and a pointer to
// --help on `err`.
TEST_F(AutostartSwitch, HelpVersionAndMistakes) {
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out.str(), "vantrel-pet 0.1.0\n");
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_TRUE(out.str().starts_with("Usage: vantrel-pet [OPTION]\n")) << out.str();
  EXPECT_NE(out.str().find("--autostart on|off"), std::string::npos);
  EXPECT_EQ(run({"--autostart", "maybe"}), 2);
  EXPECT_EQ(err.str(),
            "vantrel-pet: --autostart takes on or off, not 'maybe'\nTry 'vantrel-pet --help' for more information.\n");
  // None of these runs, the refused switch included, may create the entry.
  EXPECT_FALSE(fs::exists(entry()));
}

}  // namespace
}  // namespace vantrel
