#include "local_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// A service that listens once it has been started (or at once, `listening`), on a port of
// make-believe.
struct FakeComputer {
  std::atomic<bool> listening = false;
  std::atomic<bool> ends_at_once = false;  // the started process ends without listening
  std::atomic<bool> refuses_start = false;
  std::atomic<int> starts = 0;
  std::atomic<int> probes = 0;
  std::atomic<int> started_port = 0;
  std::atomic<long long> started_idle_exit = 0;
  // Probes that fail after the start before the port answers.
  std::atomic<int> probes_until_listening = 3;
};

class FakeStarted final : public platform::StartedService {
 public:
  explicit FakeStarted(FakeComputer& computer) : computer_(computer) {}
  bool ended() const override { return computer_.ends_at_once; }

 private:
  FakeComputer& computer_;
};

class FakeStarter final : public platform::ServiceStarter {
 public:
  explicit FakeStarter(FakeComputer& computer) : computer_(computer) {}
  std::unique_ptr<platform::StartedService> start(int port, std::chrono::seconds idle_exit) override {
    ++computer_.starts;
    if (computer_.refuses_start) throw std::runtime_error("node.exe is missing");
    computer_.started_port = port;
    computer_.started_idle_exit = idle_exit.count();
    return std::make_unique<FakeStarted>(computer_);
  }
  std::string log_place() const override { return "C:\\data\\service.log"; }

 private:
  FakeComputer& computer_;
};

// Waits for a number of calls from other threads. Not std::latch: libstdc++ 12's atomic wait,
// which it uses, can sleep through the last count on mingw-w64.
class Countdown {
 public:
  explicit Countdown(int count) : count_(count) {}
  void count_down() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) reached_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int count_;
};

LocalService::Probe probe_of(FakeComputer& computer) {
  return [&computer](int, std::chrono::milliseconds) {
    ++computer.probes;
    if (computer.listening) return true;
    if (computer.starts > 0 && !computer.ends_at_once && !computer.refuses_start &&
        --computer.probes_until_listening < 0)
      computer.listening = true;
    return computer.listening.load();
  };
}

std::unique_ptr<LocalService> service_on(FakeComputer& computer, std::chrono::milliseconds start_limit = 1h) {
  return std::make_unique<LocalService>(18790, std::make_unique<FakeStarter>(computer), probe_of(computer),
                                        LocalService::Timing{10ms, start_limit, 1ms});
}

TEST(LocalService, EndpointPortOnlyForPlainHttpOnThisComputer) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"http://127.0.0.1:18790/mcp", 18790},
      {"http://localhost:18790/mcp", 18790},
      {"http://127.0.0.1/mcp", 80},
      {"https://127.0.0.1:18790/mcp", std::nullopt},
      {"http://pets.example:18790/mcp", std::nullopt},
      {"http://[::1]:18790/mcp", std::nullopt},
      {"http://127.0.0.1:0/mcp", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [endpoint, port] : cases) EXPECT_EQ(LocalService::endpoint_port(endpoint), port) << endpoint;
}

TEST(LocalService, NothingToStartWithoutAStarterOrForARemoteEndpoint) {
  FakeComputer computer;
  EXPECT_EQ(LocalService::for_endpoint("http://127.0.0.1:18790/mcp", nullptr), nullptr);
  EXPECT_EQ(LocalService::for_endpoint("https://pets.example/mcp", std::make_unique<FakeStarter>(computer)), nullptr);
  EXPECT_NE(LocalService::for_endpoint("http://127.0.0.1:18790/mcp", std::make_unique<FakeStarter>(computer)), nullptr);
}

