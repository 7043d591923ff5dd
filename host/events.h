// Named events with JSON payloads between the host and the pages. A window
// receives an event only while its page listens to it.
#pragma once

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace vantrel {

class EventBus {
 public:
  explicit EventBus(platform::Platform& platform) : platform_(platform) {}

  void listen(const std::string& label, const std::string& event) { listeners_[label].insert(event); }
  void unlisten(const std::string& label, const std::string& event) { listeners_[label].erase(event); }
  /** The window's page is gone or reloading: it listens to nothing. */
  void forget(const std::string& label) { listeners_.erase(label); }

  /** Delivers to every window that listens; answers how many received it. */
  int emit(const std::string& event, const nlohmann::json& payload);
  /** Delivers to one window if it listens; answers whether it received it. */
  bool emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);

 private:
  platform::Platform& platform_;
  std::map<std::string, std::set<std::string>> listeners_;
};

}  // namespace vantrel
