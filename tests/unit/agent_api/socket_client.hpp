/*
 * Gives tests exact control over the bytes on the wire: connect, send raw text, then collect the
 * reply. read_all closes the descriptor, so it must be the last call on it.
 */
#pragma once
// A raw loopback client of the agent API's listener.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "../common/loopback.hpp"

namespace trovik::testing {

using namespace std::chrono_literals;

inline int connect_to(std::uint16_t port) {
  int fd = connect_loopback(port);
  EXPECT_GE(fd, 0);
  return fd;
}

inline void send_text(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a signal that ends the test.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Everything the server sends until it closes.
inline std::string read_all(int fd, std::chrono::milliseconds limit = 10s) {
  std::string out;
  char buf[4096];
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The remaining time is recomputed on each pass, so a slow trickle cannot extend the limit.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace trovik::testing
