// A thread that drives a curl multi handle: it runs the commands handed to it, lets curl move every
// transfer on, reports those that ended, and sleeps until a socket or a new command wakes it.
#pragma once

#include <curl/curl.h>

#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "curl_handles.h"

namespace vantrel {

class CurlMultiLoop {
 public:
  struct Events {
    /** A transfer is over, done or failed; its easy handle is still in the multi handle. */
    std::function<void(CURL* easy, CURLcode result)> finished;
    /** After each pass over the transfers, before the loop sleeps. */
    std::function<void()> pass_over;
  };

  /** Sets up libcurl and the multi handle; nothing runs until `start`. */
  CurlMultiLoop();
  ~CurlMultiLoop();
  CurlMultiLoop(const CurlMultiLoop&) = delete;
  CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

  /** Starts the thread: once the owner is ready for `events`, as they come from the thread at once. */
  void start(Events events);
  /** Stops and joins the thread; commands it has not run yet are dropped. */
  void stop();
  /** Any thread: runs `command` on the loop thread, soon. */
  void submit(std::function<void()> command);

  // The loop thread, or any thread once the loop has stopped.
  void add(CURL* easy);
  void remove(CURL* easy);

 private:
  void run(const std::stop_token& stop);

  CurlMultiPtr multi_;
  Events events_;
  std::mutex mutex_;  // guards commands_
  std::deque<std::function<void()>> commands_;
  std::jthread thread_;
};

}  // namespace vantrel
