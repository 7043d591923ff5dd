// Routes the pages' bridge calls: host commands for every window, everything
// else only where the grant table allows it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "capabilities.h"
#include "commands.h"
#include "events.h"
#include "platform/platform.h"
#include "store.h"

namespace vantrel {

class Bridge {
 public:
  /** Handles one operation for the calling window; throws CallError or answers `reply`. */
  using Operation =
      std::function<void(platform::Window& caller, const nlohmann::json& args, const platform::ReplyPtr& reply)>;

  struct AppInfo {
    std::string name;
    std::string version;
    std::string identifier;
  };

  Bridge(platform::Platform& platform, const Capabilities& capabilities, HostCommands& commands, EventBus& events,
         KeyValueStores& stores, AppInfo info);

  /** Adds operations offered by another facility (the HTTP client). */
  void add(const std::string& name, Operation operation) { operations_[name] = std::move(operation); }

  void handle(const std::string& label, const std::string& operation, const nlohmann::json& args,
              const platform::ReplyPtr& reply);

 private:
  void add_window_operations();

  platform::Platform& platform_;
  const Capabilities& capabilities_;
  HostCommands& commands_;
  std::map<std::string, Operation> operations_;
};

}  // namespace vantrel
