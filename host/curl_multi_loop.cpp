#include "curl_multi_loop.h"

namespace vantrel {

CurlMultiLoop::CurlMultiLoop() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_.reset(curl_multi_init());
}

CurlMultiLoop::~CurlMultiLoop() { stop(); }

void CurlMultiLoop::start(Events events) {
  events_ = std::move(events);
  thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

void CurlMultiLoop::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  curl_multi_wakeup(multi_.get());
  thread_.join();
  // Commands never run go now: what they hold may use handles that their owner cleans up first.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(commands_);
}

void CurlMultiLoop::submit(std::function<void()> command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(multi_.get());
}

void CurlMultiLoop::add(CURL* easy) { curl_multi_add_handle(multi_.get(), easy); }

void CurlMultiLoop::remove(CURL* easy) { curl_multi_remove_handle(multi_.get(), easy); }

void CurlMultiLoop::run(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::deque<std::function<void()>> pending;
    {
      std::lock_guard lock(mutex_);
      pending.swap(commands_);
    }
    for (auto& command : pending) command();
    pending.clear();
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) events_.finished(message->easy_handle, message->data.result);
    }
    events_.pass_over();
    curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
  }
}

}  // namespace vantrel
