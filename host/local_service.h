// The pet service on this computer, started on demand where the system does not do it (Windows
// has no socket activation): before a request to the build's loopback endpoint is sent, the
// service is started if its port refuses connections, and the request waits until the port
// answers. The service exits by itself when it has been idle for a while; the next request
// starts it again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/service_start.h"

namespace vantrel {

class LocalService {
 public:
  /** Whether something accepts a TCP connection on 127.0.0.1:port within the limit. */
  using Probe = std::function<bool(int port, std::chrono::milliseconds limit)>;

  /** How long the service the program starts stays up without requests (as the Linux socket unit's). */
  static constexpr std::chrono::seconds kIdleExit{300};

  struct Timing {
    // Windows answers a connection to a closed port only after its SYN retries (about 2 s): a
    // probe that has not connected by then counts as refused.
    std::chrono::milliseconds probe_limit{500};
    // The first start after installation is the slowest: a virus scanner reads node.exe and
    // the service's files first.
    std::chrono::milliseconds start_limit{30000};
    std::chrono::milliseconds poll_interval{100};
    std::chrono::seconds idle_exit{kIdleExit};
  };

  /** The port of `endpoint` when it is plain HTTP on this computer (a service the program can start). */
  static std::optional<int> endpoint_port(std::string_view endpoint);

  /**
   * The service behind `endpoint`, started by `starter`. None when the endpoint is not plain
   * HTTP on this computer, or when there is nothing to start (no starter on this system).
   */
  static std::unique_ptr<LocalService> for_endpoint(std::string_view endpoint,
                                                    std::unique_ptr<platform::ServiceStarter> starter);

  LocalService(int port, std::unique_ptr<platform::ServiceStarter> starter, Probe probe, Timing timing);
  /** Stops waiting for a start under way; the `then`s still queued are dropped. */
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  /** Whether a request to `url` goes to this service: plain HTTP to its port on this computer. */
  bool serves(std::string_view url) const;

  /**
   * Makes sure the port answers, starting the service when it refuses. Blocks for up to the
   * start limit: call it off the UI thread. None once the port answers, else why it does not.
   */
  std::optional<std::string> ensure();

  /**
   * Runs `then` on this object's own thread after an `ensure`, whatever its outcome (a failure
   * goes to the log; the request then fails as it would have). Requests that arrive together
   * share one check.
   */
  void when_ready(std::function<void()> then);

 private:
  void run();
  /** Waits one poll interval; false once the object is going away. */
  bool pause();

  int port_;
  std::unique_ptr<platform::ServiceStarter> starter_;
  Probe probe_;
  Timing timing_;
  std::mutex mutex_;
  // A plain flag under the mutex rather than a stop token: libstdc++ 12's wait on a stop token
  // can miss the stop on mingw-w64 and the thread never joins.
  bool stopping_ = false;
  std::condition_variable changed_;
  std::vector<std::function<void()>> waiting_;
  std::jthread thread_;  // last: it joins before the rest goes
};

}  // namespace vantrel
