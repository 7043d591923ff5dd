// The platform's start of the pet: its event loop, windows, tray and secret
// storage around the program, which the caller supplies.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/secrets.h"

namespace vantrel::platform {

/** The program the platform runs: built once the event loop is ready, dropped before the platform. */
class Program {
 public:
  virtual ~Program() = default;
  /** A second launch of the program: bring it forward. */
  virtual void activate_again() = 0;
};

struct PetStart {
  std::string identifier;             // single instance; names the cache and runtime folders
  std::filesystem::path data_folder;  // the web views keep their stored data in its "webview" folder
  bool remote_debugging = false;
  /** Builds and starts the program on the platform with its secret storage; throws on a fatal failure. */
  std::function<std::unique_ptr<Program>(Platform& platform, std::unique_ptr<SecretStore> secrets)> start;
};

/**
 * The program: reads its command line (UTF-8 text on every system) and runs the pet or the option
 * it names. Each system's entry point converts its arguments and calls it.
 */
int program_main(int argc, char** argv);

/** Runs the pet until it quits and answers the process's exit status; `argc`/`argv` go to the window system. */
int run_pet(const PetStart& start, int argc, char** argv);

}  // namespace vantrel::platform
