// What happens when a window's web process dies (crash, out of memory, killed):
// its page is loaded anew, unless it died too often in a short time, when
// reloading would only loop.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

namespace vantrel {

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  /** Gives up at the `limit`-th death of one window's page within `period`. */
  explicit PageRecovery(int limit = 3, Clock::duration period = std::chrono::minutes(1))
      : limit_(limit), period_(period) {}

  /** The page of window `label` died at `now`: whether to load it again. */
  bool should_reload(const std::string& label, Clock::time_point now);

  int limit() const { return limit_; }
  Clock::duration period() const { return period_; }

 private:
  int limit_;
  Clock::duration period_;
  std::map<std::string, std::deque<Clock::time_point>> deaths_;
};

}  // namespace vantrel
