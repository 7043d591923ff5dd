// An in-memory window system for testing host logic without a display.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace vantrel::testing {

using namespace vantrel::platform;

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(WindowOptions options) : options(std::move(options)) {
    visible = this->options.visible;
    position = this->options.position.value_or(Point{400, 300});
    size = this->options.inner_size;
  }
  const std::string& label() const override { return options.label; }
  bool show() override {
    return act([&] { visible = true; });
  }
  bool hide() override {
    return act([&] { visible = false; });
  }
  bool focus() override {
    return act([&] { focused = true; });
  }
  bool move_to(Point p) override {
    return act([&] { position = p; });
  }
  bool move_to_logical(Point p) override {
    return act([&] { position = {static_cast<int>(p.x * scale), static_cast<int>(p.y * scale)}; });
  }
  std::optional<bool> is_visible() const override { return queries_fail ? std::nullopt : std::optional(visible); }
  std::optional<bool> is_focused() const override { return focused; }
  std::optional<Point> outer_position() const override { return queries_fail ? std::nullopt : std::optional(position); }
  std::optional<Size> outer_size() const override { return queries_fail ? std::nullopt : std::optional(size); }
  std::optional<Point> inner_position() const override { return position; }
  std::optional<Size> inner_size() const override { return size; }
  std::optional<double> scale_factor() const override { return scale_known ? std::optional(scale) : std::nullopt; }
  std::optional<Monitor> current_monitor() const override { return std::nullopt; }
  void start_drag(Point, std::function<void()> done) override { done(); }
  void deliver_event(const std::string& event, const nlohmann::json& payload) override {
    events.emplace_back(event, payload);
  }
  void reload() override { ++reloads; }

  WindowOptions options;
  bool visible = true;
  bool focused = false;
  bool refuse = false;        // window actions fail
  bool queries_fail = false;  // visibility/position/size queries fail
  bool scale_known = true;
  double scale = 1.0;
  Point position;
  Size size;
  std::vector<std::pair<std::string, nlohmann::json>> events;  // delivered to the page
  int reloads = 0;

 private:
  template <typename F>
  bool act(F f) {
    if (refuse) return false;
    f();
    return true;
  }
};

class FakePlatform final : public Platform {
 public:
  void set_handlers(PlatformHandlers h) override { handlers = std::move(h); }
  std::string page_message_poster() const override { return "window.fakeHost.post"; }
  Window* create_window(const WindowOptions& options) override {
    ++created;
    if (refuse_windows) return nullptr;
    auto& slot = windows[options.label];
    slot = std::make_unique<FakeWindow>(options);
    return slot.get();
  }
  Window* find_window(const std::string& label) override { return window(label); }
  FakeWindow* window(const std::string& label) {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
  std::vector<Monitor> monitors() const override { return screens; }
  bool create_tray(TrayOptions options) override {
    tray = std::move(options);
    return true;
  }
  bool open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return true;
  }
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(work));
  }
  void quit(int code) override { exit_code = code; }

  /** Runs the work queued for the UI thread. */
  void run_posted() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex);
      jobs.swap(posted);
    }
    for (auto& job : jobs) job();
  }
  void close(const std::string& label) { windows.erase(label); }

  PlatformHandlers handlers;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::vector<Monitor> screens;  // none: the monitors are unknown
  std::optional<TrayOptions> tray;
  std::vector<std::string> opened;
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  std::optional<int> exit_code;
  bool refuse_windows = false;
  int created = 0;
};

/** Collects one bridge answer. */
struct RecordingReply final : Reply {
  void resolve(const nlohmann::json& value) override { result = value, answered = true; }
  void resolve_bytes(const std::vector<std::uint8_t>& b) override { bytes = b, answered = true; }
  void reject(const std::string& message) override { error = message, answered = true; }
  bool answered = false;
  nlohmann::json result;
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error;
};

}  // namespace vantrel::testing
