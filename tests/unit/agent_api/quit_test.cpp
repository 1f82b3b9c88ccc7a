// Quitting while the listener serves: connections still being read are
// closed at once and their threads joined, long before any read limit.
#include <gtest/gtest.h>

#include <chrono>

#include "agent_api/listener.hpp"
#include "socket_client.hpp"

using namespace trovik::agent_api;
using namespace trovik::testing;

TEST(QuitWithListener, OpenConnectionsCloseAndTheirThreadsAreJoined) {
  ListenerLimits limits;
  limits.read_wait = std::chrono::seconds(60);
  limits.header_deadline = std::chrono::seconds(60);
  auto port = run_agent_api_server(nullptr, {0}, limits);
  ASSERT_TRUE(port);
  int silent = connect_to(*port), half = connect_to(*port);
  send_text(half, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // Connections are taken in order: once a later one is answered, both are being read.
  int later = connect_to(*port);
  send_text(later, "GET / HTTP/1.1\r\n\r\n");
  ASSERT_NE(read_all(later), "");

  auto started = std::chrono::steady_clock::now();
  stop_agent_api_server();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  for (int fd : {silent, half}) EXPECT_EQ(read_all(fd, std::chrono::seconds(5)), "");
  // Nothing more is served once quitting has begun.
  EXPECT_EQ(read_all(connect_to(*port), std::chrono::seconds(5)), "");
}
