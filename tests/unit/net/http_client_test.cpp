// The HTTP client against the loopback server helper: what goes on the wire,
// streamed bodies, early stops, cancellation and time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/sse.hpp"

namespace trovik::net {
namespace {

using namespace std::chrono_literals;

// Handlers add requests on the server's side while the test reads them, hence the lock around
// both. all() returns a copy, so callers can go through it without holding the lock. Tests declare
// it before the server, so it is destroyed after the server whose handler refers to it.
struct Seen {
  std::mutex m;
  std::vector<ServerRequest> requests;
  void add(const ServerRequest& r) {
    std::lock_guard l(m);
    requests.push_back(r);
  }
  std::vector<ServerRequest> all() {
    std::lock_guard l(m);
    return requests;
  }
};

// The servers are started with port 0, which lets the system pick a free one, so the real number
// has to be asked for.
std::string url(const HttpServer& s, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(s.port()) + path;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAsGiven) {
  Seen seen;
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    seen.add(ex.request());
    ex.respond(201, "made", {{"X-Reply", "yes"}});
  });
  HttpClient client;
  struct Case {
    std::string method;
    std::optional<std::string> body;
    bool json;
  };
  // Covers a POST without a body beside one with a body, because the two must differ on the wire
  // in their content and content type.
  const Case cases[] = {{"GET", std::nullopt, false},
                        {"POST", std::nullopt, false},
                        {"POST", R"({"a":1})", true},
                        {"PUT", R"([1])", true},
                        {"DELETE", std::nullopt, false}};
  for (const auto& c : cases) {
    HttpRequest req;
    req.method = c.method;
    req.url = url(server, "/api/x?q=1");
    req.headers = {{"Authorization", "Bearer tok"}};
    if (c.json) req.headers.emplace_back("Content-Type", "application/json");
    req.body = c.body;
    auto result = client.send(req);
    auto* res = std::get_if<HttpResponse>(&result);
    ASSERT_NE(res, nullptr) << c.method << ": " << std::get<TransportError>(result).message;
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, "made");
    // The server sent "X-Reply", so the lookup has to ignore case.
    EXPECT_EQ(res->header("x-reply").value_or(""), "yes");
  }
  auto got = seen.all();
  // The counts must agree before requests and cases are paired by index; the order matches because
  // each send finishes before the next one begins.
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = got[i];
    EXPECT_EQ(std::string(r.method_string()), c.method);
    EXPECT_EQ(std::string(r.target()), "/api/x?q=1");
    EXPECT_EQ(std::string(r[boost::beast::http::field::authorization]), "Bearer tok");
    EXPECT_EQ(r.body(), c.body.value_or("")) << c.method;
    // No content type appears unless the caller named one.
    EXPECT_EQ(std::string(r[boost::beast::http::field::content_type]), c.json ? "application/json" : "") << c.method;
    // libcurl can add an Expect header by itself to requests with a body; nobody asked for one
    // here.
    EXPECT_TRUE(r[boost::beast::http::field::expect].empty());
  }
}

TEST(HttpClient, RefusesHeaderTextThatWouldAddHeaders) {
  Seen seen;
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    seen.add(ex.request());
    ex.respond(200, "");
  });
  HttpClient client;
  // A line break inside a value would end the header and turn the rest into a header of its own,
  // here X-Evil. A lone carriage return at the end is refused as well.
  for (const char* value : {"tok\r\nX-Evil: 1", "tok\nX-Evil: 1", "tok\r"}) {
    HttpRequest req;
    req.url = url(server, "/");
    req.headers = {{"Authorization", std::string("Bearer ") + value}};
    EXPECT_TRUE(std::holds_alternative<TransportError>(client.send(req))) << value;
  }
  // Shows that the refusal comes before anything is sent, not from the server's answer.
  EXPECT_TRUE(seen.all().empty());
}

TEST(HttpClient, OnlyHttpSchemes) {
  HttpClient client;
  for (const char* u : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    HttpRequest req;
    req.url = u;
    auto result = client.send(req);
    ASSERT_TRUE(std::holds_alternative<TransportError>(result)) << u;
    // A refused scheme is an error, but it must not be reported as a failure to connect.
    EXPECT_FALSE(std::get<TransportError>(result).connect) << u;
  }
}

TEST(HttpClient, StreamsSuccessBodiesAsTheyArrive) {
  // Atomic because the client's callback sets it while the server's handler is polling it.
  std::atomic<bool> first_seen{false};
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    ex.start_stream(200, {{"Content-Type", "text/event-stream"}});
    ex.send_chunk("data: one\n\n");
    // The second event waits until the client has handled the first.
    for (int i = 0; i < 500 && !first_seen; ++i) ex.pause(10ms);
    ex.send_chunk("data: two\n\n");
    ex.end_stream();
  });
  HttpClient client;
  std::vector<std::string> events;
  // The parser sits between the raw chunks and this callback: its sink takes the bytes, and the
  // callback gets whole events. Returning true lets the stream go on.
  SseParser parser([&](const SseEvent& e) {
    events.push_back(e.data);
    first_seen = true;
    return true;
  });
  HttpRequest req;
  req.url = url(server, "/stream");
  auto result = client.stream(req, parser.sink());
  auto* res = std::get_if<HttpResponse>(&result);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->status, 200);
  // A body that went to the sink is not collected a second time in the response.
  EXPECT_EQ(res->body, "");
  EXPECT_EQ(events, (std::vector<std::string>{"one", "two"}));
}

