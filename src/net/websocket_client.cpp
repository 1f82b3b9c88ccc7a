/*
 * Runs a WebSocket connection on the io threads behind an interface for ordinary blocking threads.
 * connect() waits for the chain of lookup, connect, TLS for wss and upgrade, then starts the read
 * loop and the silence watch. Sends are posted to the connection's strand and written one at a
 * time from the outbox, while received messages pass through the inbox to receive(). A failed read
 * or write, a silent server and close() all lead to fail_outbox(), after which sends are refused.
 */
#include "net/websocket_client.hpp"
#include "net/silence_watch.hpp"
#include "util/error.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <future>

#include "runtime/runtime.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;
using namespace std::chrono_literals;

// A server that is gone without a word (a dead network, a frozen peer) is
// found by its silence: it answers no ping.
constexpr auto kPingAfter = 5s;
// The text that watch_silence() delivers spells out 15 s, so it has to change together with this
// value.
constexpr auto kSilenceLimit = 15s;

bool is_loopback(const tcp::endpoint& e) { return e.address().is_loopback(); }

bool is_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

util::Result<WsUrl> parse_ws_url(const std::string& url) {
  WsUrl out;
  std::string rest;
  if (url.rfind("wss://", 0) == 0) {
    out.secure = true;
    rest = url.substr(6);
  } else if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else {
    return util::fail("not a WebSocket address: " + url);
  }
  auto slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (out.target.front() == '?') out.target.insert(0, "/");
  if (authority.find('@') != std::string::npos) return util::fail("credentials in a WebSocket address");
  std::string port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return util::fail("bad IPv6 address in " + url);
    // The host is kept bare for the resolver and the certificate check; upgrade() puts the
    // brackets back for the Host header.
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return util::fail("bad port in " + url);
      port = authority.substr(close + 2);
    }
  } else {
    auto colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return util::fail("no host in " + url);
  // The length is tested first so that std::stoul sees at most five digits and cannot throw; 65535
  // passes, 65536 and 0 do not. An empty port, as in `localhost:`, counts as none given.
  if (!port.empty() && (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
                        std::stoul(port) == 0 || std::stoul(port) > 65535))
    return util::fail("bad port in " + url);
  out.port = port.empty() ? (out.secure ? "443" : "80") : port;
  return out;
}

// One connection's state, split by who may touch it: the outbox, its flags and the watch belong to
// the strand and need no lock, while the inbox is shared with the threads in receive() and guarded
// by inbox_lock. Read, write and ping handlers hold a shared pointer, so it can outlive the client
// object.
struct WebSocketClient::Impl : std::enable_shared_from_this<Impl> {
  struct Outgoing {
    WsKind kind;
    std::string data;
    std::function<void(bool)> done;
  };

  explicit Impl(Strand s) : strand(std::move(s)) {}
  virtual ~Impl() = default;

  Strand strand;
  std::shared_ptr<void> keep_alive;  // the TLS context of a secure connection
  std::deque<Outgoing> outbox;  // strand only
  bool writing = false;         // strand only
  bool failed = false;          // strand only
  std::shared_ptr<SilenceWatch> watch;  // strand only
  bool ping_pending = false;    // strand only

  std::mutex inbox_lock;
  std::condition_variable inbox_ready;
  std::deque<WsReceived> inbox;
  bool ended = false;

  virtual void read_next() = 0;
  virtual void write_front() = 0;
  virtual void send_ping() = 0;
  virtual void drop_socket() = 0;
  // Sends a close frame; `done` runs once it is written or has failed.
  virtual void start_close(std::function<void()> done) = 0;

  void deliver(WsReceived item) {
    {
      std::lock_guard lock(inbox_lock);
      // The end is the last item the inbox takes: whichever comes first gives the reason, and what
      // follows is dropped.
      if (ended) return;
      ended = std::holds_alternative<WsEnded>(item);
      inbox.push_back(std::move(item));
    }
    inbox_ready.notify_all();
  }

  void heard() {
    if (watch) watch->heard();
  }

