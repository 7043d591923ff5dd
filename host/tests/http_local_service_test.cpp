#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "http_test_fixture.h"
#include "local_service.h"
#include "platform/local_probes.h"

namespace vantrel {
namespace {

using testing::HttpFacilityTest;

// A port that nothing listens on (taken and given back at once).
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Starts a server on the port it is given, as the program starts the pet service where the
// system does not; or starts nothing, for a service that never comes up.
class NodeOnPort final : public platform::ServiceStarter {
 public:
  explicit NodeOnPort(bool starts) : starts_(starts) {}
  ~NodeOnPort() override {
    for (const auto pid : pids_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::unique_ptr<platform::StartedService> start(int port, std::chrono::seconds) override {
    if (!starts_) return nullptr;
    const auto script = "require('node:http').createServer((q, s) => s.end('started')).listen(" + std::to_string(port) +
                        ", '127.0.0.1')";
    char* argv[] = {const_cast<char*>("node"), const_cast<char*>("-e"), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, "node", nullptr, nullptr, argv, environ), 0);
    pids_.push_back(pid);
    return nullptr;
  }
  std::string log_place() const override { return "the test's output"; }

 private:
  bool starts_;
  std::vector<pid_t> pids_;
};

class HttpToLocalServiceTest : public HttpFacilityTest {
 protected:
  /** The facility, with a service on `port` that `starter` starts. */
  void with_service(int service_port, bool starts) {
    port = service_port;
    http = std::make_unique<HttpFacility>(
        platform, capabilities, folder / ".cookies", "vantrel-pet/test",
        std::make_unique<LocalService>(port, std::make_unique<NodeOnPort>(starts), can_connect_local,
                                       LocalService::Timing{std::chrono::milliseconds(500), std::chrono::seconds(30),
                                                            std::chrono::milliseconds(20)}));
  }
  std::string service_url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  int port = 0;
};

TEST_F(HttpToLocalServiceTest, RequestToTheServiceStartsItFirst) {
  with_service(free_port(), true);
  const auto head = send("GET", service_url("/mcp"));
  ASSERT_EQ(head.value("status", 0), 200) << head.dump();
  EXPECT_EQ(read_all(head), std::vector<std::string>{"started"});
}

TEST_F(HttpToLocalServiceTest, OtherRequestsDoNotWaitForItsStart) {
  with_service(free_port(), false);
  const auto waiting = fetch({"GET", service_url("/mcp"), {}, {}});
  EXPECT_EQ(send("POST", server.url("/echo")).value("status", 0), 200);
  EXPECT_FALSE(waiting->answered);
  // A request given up while the service is awaited is answered at once; the facility goes
  // away without waiting for the start either.
  http->cancel(handle - 1, "pet");
  EXPECT_EQ(wait(waiting)->error, "Request cancelled");
}

}  // namespace
}  // namespace vantrel
