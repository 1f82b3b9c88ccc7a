/*
 * One thread blocks in accept and starts a thread for each connection, which reads requests in
 * turn, wraps each in an exchange for the handler and writes the answer to the same socket. The
 * threads share their state through a shared pointer, and its mutex guards the stop flag, the id
 * counter and the table of open sockets. Stopping sets the flag and shuts the sockets down under
 * that mutex, then joins the accept thread before it turns to the connection threads, so that no
 * connection is started behind its back.
 */
#include "net/http_server.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/cancel.hpp"
#include "runtime/thread_group.hpp"

namespace trovik::net {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  Handler handler;
  std::uint16_t port = 0;
  std::thread accept_thread;
  std::mutex lock;
  std::map<std::uint64_t, int> open;  // connection -> socket, for waking blocked reads at stop
  std::uint64_t next_id = 0;
  bool stopping = false;
  runtime::ThreadGroup connections;
  runtime::CancelToken stop_token;

  void serve(tcp::socket socket, std::uint64_t id);
};

namespace {

class Exchange final : public ServerExchange {
 public:
  Exchange(tcp::socket& socket, const ServerRequest& request, const runtime::CancelToken& stop)
      : socket_(socket), request_(request), stop_(stop) {}

  const ServerRequest& request() const override { return request_; }

  void respond(unsigned status, std::string body, const Headers& headers) override {
    // The first answer wins: the 500 that serve() sends when a handler throws does nothing if the
    // handler had already answered or begun a stream.
    if (answered_) return;
    answered_ = true;
    http::response<http::string_body> res{static_cast<http::status>(status), request_.version()};
    for (const auto& [k, v] : headers) res.set(k, v);
    res.body() = std::move(body);
    res.keep_alive(request_.keep_alive());
    // Derives the length header from the body, so the body must be in place before this.
    res.prepare_payload();
    boost::system::error_code ec;
    http::write(socket_, res, ec);
    if (ec || !request_.keep_alive()) close_ = true;
  }

  bool start_stream(unsigned status, const Headers& headers) override {
    if (answered_) return false;
    answered_ = true;
    // Set before the write, so a stream ends its connection whether or not the head gets through.
    close_ = true;
    http::response<http::empty_body> res{static_cast<http::status>(status), request_.version()};
    for (const auto& [k, v] : headers) res.set(k, v);
    res.keep_alive(false);
    res.chunked(true);
    http::response_serializer<http::empty_body> sr{res};
    boost::system::error_code ec;
    // Only the head is written here; send_chunk() frames the body by hand.
    http::write_header(socket_, sr, ec);
    streaming_ = !ec;
    return streaming_;
  }

  bool send_chunk(std::string_view data) override {
    // A chunk of size zero would mark the end of the body, so empty data writes nothing and only
    // reports whether the stream still stands.
    if (!streaming_ || data.empty()) return streaming_;
    boost::system::error_code ec;
    asio::write(socket_, http::make_chunk(asio::buffer(data.data(), data.size())), ec);
    if (ec) streaming_ = false;
    return streaming_;
  }

  void end_stream() override {
    // serve() calls this after every handler: a stream left open still gets its last chunk, and
    // after a respond() or an earlier end nothing is written.
    if (!streaming_) return;
    boost::system::error_code ec;
    asio::write(socket_, http::make_chunk_last(), ec);
    streaming_ = false;
  }

  void drop() override {
    // Counts as answered so that serve() does not send its fallback 500.
    answered_ = true;
    close_ = true;
  }

  bool pause(std::chrono::milliseconds d) override { return !stop_.wait_for(d); }

  bool answered() const { return answered_; }
  bool close() const { return close_; }

 private:
  tcp::socket& socket_;
  const ServerRequest& request_;
  runtime::CancelToken stop_;
  bool answered_ = false;
  bool close_ = false;
  bool streaming_ = false;
};

}  // namespace

void HttpServer::Impl::serve(tcp::socket socket, std::uint64_t id) {
  // Outlives the loop's passes because a read may take in the first bytes of the next request,
  // which the next pass then parses.
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // 64 << 20 is 67,108,864 bytes (64 MiB); a longer body fails the read, and the connection ends
    // without an answer.
    parser.body_limit(64u << 20);
    boost::system::error_code ec;
    http::read(socket, buffer, parser, ec);
    // Also the ordinary way out: the client has closed, or stop() has shut the socket down.
    if (ec) break;
    ServerRequest request = parser.release();
    Exchange exchange(socket, request, stop_token);
    try {
      handler(exchange);
    } catch (const std::exception& e) {
      exchange.respond(500, e.what(), {{"Content-Type", "text/plain"}});
    }
    if (!exchange.answered()) exchange.respond(500, "no answer", {{"Content-Type", "text/plain"}});
    exchange.end_stream();
    if (exchange.close()) break;
  }
  {
    // The entry must go before the socket is closed: the system may give the closed descriptor's
    // number to something else, and stop() would then shut that down.
    std::lock_guard guard(lock);
    open.erase(id);
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

HttpServer::HttpServer(const std::string& address, std::uint16_t port, Handler handler)
    : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  tcp::endpoint endpoint(asio::ip::make_address(address), port);
  impl_->acceptor.open(endpoint.protocol());
  // Asio opens sockets without close-on-exec; no child may hold a listener of ours.
  ::fcntl(impl_->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // With port 0 the system chooses at bind, so the real number is read back.
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([impl = impl_] {
    for (;;) {
      tcp::socket socket(impl->io);
      boost::system::error_code ec;
      impl->acceptor.accept(socket, ec);
      if (!ec) ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      // The flag is checked and the socket entered under one hold of the lock: either stop() finds
      // the connection in the table, or this loop sees the flag and returns, closing the socket.
      std::unique_lock guard(impl->lock);
      if (impl->stopping) return;
      if (ec) {
        // Released before the sleep so that stop() and ending connections need not wait for it;
        // the sleep keeps a lasting error from spinning the loop.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::uint64_t id = impl->next_id++;
      impl->open[id] = socket.native_handle();
      guard.unlock();
      // A thread body must be copyable; the socket is not.
      auto held = std::make_shared<tcp::socket>(std::move(socket));
      impl->connections.start([impl, held, id] { impl->serve(std::move(*held), id); });
    }
  });
}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return impl_->port; }

void HttpServer::stop() {
  {
    std::lock_guard guard(impl_->lock);
    if (impl_->stopping) return;
    impl_->stopping = true;
    impl_->stop_token.cancel();
    // shutdown() wakes a thread blocked in accept() or read().
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    for (const auto& [id, fd] : impl_->open) ::shutdown(fd, SHUT_RDWR);
  }
  if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
  boost::system::error_code ignored;
  // Closed only after the join, so the accept thread never uses the acceptor while it is being
  // closed.
  impl_->acceptor.close(ignored);
  impl_->connections.stop_and_join();
}

}  // namespace trovik::net
