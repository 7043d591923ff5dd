// The pet service that comes with the Windows program: node\node.exe and the service under
// service\, beside the executable. Started hidden, with no console of its own to
// show and nothing of the program's but its log file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/service_start.h"

namespace vantrel::windows {

/**
 * The service's script in the program's folder: the service bundled into one file
 * (service\vantrel-pet-service.mjs) where there is one, else the npm tree's command
 * (service\node_modules\@vantrel\vantrel-pet\bin\vantrel-pet.js).
 */
std::filesystem::path service_script(const std::filesystem::path& program_folder);

/** The Node.js that runs it, relative to the program's folder. */
std::filesystem::path service_node(const std::filesystem::path& program_folder);

/**
 * Starts the service laid out in `program_folder`, its output going to `log_file`; none when
 * node.exe or the service's script is not there.
 */
std::unique_ptr<platform::ServiceStarter> service_starter_in(const std::filesystem::path& program_folder,
                                                             const std::filesystem::path& log_file);

/** One argument of a command line, quoted so that CommandLineToArgvW and the C runtime read it back whole. */
std::wstring quote_argument(std::wstring_view argument);

}  // namespace vantrel::windows
