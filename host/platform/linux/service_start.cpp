#include "platform/service_start.h"

namespace vantrel::platform {

// systemd's user socket unit listens on the service's port and starts the service on the first
// connection (packaging/systemd): the program has nothing to start.
std::unique_ptr<ServiceStarter> bundled_service_starter(const std::filesystem::path&) { return nullptr; }

}  // namespace vantrel::platform