TEST(HttpClient, ErrorBodiesOfAStreamAreCollected) {
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) { ex.respond(429, R"({"error":"slow down"})"); });
  HttpClient client;
  int chunks = 0;
  HttpRequest req;
  req.url = url(server, "/stream");
  // The sink is only for successful answers. The 429 body goes into the response instead, so a
  // stream parser never has to deal with an error document.
  auto result = client.stream(req, [&](std::string_view) {
    ++chunks;
    return true;
  });
  auto& res = std::get<HttpResponse>(result);
  EXPECT_EQ(res.status, 429);
  EXPECT_EQ(res.body, R"({"error":"slow down"})");
  EXPECT_EQ(chunks, 0);
}

TEST(HttpClient, ASinkCanEndTheTransferEarly) {
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    ex.start_stream(200, {});
    ex.send_chunk("data: [DONE]\n\n");
    ex.pause(10s);  // a server that keeps the stream open
    ex.end_stream();
  });
  HttpClient client;
  HttpRequest req;
  req.url = url(server, "/stream");
  auto start = std::chrono::steady_clock::now();
  // The sink returns false once the marker has arrived, which ends the transfer. That counts as a
  // normal finish, so the result is a response with status 200 and not a transport error.
  auto result = client.stream(req, [](std::string_view chunk) { return chunk.find("[DONE]") == chunk.npos; });
  // The server holds the stream open for 10 s, so finishing within 5 s shows that the client did
  // not wait for the end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(result));
  EXPECT_EQ(std::get<HttpResponse>(result).status, 200);
  server.stop();
}

TEST(HttpClient, CancellationEndsAWaitingRequest) {
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    ex.pause(20s);
    ex.respond(200, "late");
  });
  HttpClient client;
  runtime::CancelToken token;
  HttpRequest req;
  req.url = url(server, "/slow");
  req.cancel = token;
  // Waits 200 ms so that the request is already under way when the cancel arrives from another
  // thread.
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    token.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto result = client.send(req);
  // Joins before any ASSERT can return from the test, since destroying a thread that is still
  // joinable terminates the program.
  canceller.join();
  // The wait wakes on the cancel itself, not at curl's next progress call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  auto* err = std::get_if<TransportError>(&result);
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(err->cancelled);
  EXPECT_FALSE(err->connect);
  server.stop();
}

TEST(HttpClient, ARequestsOwnTimeOutReplacesTheClients) {
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    ex.pause(20s);
    ex.respond(200, "late");
  });
  // Both of the client's own times are far above the request's 300 ms, so an end within 5 s can
  // only come from the request's limit.
  HttpClient client(ClientOptions{15s, 30s});
  HttpRequest req;
  req.url = url(server, "/slow");
  req.total_timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto result = client.send(req);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  auto* err = std::get_if<TransportError>(&result);
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(err->timeout);
  EXPECT_FALSE(err->connect);  // connected; the answer was late
  server.stop();
}

// What a download handler saw, in order.
struct DownloadLog {
  std::vector<std::string> steps;
  // The handlers capture this log, so it must outlive the transfer they are passed to. Without a
  // cap, size_cap stays empty.
  DownloadHandlers handlers(std::optional<std::uint64_t> cap = std::nullopt) {
    DownloadHandlers h;
    h.size_cap = cap;
    h.on_start = [this](const DownloadStart& s) {
      std::string kind;
      for (const auto& [k, v] : *s.headers)
        if (k == "X-Kind") kind = v;
      // Writes one line per start, such as "start 200 whole 5"; a question mark stands for an
      // answer that announced no length.
      steps.push_back("start " + std::to_string(s.status) + " " + kind + " " +
                      (s.content_length ? std::to_string(*s.content_length) : "?"));
      return true;
    };
    h.on_body = [this](std::string_view chunk, std::uint64_t received) {
      // The second argument is the running total including this chunk, so "ab" followed by "cde"
      // is logged as "ab @2" and "cde @5".
      steps.push_back(std::string(chunk) + " @" + std::to_string(received));
      return true;
    };
    return h;
  }
};

