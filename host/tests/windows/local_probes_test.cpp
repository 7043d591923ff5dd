/*
 * Probes the loopback connect check against a real listening socket, then the same port once that
 * socket is gone, then numbers no TCP port can have.
 */
#include "platform/local_probes.h"

#include <gtest/gtest.h>

#include "platform/windows/handles.h"

#include <ws2tcpip.h>

namespace vantrel {
namespace {

/** A Winsock socket listening on an ephemeral port of 127.0.0.1. */
struct Listener {
  // The zeroed address asks bind for port 0, so the system picks a free one; getsockname has to
  // follow bind to learn which.
  Listener() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket.get(), 4), 0);
    int length = sizeof address;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ::ntohs(address.sin_port);
  }
  // Declared before `socket`, so it is constructed first and destroyed last.
  windows::WinsockSession session;
  windows::Socket socket{::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
  sockaddr_in address{};
  int port = 0;
};

TEST(CheckLocalPort, ListeningAndClosedPorts) {
  int closed_port;
  {
    Listener listener;
    ASSERT_TRUE(listener.socket);
    EXPECT_TRUE(can_connect_local(listener.port, std::chrono::seconds(5)));
    closed_port = listener.port;
  }
  EXPECT_FALSE(can_connect_local(closed_port, std::chrono::seconds(5)));
  EXPECT_FALSE(can_connect_local(70000, std::chrono::seconds(5)));
  EXPECT_FALSE(can_connect_local(-1, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace vantrel
