// The platform's start of the pet: its event loop, windows, tray and secret
// storage around the program.
#pragma once

#include "app.h"

namespace vantrel::platform {

/** Runs the pet until it quits and answers the process's exit status; `argc`/`argv` go to the window system. */
int run_pet(const AppConfig& config, int argc, char** argv);

}  // namespace vantrel::platform