TEST(HttpDownload, HeadersComeBeforeTheBodyAndRedirectsAreFollowed) {
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    std::string target(ex.request().target());
    // The redirect leaves no trace in the log: on_start is expected once, for the final answer.
    if (target == "/moved") return ex.respond(302, "", {{"Location", "/file"}});
    if (target == "/chunks") {
      ex.start_stream(200, {{"X-Kind", "parts"}});
      ex.send_chunk("ab");
      // Keeps the two chunks apart on the wire; sent back to back they could arrive together and
      // be logged as one step.
      ex.pause(50ms);
      ex.send_chunk("cde");
      return ex.end_stream();
    }
    ex.respond(200, "hello", {{"X-Kind", "whole"}});
  });
  HttpClient client;
  struct Case {
    std::string path;
    std::vector<std::string> steps;
    std::uint64_t received;
  } cases[] = {
      {"/moved", {"start 200 whole 5", "hello @5"}, 5},
      {"/chunks", {"start 200 parts ?", "ab @2", "cde @5"}, 5},
  };
  for (auto& c : cases) {
    DownloadLog log;
    HttpRequest req;
    req.url = url(server, c.path);
    // The cap of 10 lies above the 5 bytes of either body, so it must not stop anything here.
    auto result = client.download(req, log.handlers(10));
    auto& done = std::get<Download>(result);
    EXPECT_EQ(done.response.status, 200) << c.path;
    EXPECT_EQ(done.received, c.received) << c.path;
    EXPECT_EQ(done.stop, DownloadStop::None) << c.path;
    EXPECT_EQ(log.steps, c.steps) << c.path;
  }
}

TEST(HttpDownload, TheSizeCapStopsAnnouncedAndStreamedBodies) {
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    // Announces 64 bytes against a cap of 40, so the transfer can be stopped on the headers alone,
    // before on_start is called.
    if (ex.request().target() == "/announced") return ex.respond(200, std::string(64, 'x'));
    ex.start_stream(200, {});
    // Up to 8 x 16 = 128 bytes with no announced length, so the cap can only act while the body
    // arrives. The loop also ends when a chunk can no longer be sent.
    for (int i = 0; i < 8 && ex.send_chunk(std::string(16, 'y')); ++i) ex.pause(5ms);
    ex.end_stream();
  });
  HttpClient client;
  const std::pair<const char*, DownloadStop> cases[] = {{"/announced", DownloadStop::AnnouncedOverCap},
                                                        {"/streamed", DownloadStop::OverCap}};
  for (auto [path, stop] : cases) {
    DownloadLog log;
    HttpRequest req;
    req.url = url(server, path);
    auto result = client.download(req, log.handlers(40));
    ASSERT_TRUE(std::holds_alternative<Download>(result)) << path;
    EXPECT_EQ(std::get<Download>(result).stop, stop) << path;
    if (stop == DownloadStop::AnnouncedOverCap) {
      EXPECT_TRUE(log.steps.empty()) << "no byte was taken";
    }
    // In chunks of 16 the totals run 16, 32, 48. The third would pass the cap of 40, so a step
    // ending in "@48" must never reach the handler.
    for (const auto& step : log.steps) EXPECT_EQ(step.find("@4"), std::string::npos) << "nothing past the cap: " << step;
  }
}

TEST(HttpDownload, ErrorAnswersRedirectsElsewhereAndGivingUp) {
  HttpServer server("127.0.0.1", 0, [&](ServerExchange& ex) {
    std::string target(ex.request().target());
    if (target == "/missing") return ex.respond(404, "no such file");
    if (target == "/to-file") return ex.respond(302, "", {{"Location", "file:///etc/passwd"}});
    ex.start_stream(200, {});
    ex.send_chunk("a");
    ex.pause(10s);
    ex.end_stream();
  });
  HttpClient client;
  DownloadLog log;
  HttpRequest req;
  req.url = url(server, "/missing");
  auto missing = client.download(req, log.handlers());
  // An answer of 404 is still a completed exchange, so it comes back as a Download with its text
  // in the response, and the handlers are not called.
  EXPECT_EQ(std::get<Download>(missing).response.status, 404);
  EXPECT_EQ(std::get<Download>(missing).response.body, "no such file");
  EXPECT_TRUE(log.steps.empty()) << "an error answer is not the download";

  req.url = url(server, "/to-file");
  // The scheme limit also holds for redirect targets: being sent to a file address is a transport
  // error, and no handler runs.
  EXPECT_TRUE(std::holds_alternative<TransportError>(client.download(req, log.handlers())));
  EXPECT_TRUE(log.steps.empty());

  req.url = url(server, "/slow");
  auto handlers = log.handlers();
  std::atomic<bool> give_up{false};
  // Asked during the transfer, while another thread sets the flag after 200 ms. The server has
  // gone quiet by then, so the question must be put even when no bytes arrive.
  handlers.give_up = [&] { return give_up.load(); };
  std::thread later([&] {
    std::this_thread::sleep_for(200ms);
    give_up = true;
  });
  auto start = std::chrono::steady_clock::now();
  auto stopped = client.download(req, handlers);
  later.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(std::holds_alternative<TransportError>(stopped));
  // Giving up is reported as a cancelled transfer and not as a Download with a stop reason, which
  // is how the size cap ends one.
  EXPECT_TRUE(std::get<TransportError>(stopped).cancelled);
  server.stop();
}

}  // namespace
}  // namespace trovik::net
