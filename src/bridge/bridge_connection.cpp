#include "bridge/bridge_connection.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "agent/run_registry.hpp"
#include "bridge/bridge_server.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/browser_inbox.hpp"
#include "bridge/link_proof_gate.hpp"
#include "bridge/message_handler.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "link/link_tasks.hpp"
#include "link/task_tables.hpp"
#include "net/silence_watch.hpp"
#include "runtime/runtime.hpp"
#include "util/json_fast.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"
#include "util/log.hpp"

namespace trovik::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr const char* kDisconnected = "The browser extension disconnected.";
// A stalled client may hold a connection this long at each stage.
constexpr auto kPeekLimit = std::chrono::seconds(3);
constexpr auto kUpgradeLimit = std::chrono::seconds(10);
constexpr auto kHelloLimit = std::chrono::seconds(30);
constexpr auto kUnpairedLifetime = std::chrono::minutes(10);
// After the hello: a ping once the browser has been silent this long, and
// the end when it stays silent as long again (a suspended laptop, a browser
// killed without closing its connection).
constexpr auto kPingAfterSilence = std::chrono::seconds(15);
constexpr auto kGoneAfterSilence = std::chrono::seconds(30);
// Until linked a message is small; a linked browser sends files (8 MiB and more).
constexpr std::size_t kUnlinkedMessageMax = 64 << 10;
constexpr std::size_t kLinkedMessageMax = 16 << 20;

void note_connection_time(bool connected) {
  {
    auto m = bridge_memory::lock_bridge_memory();
    if (connected) {
      m->last_connected_ms = bridge_memory::now_ms();
      m->connects_total += 1;
    } else {
      m->last_disconnected_ms = bridge_memory::now_ms();
    }
  }
  // The connection's own task thread serves sockets: the write goes to the blocking pool.
  runtime::spawn_blocking([] { bridge_memory::save_bridge_memory(false); });
}

// The highest linked id, else the highest id, else 0.
std::uint64_t elect_primary(BridgeState& s) {
  std::lock_guard lock(s.clients_mutex);
  for (auto it = s.clients.rbegin(); it != s.clients.rend(); ++it)
    if (it->second.linked_via) return it->first;
  return s.clients.empty() ? 0 : s.clients.rbegin()->first;
}

