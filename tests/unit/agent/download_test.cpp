/*
 * Runs the download tool against servers on the loopback interface and checks its reply, the
 * destination file and what else is left in the folder. Scripted answers come from the fake
 * backend, while RawServer writes raw bytes from its own thread for answers that are false,
 * endless or stalled. Each tool call also takes a callback that says whether the run was
 * cancelled, and most tests pass one that always says no. The failure cases share one rule: an
 * error must neither damage an existing file nor leave a partial one.
 */
#include "agent/exec/download.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "fake_backend.hpp"
#include "temp_env.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;
using nlohmann::json;

namespace {

// A loopback server that answers each connection with whatever `respond`
// writes to the socket: for answers the fake backend will not give (a false
// length, an endless body).
class RawServer {
 public:
  explicit RawServer(std::function<void(int)> respond) : respond_(std::move(respond)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the address leaves the port at 0, so the kernel picks a free one and getsockname
    // reads it back below. Test runs side by side therefore do not collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Connections are served one after another on this single thread, so a responder that sleeps
    // holds up the next client.
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        // The request is read and thrown away. Closing a socket with unread input can reset the
        // connection and cost the client the answer.
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        // The responder only writes. The descriptor is closed here once it returns, which also
        // marks the end of a body sent without a length.
        respond_(c);
        ::close(c);
      }
    });
  }
  ~RawServer() {
    // The flag is set before the shutdown wakes accept, so the thread finds it and returns. The
    // join then waits for a responder that is still running.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path = "/f") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns
      // a client that hung up into an error return instead of a SIGPIPE that would end the test
      // program.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  std::function<void(int)> respond_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

auto never = [] { return false; };

}  // namespace

class Download : public trovik::testing::TempEnv {
 protected:
  // Nothing but the destination itself may be left in its folder.
  std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(Download, SavesAndReportsThroughTheFakeBackend) {
  trovik::fakes::FakeBackend fake;
  fake.script_json(json::array({
      {{"path", "/files/small.bin"}, {"status", 200}, {"text", std::string(500, 'a')}},
      {{"path", "/files/big.bin"}, {"status", 200}, {"text", std::string(5000, 'b')}},
      {{"path", "/files/missing"}, {"status", 404}, {"text", "nope"}},
      {{"path", "/files/teapot"}, {"status", 599}, {"text", "?"}},
      {{"path", "/files/dropped"}, {"drop", true}},
      {{"path", "/files/to-local"}, {"status", 302}, {"headers", {{"Location", "file:///etc/hostname"}}}, {"text", ""}},
  }));
  // Neither dl nor new exists yet, so the tool has to create the parent folders.
  fs::path dest = home() / "dl" / "new" / "small.bin";
  // The blanks around the address must be trimmed before it is used.
  auto out = tool_download_file({{"url", " " + fake.base_url() + "/files/small.bin "}, {"path", dest.string()}}, never);
  // Sizes are rounded down to whole KB: 500 bytes give 0, and the 5000 bytes further down give 4.
  EXPECT_EQ(out.value, json({{"result", "Saved " + dest.string() + " (0 KB)."}}));
  EXPECT_EQ(read(dest), std::string(500, 'a'));

  // Replaces the file that was there.
  out = tool_download_file({{"url", fake.base_url() + "/files/big.bin"}, {"path", dest.string()}}, never);
  EXPECT_EQ(out.text, "Saved " + dest.string() + " (4 KB).");
  EXPECT_EQ(read(dest), std::string(5000, 'b'));

  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {fake.base_url() + "/files/missing", "download failed: HTTP 404 Not Found"},
      {fake.base_url() + "/files/teapot", "download failed: HTTP 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_download_file({{"url", c.url}, {"path", dest.string()}}, never).value, json({{"error", c.error}}));
    EXPECT_EQ(read(dest), std::string(5000, 'b')) << "a failed download left the old file alone";
  }
  // A redirect never leaves http(s).
  auto local = tool_download_file({{"url", fake.base_url() + "/files/to-local"}, {"path", dest.string()}}, never);
  EXPECT_TRUE(local.value["error"].get<std::string>().starts_with("download failed: ")) << local.value;
  auto dropped = tool_download_file({{"url", fake.base_url() + "/files/dropped"}, {"path", dest.string()}}, never);
  EXPECT_TRUE(dropped.value["error"].get<std::string>().starts_with("download failed: ")) << dropped.value;
  // After two successes and four failures the folder holds the destination alone.
  EXPECT_EQ(leftovers(dest.parent_path()), std::vector<std::string>{"small.bin"});
}

TEST_F(Download, ArgumentErrorsComeBeforeAnyRequest) {
  const json error = {{"error", "download_file needs an http(s) 'url' and a destination 'path'"}};
  json cases[] = {
      {{"url", "ftp://x/y"}, {"path", "/tmp/y"}},
      {{"url", "HTTPS://x/y"}, {"path", "/tmp/y"}},
      {{"url", "https://x/y"}, {"path", "  "}},
      {{"path", "/tmp/y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_download_file(c, never).value, error) << c;
}

TEST_F(Download, SizeCapsLeaveNoFileBehind) {
  // The announced length alone is over the cap, so the tool can refuse without reading the body,
  // of which only three bytes are sent.
  RawServer announced([](int fd) {
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 400000000\r\nConnection: close\r\n\r\nabc");
  });
  fs::path dir = home() / "caps";
  fs::create_directories(dir);
  auto out = tool_download_file({{"url", announced.url()}, {"path", (dir / "a.iso").string()}}, never);
  EXPECT_EQ(out.value,
            json({{"error", "file is larger than 300 MB - use run_command (e.g. curl) if you really need it"}}));

  // Declared before the server whose thread updates it by reference, so that the server is
  // destroyed, and its thread joined, first.
  std::atomic<std::uint64_t> sent{0};
  RawServer endless([&](int fd) {
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    std::string chunk(1 << 20, 'z');
    // With no length in the header, the cap can only act on bytes counted as they arrive. 400
    // chunks of 1 MiB are enough to pass it, and the loop ends early once the client hangs up.
    for (int i = 0; i < 400; ++i) {
      ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::uint64_t>(n);
    }
  });
  out = tool_download_file({{"url", endless.url()}, {"path", (dir / "b.iso").string()}}, never);
  EXPECT_EQ(out.value, json({{"error", "file is larger than 300 MB"}}));
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(Download, CancelledRunStopsTheTransfer) {
  // Promises 100 bytes, sends two and then stalls with the connection open, so the transfer cannot
  // finish by itself.
  RawServer slow([](int fd) {
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
    std::this_thread::sleep_for(std::chrono::seconds(3));
  });
  fs::path dest = home() / "c" / "slow.bin";
  auto started = std::chrono::steady_clock::now();
  auto out = tool_download_file({{"url", slow.url()}, {"path", dest.string()}}, [] { return true; });
  EXPECT_EQ(out.value, json({{"error", "download failed: cancelled"}}));
  // Finishing before the server's three-second sleep ends shows that the cancel callback, not the
  // closing connection, stopped the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(dest));
}
