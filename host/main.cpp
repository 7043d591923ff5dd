// vantrel-pet: a desktop pet. Reads the command line and the configuration,
// then hands over to the platform's start of the pet. The system's own entry
// point (host/platform/<system>/main.cpp) calls program_main.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>
#include <variant>

#include "app.h"
#include "build_config.h"
#include "command_line.h"
#include "platform/entry.h"
#include "platform/system.h"

namespace {

bool setting_on(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string_view(value) != "0";
}

vantrel::AppConfig configuration() {
  vantrel::AppConfig config;
  config.cloud_endpoint = VANTREL_CLOUD_ENDPOINT;
  config.data_folder = vantrel::platform::data_folder(config.identifier);
  config.remote_debugging = setting_on("VANTREL_REMOTE_DEBUGGING");
  return config;
}

}  // namespace

int vantrel::platform::program_main(int argc, char** argv) {
  const auto action = vantrel::parse_command_line({argv + 1, argv + argc});
  if (!std::holds_alternative<vantrel::StartPet>(action)) {
    const vantrel::AppConfig identity;
    const auto login = vantrel::platform::login_start(identity.identifier, vantrel::platform::own_executable(argv[0]));
    return vantrel::run_option(action, {identity.product_name, identity.version, *login}, std::cout, std::cerr);
  }
  const auto config = configuration();
  const vantrel::platform::PetStart start{
      config.identifier, config.data_folder, config.remote_debugging,
      [&config](vantrel::platform::Platform& platform, std::unique_ptr<vantrel::SecretStore> secrets) {
        auto app = std::make_unique<vantrel::App>(config, platform, std::move(secrets));
        app->start();
        return std::unique_ptr<vantrel::platform::Program>(std::move(app));
      }};
  return vantrel::platform::run_pet(start, argc, argv);
}
