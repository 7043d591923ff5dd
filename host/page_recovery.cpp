#include "page_recovery.h"

namespace vantrel {

bool PageRecovery::should_reload(const std::string& label, Clock::time_point now) {
  auto& deaths = deaths_[label];
  deaths.push_back(now);
  while (!deaths.empty() && now - deaths.front() >= period_) deaths.pop_front();
  return static_cast<int>(deaths.size()) < limit_;
}

}  // namespace vantrel
