#include "local_service.h"

#include <iostream>

#include "platform/local_probes.h"
#include "url.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// The port of a plain-HTTP URL on this computer's IPv4 loopback (where the service listens).
std::optional<int> loopback_http_port(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || !parsed->has_authority || parsed->scheme != "http") return std::nullopt;
  if (parsed->host != "127.0.0.1" && parsed->host != "localhost") return std::nullopt;
  const int port = parsed->port.value_or(80);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<int> LocalService::endpoint_port(std::string_view endpoint) { return loopback_http_port(endpoint); }

std::unique_ptr<LocalService> LocalService::for_endpoint(std::string_view endpoint,
                                                         std::unique_ptr<platform::ServiceStarter> starter) {
  const auto port = endpoint_port(endpoint);
  if (!port || !starter) return nullptr;
  return std::make_unique<LocalService>(*port, std::move(starter), can_connect_local, Timing{});
}

LocalService::LocalService(int port, std::unique_ptr<platform::ServiceStarter> starter, Probe probe, Timing timing)
    : port_(port), starter_(std::move(starter)), probe_(std::move(probe)), timing_(timing) {
  thread_ = std::jthread([this] { run(); });
}

LocalService::~LocalService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool LocalService::serves(std::string_view url) const { return loopback_http_port(url) == port_; }

std::optional<std::string> LocalService::ensure() {
  if (probe_(port_, timing_.probe_limit)) return std::nullopt;
  const auto where = "on port " + std::to_string(port_) + " (its log: " + starter_->log_place() + ")";
  const auto began = Clock::now();
  std::unique_ptr<platform::StartedService> started;
  try {
    started = starter_->start(port_, timing_.idle_exit);
  } catch (const std::exception& error) {
    return "the pet service could not be started " + where + ": " + error.what();
  }
  while (true) {
    // Read before the probe: a start that ended because another program's start took the port
    // first is no failure, as long as the port answers.
    const bool ended = started && started->ended();
    if (probe_(port_, timing_.probe_limit)) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
      std::cerr << "vantrel-pet: started the pet service " << where << "; it answered after " << waited.count() << " ms"
                << std::endl;
      return std::nullopt;
    }
    if (ended) return "the pet service ended before it answered " + where;
    if (Clock::now() - began >= timing_.start_limit) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timing_.start_limit).count();
      return "the pet service did not answer within " + std::to_string(seconds) + " s " + where;
    }
    if (!pause()) return "stopped waiting for the pet service " + where;
  }
}

void LocalService::when_ready(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(then));
  }
  changed_.notify_all();
}

bool LocalService::pause() {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, timing_.poll_interval, [this] { return stopping_; });
}

void LocalService::run() {
  while (true) {
    std::vector<std::function<void()>> batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      batch.swap(waiting_);
    }
    const auto failure = ensure();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (failure) std::cerr << "vantrel-pet: " << *failure << std::endl;
    for (auto& then : batch) then();
  }
}

}  // namespace vantrel
