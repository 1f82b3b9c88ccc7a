#include "bridge/bridge_connection.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "agent/run_registry.hpp"
#include "bridge/bridge_server.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/browser_inbox.hpp"
#include "bridge/message_handler.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "link/link_tasks.hpp"
#include "link/task_tables.hpp"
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
  Connection(platform::App& app, tcp::socket socket, std::shared_ptr<void> slot)
      : app_(app),
        ws_(std::move(socket)),
        timer_(ws_.get_executor()),
        upgrade_timer_(ws_.get_executor()),
        outbox_(std::make_shared<Outbox>()),
        slot_(std::move(slot)) {}

  void start() {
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

 private:
  tcp::socket& socket() { return beast::get_lowest_layer(ws_); }

  void close_socket() {
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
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
      if (self->ws_.is_message_done()) {
        if (self->ws_.got_text()) self->handle_text();
        self->buffer_.consume(self->buffer_.size());
      }
      self->read_next();
    });
  }

  // One message's fault is logged and the connection reads on; it never
  // reaches the runtime, which would end the app.
  void handle_text() {
    try {
      handle_message();
    } catch (const std::exception& e) {
      util::log_error("bridge", std::string("a message could not be handled: ") + e.what());
    }
  }

  // Read where it lies: the buffer keeps room past the message for that.
  void handle_message() {
    buffer_.prepare(util::kJsonPadding);
    auto data = buffer_.cdata();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    auto message = reader_.parse(text, text.size() + util::kJsonPadding);
    if (!message || !message->is_object()) return;
    if (!said_hello_ && text_field(*message, "type") == "hello") {
      said_hello_ = true;
      timer_.cancel();
    }
    handle_bridge_message(app_, id_, *message, *outbox_);
  }

  void write_next() {
    if (writing_ || write_failed_) return;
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
    outbox_->close();
    timer_.cancel();
    boost::system::error_code ignored;
    socket().close(ignored);
  }

  platform::App& app_;
  websocket::stream<tcp::socket> ws_;
  asio::steady_timer timer_;  // the peek's limit, then the hello's
  asio::steady_timer upgrade_timer_;
  std::array<char, 1024> peek_{};
  bool timed_out_ = false;
  bool said_hello_ = false;
  beast::flat_buffer buffer_;
  util::JsonReader reader_;
  http::request_parser<http::empty_body> parser_;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<void> slot_;  // this connection's place under the server's cap
  std::uint64_t id_ = 0;
  bool writing_ = false;
  bool write_failed_ = false;
  std::string current_;
};

}  // namespace

void serve_bridge_connection(platform::App& app, tcp::socket socket, std::shared_ptr<void> slot) {
  std::make_shared<Connection>(app, std::move(socket), std::move(slot))->start();
}

}  // namespace trovik::bridge