  void fail_outbox() {
    if (watch) watch->stop();
    failed = true;
    writing = false;
    // The messages leave the queue here, so a second call, as when close() follows a failed read,
    // does not report them again.
    auto pending = std::move(outbox);
    outbox.clear();
    for (auto& o : pending)
      if (o.done) o.done(false);
  }

  void written(const boost::system::error_code& ec) {
    if (ec) {
      fail_outbox();
      return;
    }
    auto done = std::move(outbox.front().done);
    outbox.pop_front();
    if (done) done(true);
    writing = false;
    if (!outbox.empty()) {
      writing = true;
      write_front();
    }
  }

  // Strand only: pings a silent server, and ends the connection when it stays silent.
  void watch_silence() {
    // This object owns the watch, so the watch's callbacks hold weak pointers; shared ones would
    // form a cycle and keep the connection alive.
    std::weak_ptr<Impl> weak = shared_from_this();
    watch = std::make_shared<SilenceWatch>(
        strand, kPingAfter, kSilenceLimit,
        [weak] {
          auto self = weak.lock();
          // Beast allows one ping in flight at a time. `ping_pending` covers the time until the
          // frame is written, not until the pong arrives.
          if (!self || self->failed || self->ping_pending) return;
          self->ping_pending = true;
          self->send_ping();
        },
        [weak] {
          auto self = weak.lock();
          if (!self || self->failed) return;
          self->deliver(WsEnded{false, "no answer from the server for 15 s"});
          self->drop_socket();
          self->fail_outbox();
        });
    watch->start();
  }

  // Can be called from any thread: the strand puts the messages in order. A write starts here when
  // none is running, because Beast forbids overlapping writes on one stream; otherwise written()
  // gets to the message in its turn.
  void enqueue(Outgoing o) {
    asio::post(strand, [self = shared_from_this(), o = std::move(o)]() mutable {
      if (self->failed) {
        if (o.done) o.done(false);
        return;
      }
      self->outbox.push_back(std::move(o));
      if (!self->writing) {
        self->writing = true;
        self->write_front();
      }
    });
  }
};

namespace {

// Gives Impl its operations over a plain TCP or a TLS stream. The strand is the stream's executor,
// so the completion handlers run on it and may use the strand-only members directly.
template <class Socket>
struct StreamImpl final : WebSocketClient::Impl {
  websocket::stream<Socket> ws;
  beast::flat_buffer buffer;

  template <class... Args>
  explicit StreamImpl(Strand s, Args&&... args) : Impl(s), ws(s, std::forward<Args>(args)...) {}

  void read_next() override {
    // Beast handles pings, pongs and close frames only inside a read, so each finished read starts
    // another. It does so after delivering its message, which keeps the inbox in arrival order.
    ws.async_read(buffer, [self = std::static_pointer_cast<StreamImpl>(shared_from_this())](
                              const boost::system::error_code& ec, std::size_t) {
      if (ec) {
        // A WebSocket close gives the server's reason and code; another error gives its own text
        // and code 0, and the last field marks a plain end of stream.
        bool closed = ec == websocket::error::closed;
        self->deliver(WsEnded{closed, closed ? std::string(self->ws.reason().reason.c_str()) : ec.message(),
                              closed ? static_cast<std::uint16_t>(self->ws.reason().code) : std::uint16_t{0},
                              ec == asio::error::eof});
        self->fail_outbox();
        return;
      }
      self->heard();
      WsMessage m{self->ws.got_text() ? WsKind::Text : WsKind::Binary, beast::buffers_to_string(self->buffer.data())};
      // Beast appends to the buffer, so a message left in it would become the start of the next
      // one.
      self->buffer.consume(self->buffer.size());
      self->deliver(std::move(m));
      self->read_next();
    });
  }

  void write_front() override {
    ws.text(outbox.front().kind == WsKind::Text);
    ws.async_write(asio::buffer(outbox.front().data),
                   [self = std::static_pointer_cast<StreamImpl>(shared_from_this())](
                       const boost::system::error_code& ec, std::size_t) { self->written(ec); });
  }

  void send_ping() override {
    ws.async_ping({}, [self = std::static_pointer_cast<StreamImpl>(shared_from_this())](
                          const boost::system::error_code&) { self->ping_pending = false; });
  }

