#pragma once
// A minimal blocking HTTP/1.1 server on Boost.Beast for loopback services:
// one thread per connection, a handler per request, whole or chunked answers.
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace trovik::net {

using ServerRequest = boost::beast::http::request<boost::beast::http::string_body>;

// One request and the way to answer it. The handler answers once: with
// respond(), with a stream, or by dropping the connection; a request left
// unanswered gets 500.
class ServerExchange {
 public:
  virtual ~ServerExchange() = default;
  virtual const ServerRequest& request() const = 0;
  virtual void respond(unsigned status, std::string body, const Headers& headers = {}) = 0;
  // The head of a chunked answer; then chunks. Each returns false when the
  // peer has gone.
  virtual bool start_stream(unsigned status, const Headers& headers) = 0;
  virtual bool send_chunk(std::string_view data) = 0;
  virtual void end_stream() = 0;
  // Closes the connection without an answer.
  virtual void drop() = 0;
  // Waits `d`; false when the server is stopping, so the handler should end.
  virtual bool pause(std::chrono::milliseconds d) = 0;
};

class HttpServer {
 public:
  using Handler = std::function<void(ServerExchange&)>;

  // Binds address:port (0 picks a free port) and serves until stop() or
  // destruction. Throws boost::system::system_error when it cannot bind.
  HttpServer(const std::string& address, std::uint16_t port, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // Closes the listener and every open connection, and waits for the
  // handlers to return.
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace trovik::net
