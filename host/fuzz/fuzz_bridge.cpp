// A page's bridge message, decoded and dispatched to every operation and host
// command the host offers (those that start programs, open connections or
// sync files aside), against an in-memory window system.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge.h"
#include "bridge_message.h"
#include "fake_platform.h"

namespace {

using namespace vantrel;

class InstantSecrets final : public SecretStore {
 public:
  void store(const std::string&, const std::string&, Done done) override { done({}); }
  void lookup(const std::string&, Done done) override { done({std::nullopt, std::nullopt}); }
  void remove(const std::string&, Done done) override { done({}); }
};

struct Host {
  Host() {
    for (const char* label : {"pet", "panel"}) {
      platform::WindowOptions options;
      options.label = label;
      options.inner_size = {160, 200};
      platform.create_window(options);
    }
  }
  testing::FakePlatform platform;
  Capabilities capabilities{"https://pets.vantrel.example/mcp"};
  PanelPending panel_pending;
  EventBus events{platform};
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("fuzz-bridge-" + std::to_string(::getpid()));
  KeyValueStores stores{folder};
  InstantSecrets secrets;
  WorkerPool workers{1};
  HostCommands commands{{platform, panel_pending, events, secrets, workers, [] { return nullptr; }}};
  Bridge bridge{platform, capabilities, commands, events, stores, {"vantrel-pet", "0.1.0", "com.vantrel.pet"}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_bridge_message(text, "t");
  auto* call = std::get_if<BridgeCall>(&decoded);
  if (!call) return 0;
  // Slow by nature (processes, connections, synced writes) and tested on their own.
  if (call->operation == "detect_local_llm" || call->operation == "check_local_vantrel" ||
      call->operation == "store.save")
    return 0;
  auto reply = std::make_shared<testing::RecordingReply>();
  // The input may name the calling window; anything but a text means the pet's.
  const auto window = call->args.find("window");
  const std::string label = window != call->args.end() && window->is_string() ? window->get<std::string>() : "pet";
  host.bridge.handle(label, call->operation, call->args, reply);
  host.platform.run_posted();
  for (auto& [label, window] : host.platform.windows) window->events.clear();
  host.platform.opened.clear();
  return 0;
}