  void start_close(std::function<void()> done) override {
    ws.async_close(websocket::close_code::normal,
                   [done = std::move(done)](const boost::system::error_code&) { done(); });
  }

  void drop_socket() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).close();
  }
};

using PlainImpl = StreamImpl<beast::tcp_stream>;
using SecureImpl = StreamImpl<beast::ssl_stream<beast::tcp_stream>>;

// Waits for the connect chain on the task threads; the first outcome counts.
class Completion {
 public:
  // True when this failure is the outcome.
  bool fail(util::Error error) {
    // The call that settles the outcome is the one to set `first`, which tells the deadline
    // whether it has to tear the connection down.
    bool first = false;
    std::call_once(once_, [&] {
      promise_.set_value(std::move(error));
      first = true;
    });
    return first;
  }
  void fail(std::string message) { fail(util::Error{std::move(message)}); }
  void succeed() {
    std::call_once(once_, [&] { promise_.set_value(std::nullopt); });
  }
  std::optional<util::Error> wait() { return future_.get(); }

 private:
  std::once_flag once_;
  std::promise<std::optional<util::Error>> promise_;
  // Declared after promise_ because members are initialised in that order. wait() works once, as
  // get() empties the future.
  std::future<std::optional<util::Error>> future_ = promise_.get_future();
};

