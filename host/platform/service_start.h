// Starting the pet service that comes with the program, on systems that do not start it by
// themselves on the first connection (host/platform/<system>/; the decision and the waiting
// are in host/local_service.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace vantrel::platform {

/** A service process this program started. It runs on when this object and the program are gone. */
class StartedService {
 public:
  virtual ~StartedService() = default;
  /** Whether the process has ended already (it could not listen, or it failed). */
  virtual bool ended() const = 0;
};

class ServiceStarter {
 public:
  virtual ~ServiceStarter() = default;
  /**
   * Starts the service on 127.0.0.1:`port`, out of sight and independent of this program; it
   * exits by itself after `idle_exit` without requests. Throws std::runtime_error.
   */
  virtual std::unique_ptr<StartedService> start(int port, std::chrono::seconds idle_exit) = 0;
  /** Where the service's output goes, for messages. */
  virtual std::string log_place() const = 0;
};

/**
 * How this program starts the pet service that comes with it, its output going to `log_file`.
 * None where the system starts the service itself when its port is first reached (systemd's
 * socket unit on Linux), or where no service came with this executable.
 */
std::unique_ptr<ServiceStarter> bundled_service_starter(const std::filesystem::path& log_file);

}  // namespace vantrel::platform