void fail_tasks_of_connection(std::uint64_t id) {
  auto failed = link::pending_tasks().with([&](auto& m) {
    std::vector<std::pair<std::string, link::PendingBrowserTask>> out;
    for (auto it = m.begin(); it != m.end();) {
      if (it->second.conn == id) {
        out.emplace_back(it->first, std::move(it->second));
        it = m.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  });
  for (auto& [task_id, task] : failed) {
    if (task.waiter) task.waiter->send(util::fail(kDisconnected));
    link::finish_link_task(task_id, util::fail(kDisconnected));
  }
}

void stop_work_from_browser() {
  std::vector<std::string> ids;
  link::with_link_tasks([&](std::vector<link::LinkTask>& tasks) {
    for (const auto& t : tasks)
      if (link::is_active_from_browser(t)) ids.push_back(t.id);
  });
  for (const auto& id : ids) {
    if (drop_queued_zuvavez_task(id, kDisconnected)) continue;
    agent::cancel_agent_run("browser:" + id);
    link::record_link_task_step(id, "error", kDisconnected);
  }
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(platform::App& app, tcp::socket socket, std::shared_ptr<UnpairedConnections> unpaired)
      : app_(app),
        ws_(std::move(socket)),
        timer_(ws_.get_executor()),
        upgrade_timer_(ws_.get_executor()),
        unpaired_(std::move(unpaired)),
        outbox_(std::make_shared<Outbox>()) {}

  // On the connection's strand, where its place is also taken from it.
  void start() {
    asio::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->begin(); });
  }

 private:
  void begin() {
    place_ = unpaired_->before_hello.admit(evict_handle());
    auto self = shared_from_this();
    timer_.expires_after(kPeekLimit);
    timer_.async_wait([self](boost::system::error_code ec) {
      if (ec) return;
      self->timed_out_ = true;
      boost::system::error_code ignored;
      self->socket().cancel(ignored);
    });
    // The whole request and handshake, the peek included, within one limit.
    upgrade_timer_.expires_after(kUpgradeLimit);
    upgrade_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->close_socket();
    });
    socket().async_receive(asio::buffer(peek_), tcp::socket::message_peek,
                           [self](boost::system::error_code ec, std::size_t n) {
                             self->timer_.cancel();
                             if (ec || self->timed_out_) return;
                             self->triage(n);
                           });
  }

  tcp::socket& socket() { return beast::get_lowest_layer(ws_); }

  void close_socket() {
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

  // How a set of unpaired connections closes this one to make room; a
  // connection linked by account since it took its place goes on.
  std::function<void()> evict_handle() {
    return [weak = weak_from_this(), executor = ws_.get_executor()] {
      asio::post(executor, [weak] {
        auto self = weak.lock();
        if (!self || (self->id_ != 0 && is_connection_linked(self->id_))) return;
        self->place_.reset();
        self->close_socket();
      });
    };
  }

  void triage(std::size_t n) {
    auto seen = util::lower_text(util::lossy_utf8(std::string_view(peek_.data(), n)));
    if (is_probe(seen)) {
      asio::async_write(socket(), asio::buffer(kProbeAnswer.data(), kProbeAnswer.size()),
                        [self = shared_from_this()](boost::system::error_code, std::size_t) {
                          boost::system::error_code ignored;
                          self->socket().shutdown(tcp::socket::shutdown_send, ignored);
                        });
      return;
    }
    http::async_read_header(socket(), buffer_, parser_,
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              if (ec) return;
                              // An upgrade has no body; one that brings one is not a browser's.
                              auto length = self->parser_.content_length();
                              if (self->parser_.chunked() || (length && *length > 0)) return self->close_socket();
                              self->check_origin();
                            });
  }

  void check_origin() {
    const auto& request = parser_.get();
    std::string origin(request[http::field::origin]);
    if (origin_allowed(origin)) {
      ws_.async_accept(request, [self = shared_from_this()](boost::system::error_code ec) {
        self->upgrade_timer_.cancel();
        if (!ec) self->opened();
      });
      return;
    }
    auto refusal = std::make_shared<http::response<http::string_body>>(http::status::forbidden, request.version());
    refusal->body() = "origin not allowed";
    refusal->keep_alive(false);
    refusal->prepare_payload();
    http::async_write(socket(), *refusal, [self = shared_from_this(), refusal](boost::system::error_code, std::size_t) {
      boost::system::error_code ignored;
      self->socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->socket().close(ignored);
    });
  }

  void opened() {
    buffer_.consume(buffer_.size());
    ws_.text(true);
    // Pongs (and the browser's own pings) are words too.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
    auto weak = weak_from_this();
    auto executor = ws_.get_executor();
    // Inline when the push came from this connection's own handler (a pong,
    // an answer), else queued on its strand.
    outbox_->set_wake([weak, executor] {
      asio::dispatch(executor, [weak] {
        if (auto self = weak.lock()) self->write_next();
      });
    });
    auto& s = bridge_state();
    id_ = s.next_connection_id.fetch_add(1);
    {
      std::lock_guard lock(s.clients_mutex);
      s.clients.emplace(id_, BridgeClient{util::random_uuid_v4_hex(), outbox_, std::nullopt});
    }
    if (!is_connection_linked(s.primary.load())) s.primary.store(id_);
    note_connection_time(true);
    emit_bridge_status(app_);
    timer_.expires_after(kHelloLimit);
    timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock(); self && !self->said_hello_) self->close_socket();
    });
    read_next();
  }

  // A message is read a piece at a time into room for the rest of its frame,
  // as the frame's header tells, and the parser's padding: a large message
  // makes the buffer grow once instead of doubling (copying it each time),
  // and the padding finds room without another copy.
  void read_next() {
    ws_.read_message_max(is_connection_linked(id_) ? kLinkedMessageMax : kUnlinkedMessageMax);
    std::size_t room = buffer_.size() + ws_.read_size_hint(buffer_) + util::kJsonPadding;
    if (room > buffer_.capacity()) buffer_.reserve(std::max(room, 2 * buffer_.capacity()));
    ws_.async_read_some(buffer_, 0, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      if (ec) {
        self->disconnected();
        return;
      }
      self->heard();
      if (self->ws_.is_message_done()) {
        if (self->ws_.got_text()) self->handle_text();
        self->buffer_.consume(self->buffer_.size());
      }
      self->read_next();
    });
  }

  // One message's fault is logged and the connection reads on; it never
  // reaches the runtime, which would end the app. Its answers go out once it
  // is handled whole: a browser told of its hello already holds its place.
  void handle_text() {
    handling_ = true;
    try {
      handle_message();
    } catch (const std::exception& e) {
      util::log_error("bridge", "a message could not be handled: " + util::peer_quote(e.what()));
    }
    handling_ = false;
    write_next();
  }

  // Read where it lies: the buffer keeps room past the message for that.
  void handle_message() {
    buffer_.prepare(util::kJsonPadding);
    auto data = buffer_.cdata();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    auto message = reader_.parse(text, text.size() + util::kJsonPadding);
    if (!message || !message->is_object()) return;
    auto type = text_field(*message, "type");
    // A proof answers the challenge of hello_ack: one sent before any hello is dropped unchecked.
    if (type == "link_proof" && !said_hello_) return;
    handle_bridge_message(app_, id_, *message, *outbox_);
    if (type == "hello") return after_hello();
    if (place_ && is_connection_linked(id_)) paired();
  }

  // A hello without a valid code moves the connection among the few unpaired
  // ones, for a limited time.
  void after_hello() {
    if (!said_hello_) {
      said_hello_ = true;
      timer_.cancel();
      watch_silence();
    }
    if (is_connection_linked(id_)) return paired();
    if (waits_unpaired_) return;
    waits_unpaired_ = true;
    place_ = unpaired_->after_hello.admit(evict_handle(), id_);
    if (!place_) return close_socket();
    timer_.expires_after(kUnpairedLifetime);
    timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock(); self && !is_connection_linked(self->id_)) self->close_socket();
    });
  }

  void paired() {
    place_.reset();
    if (waits_unpaired_) timer_.cancel();
  }

  void watch_silence() {
    auto weak = weak_from_this();
    watch_ = std::make_shared<net::SilenceWatch>(
        ws_.get_executor(), kPingAfterSilence, kGoneAfterSilence,
        [weak] {
          auto self = weak.lock();
          if (!self || self->ping_pending_) return;
          self->ping_pending_ = true;
          self->ws_.async_ping({}, [self](boost::system::error_code) { self->ping_pending_ = false; });
        },
        [weak] {
          if (auto self = weak.lock()) self->close_socket();
        });
    watch_->start();
  }

  void heard() {
    if (watch_) watch_->heard();
  }

  void write_next() {
    if (write_failed_) return;
    if (outbox_->overflowed()) {
      write_failed_ = true;
      util::log_warn("bridge", "closed a browser connection that read too slowly: more than 16 MiB waited for it");
      return close_socket();
    }
    if (writing_ || handling_) return;
    auto next = outbox_->pop();
    if (!next) return;
    writing_ = true;
    current_ = std::move(*next);
    ws_.async_write(asio::buffer(current_), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) {
        self->write_failed_ = true;
        self->outbox_->close();
        return;
      }
      self->write_next();
    });
  }

  void disconnected() {
    auto& s = bridge_state();
    {
      std::lock_guard lock(s.clients_mutex);
      s.clients.erase(id_);
    }
    bool was_primary = s.primary.load() == id_;
    if (was_primary) s.primary.store(elect_primary(s));
    fail_tasks_of_connection(id_);
    if (was_primary && !is_connection_linked(s.primary.load())) stop_work_from_browser();
    note_connection_time(false);
    emit_bridge_status(app_);
    link_proof_gate().forget(id_);
    place_.reset();
    outbox_->close();
    timer_.cancel();
    if (watch_) watch_->stop();
    boost::system::error_code ignored;
    socket().close(ignored);
  }

  platform::App& app_;
  websocket::stream<tcp::socket> ws_;
  asio::steady_timer timer_;  // the peek's limit, then the hello's, then the unpaired lifetime
  asio::steady_timer upgrade_timer_;
  std::array<char, 1024> peek_{};
  bool timed_out_ = false;
  bool said_hello_ = false;
  bool waits_unpaired_ = false;
  std::shared_ptr<UnpairedConnections> unpaired_;
  std::unique_ptr<net::UnprovenConnections::Place> place_;  // while it has not paired
  std::shared_ptr<net::SilenceWatch> watch_;
  bool ping_pending_ = false;
  beast::flat_buffer buffer_;
  util::JsonReader reader_;
  http::request_parser<http::empty_body> parser_;
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t id_ = 0;
  bool writing_ = false;
  bool handling_ = false;  // a message is being handled: its answers wait for its end
  bool write_failed_ = false;
  std::string current_;
};

}  // namespace

UnpairedConnections::UnpairedConnections()
    : before_hello(kBeforeHello),
      after_hello(kAfterHello, [](std::uint64_t id) { return link_proof_gate().is_checking(id); }) {}

void serve_bridge_connection(platform::App& app, tcp::socket socket, std::shared_ptr<UnpairedConnections> unpaired) {
  std::make_shared<Connection>(app, std::move(socket), std::move(unpaired))->start();
}

}  // namespace trovik::bridge