TEST(LocalService, ServesEveryPathOfItsPortOnThisComputer) {
  FakeComputer computer;
  const auto service = service_on(computer);
  for (const std::string url : {"http://127.0.0.1:18790/mcp", "http://127.0.0.1:18790/", "http://localhost:18790/x"})
    EXPECT_TRUE(service->serves(url)) << url;
  for (const std::string url : {"http://127.0.0.1:18789/mcp", "https://127.0.0.1:18790/mcp",
                                "http://pets.example:18790/", "http://127.0.0.1/mcp"})
    EXPECT_FALSE(service->serves(url)) << url;
}

TEST(LocalService, AnsweringServiceIsLeftAlone) {
  FakeComputer computer;
  computer.listening = true;
  EXPECT_EQ(service_on(computer)->ensure(), std::nullopt);
  EXPECT_EQ(computer.starts, 0);
}

TEST(LocalService, RefusedPortStartsTheServiceAndWaitsUntilItAnswers) {
  FakeComputer computer;
  EXPECT_EQ(service_on(computer)->ensure(), std::nullopt);
  EXPECT_EQ(computer.starts, 1);
  EXPECT_EQ(computer.started_port, 18790);
  EXPECT_EQ(computer.started_idle_exit, 300);
  EXPECT_TRUE(computer.listening);
}

TEST(LocalService, FailuresSayWhatHappenedAndWhereTheLogIs) {
  struct Case {
    const char* name;
    bool refuses_start;
    bool ends_at_once;
    int probes_until_listening;
    const char* says;
  };
  for (const auto& c : {
           Case{"start refused", true, false, 0,
                "could not be started on port 18790 (its log: C:\\data\\service.log): "
                "node.exe is missing"},
           Case{"process ended", false, true, 0, "ended before it answered on port 18790"},
           Case{"never answers", false, false, 1 << 30, "did not answer within 0 s on port 18790"},
       }) {
    FakeComputer computer;
    computer.refuses_start = c.refuses_start;
    computer.ends_at_once = c.ends_at_once;
    computer.probes_until_listening = c.probes_until_listening;
    const auto failure = service_on(computer, 20ms)->ensure();
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_NE(failure->find(c.says), std::string::npos) << c.name << ": " << *failure;
    EXPECT_NE(failure->find("service.log"), std::string::npos) << c.name;
    EXPECT_EQ(computer.starts, 1) << c.name;
  }
}

TEST(LocalService, StartThatLostTheRaceToAnotherProgramIsNoFailure) {
  // The process ended (the other program's service took the port), and the port answers.
  FakeComputer computer;
  computer.ends_at_once = true;
  auto probes = 0;
  LocalService service(18790, std::make_unique<FakeStarter>(computer),
                       [&](int, std::chrono::milliseconds) { return ++probes > 1; }, {10ms, 1h, 1ms});
  EXPECT_EQ(service.ensure(), std::nullopt);
  EXPECT_EQ(computer.starts, 1);
}

TEST(LocalService, RequestsArrivingTogetherStartTheServiceOnce) {
  FakeComputer computer;
  const auto service = service_on(computer);
  constexpr int kRequests = 8;
  Countdown done(kRequests);
  std::vector<std::jthread> pages;
  for (int i = 0; i < kRequests; ++i) pages.emplace_back([&] { service->when_ready([&] { done.count_down(); }); });
  done.wait();
  EXPECT_EQ(computer.starts, 1);
  EXPECT_TRUE(computer.listening);
}

TEST(LocalService, RequestsGoOnWhenTheServiceCannotStart) {
  FakeComputer computer;
  computer.refuses_start = true;
  const auto service = service_on(computer);
  Countdown done(1);
  service->when_ready([&] { done.count_down(); });
  done.wait();
  EXPECT_FALSE(computer.listening);
}

TEST(LocalService, GoingAwayStopsTheWait) {
  FakeComputer computer;
  computer.probes_until_listening = 1 << 30;
  auto service = service_on(computer);
  std::atomic<bool> called = false;
  service->when_ready([&] { called = true; });
  while (computer.starts == 0) std::this_thread::yield();
  service.reset();  // returns although the service would never answer
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vantrel