template <class ImplT>
void upgrade(const std::shared_ptr<ImplT>& impl, const WsUrl& url, const WebSocketOptions& options,
             const std::shared_ptr<Completion>& done) {
  impl->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  // Pongs and the server's own pings count as frames too.
  impl->ws.control_callback([raw = impl.get()](websocket::frame_type, beast::string_view) { raw->heard(); });
  impl->ws.set_option(websocket::stream_base::decorator([headers = options.headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  bool default_port = url.port == (url.secure ? "443" : "80");
  // The Host header has brackets round an IPv6 address and leaves out a default port: ::1 over ws
  // gives [::1]:9000 for port 9000, but [::1] for port 80.
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  if (!default_port) host += ":" + url.port;
  impl->ws.async_handshake(host, url.target, [impl, done](const boost::system::error_code& ec) {
    if (ec) return done->fail("WebSocket handshake: " + ec.message());
    done->succeed();
  });
}

// Lookup, connect, TLS for a secure stream, then the upgrade.
template <class ImplT>
void open_connection(const std::shared_ptr<ImplT>& impl, const std::shared_ptr<tcp::resolver>& resolver,
                     const WsUrl& url, const WebSocketOptions& options, const std::shared_ptr<Completion>& done) {
  resolver->async_resolve(url.host, url.port, [=](const boost::system::error_code& ec, tcp::resolver::results_type found) {
    if (ec) return done->fail(ec.message());
    std::vector<tcp::endpoint> targets;
    for (const auto& e : found) targets.push_back(e.endpoint());
    if (!url.secure && !std::all_of(targets.begin(), targets.end(), is_loopback))
      return done->fail("ws:// is only allowed to a loopback address; use wss://");
    beast::get_lowest_layer(impl->ws).async_connect(
        targets, [=](const boost::system::error_code& ec, const tcp::endpoint&) {
          if (ec) return done->fail(ec.message());
          if constexpr (std::is_same_v<ImplT, SecureImpl>) {
            impl->ws.next_layer().async_handshake(ssl::stream_base::client, [=](const boost::system::error_code& ec) {
              if (ec) return done->fail("TLS: " + ec.message());
              upgrade(impl, url, options, done);
            });
          } else {
            upgrade(impl, url, options, done);
          }
        });
  });
}

}  // namespace

// Blocks the caller until the chain or the deadline settles `done`. Both run on the io threads, so
// a call made on the only one of them would wait for ever.
util::Result<std::shared_ptr<WebSocketClient>> WebSocketClient::connect(
    const std::string& address, const WebSocketOptions& options) {
  auto url = parse_ws_url(address);
  if (!url) return std::unexpected(std::move(url.error()));
  // A line break would begin another header line in the request, and a colon would end the name
  // early.
  for (const auto& [name, value] : options.headers)
    if (value.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n:") != std::string::npos)
      return util::fail("bad header " + name);

  Strand strand = asio::make_strand(runtime::io());
  auto done = std::make_shared<Completion>();
  auto resolver = std::make_shared<tcp::resolver>(strand);
  std::shared_ptr<Impl> impl;
  if (url->secure) {
    boost::system::error_code ec;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_default_verify_paths(ec);
    if (!options.extra_ca_file.empty()) {
      context->load_verify_file(options.extra_ca_file, ec);
      if (ec)
        return util::fail("cannot read the CA file " + options.extra_ca_file + ": " + ec.message());
    }
    context->set_verify_mode(ssl::verify_peer);
    auto secure = std::make_shared<SecureImpl>(strand, *context);
    secure->keep_alive = context;
    // verify_peer alone checks the certificate's chain; this also ties it to the host asked for.
    secure->ws.next_layer().set_verify_callback(ssl::host_name_verification(url->host));
    // The TLS server name carries DNS names, not addresses, so an address goes without it. It has
    // to be set before the handshake, hence before the post below.
    if (!is_address(url->host) && !SSL_set_tlsext_host_name(secure->ws.next_layer().native_handle(), url->host.c_str()))
      return util::fail("cannot set the TLS server name");
    impl = secure;
    asio::post(strand, [secure, resolver, url = *url, options, done] { open_connection(secure, resolver, url, options, done); });
  } else {
    auto plain = std::make_shared<PlainImpl>(strand);
    impl = plain;
    asio::post(strand, [plain, resolver, url = *url, options, done] { open_connection(plain, resolver, url, options, done); });
  }
  auto deadline = std::make_shared<asio::steady_timer>(strand, options.connect_timeout);
  // The handler holds the timer and so keeps it alive until it fires or is cancelled. A cancel, or
  // an outcome already settled, leaves the connection alone; otherwise the lookup and the socket
  // are dropped.
  deadline->async_wait([deadline, impl, resolver, done](const boost::system::error_code& ec) {
    if (ec || !done->fail(util::Error{"timed out", util::ErrorKind::TimedOut})) return;
    resolver->cancel();
    impl->drop_socket();
  });
  auto error = done->wait();
  asio::post(strand, [deadline] { deadline->cancel(); });
  if (error) {
    asio::post(impl->strand, [impl] { impl->drop_socket(); });
    return std::unexpected(*error);
  }
  // Both start in one strand handler, so the watch is in place before the first read can complete
  // and before a later send or close is handled.
  asio::post(impl->strand, [impl] {
    impl->read_next();
    impl->watch_silence();
  });
  return std::make_shared<WebSocketClient>(impl);
}

WebSocketClient::WebSocketClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketClient::~WebSocketClient() { close(); }

void WebSocketClient::send(WsKind kind, std::string data, std::function<void(bool)> done) {
  impl_->enqueue({kind, std::move(data), std::move(done)});
}

WsReceived WebSocketClient::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->inbox_lock);
  if (!impl_->inbox_ready.wait_for(lock, timeout, [&] { return !impl_->inbox.empty(); })) return WsTimedOut{};
  WsReceived item = std::move(impl_->inbox.front());
  // The end stays in the inbox, so every later receive sees it too.
  if (!std::holds_alternative<WsEnded>(item)) impl_->inbox.pop_front();
  return item;
}

void WebSocketClient::close_gracefully(std::chrono::milliseconds wait) {
  // Shared, because a close that finishes after `wait` has run out still sets the promise.
  auto closed = std::make_shared<std::promise<void>>();
  auto written = closed->get_future();
  asio::post(impl_->strand, [impl = impl_, closed] {
    if (impl->failed || impl->writing) return closed->set_value();
    impl->start_close([closed] { closed->set_value(); });
  });
  // On the strand, say in a send's `done`, this would hold up the handler it waits for, and the
  // whole wait would pass.
  written.wait_for(wait);
  close();
}

void WebSocketClient::close() {
  asio::post(impl_->strand, [impl = impl_] {
    impl->drop_socket();
    impl->fail_outbox();
  });
  // Delivered from the calling thread, so a blocked receive() wakes without waiting for the
  // strand. It changes nothing when the connection has already ended.
  impl_->deliver(WsEnded{false, "closed"});
}

}  // namespace trovik::net
