/*
 * Runs a local HTTP server that plays back scripted replies and remembers what it was asked. A
 * request under "/__fake/" steers the fake itself; any other is logged first, then answered by the
 * first matching script, then by the writing area, and with 404 if neither has an answer. Scripts
 * arrive through the C++ methods or as JSON over HTTP and end up in the same queue. That queue,
 * the log and the released names live in one State under one lock, shared by the object and the
 * server's handler.
 */
#include "fake_backend.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>

namespace trovik::fakes {
using nlohmann::json;

// `lock` guards the members below it; the methods here take it themselves, so a caller must not
// already hold it.
struct FakeBackend::State {
  std::mutex lock;
  std::vector<Reply> replies;
  std::vector<LoggedRequest> log;
  std::optional<std::filesystem::path> log_file;
  std::set<std::string> released;
  WritingArea writing;

  std::optional<Reply> writing_reply(const LoggedRequest& request) {
    std::lock_guard guard(lock);
    // The area changes under the same lock as the scripts, so a reset can't fall into the middle
    // of an answer.
    auto reply = writing.answer(request.method, request.path(), request.header("authorization"), request.body);
    if (!reply) return std::nullopt;
    return json_reply(request.method, request.path(), reply->status, reply->body);
  }

  std::optional<Reply> take(const std::string& method, const std::string& path) {
    std::lock_guard guard(lock);
    for (auto it = replies.begin(); it != replies.end(); ++it) {
      if (!it->method.empty() && it->method != method) continue;
      bool prefix = !it->path.empty() && it->path.back() == '*';
      bool match = prefix ? path.rfind(it->path.substr(0, it->path.size() - 1), 0) == 0 : path == it->path;
      if (!match) continue;
      // Copied first, because the erase below invalidates `it`.
      Reply r = *it;
      // With `times` at 2, the first match leaves 1 and the second removes the entry. An entry
      // that starts at 0 is never counted down and keeps answering.
      if (it->times > 0 && --it->times == 0) replies.erase(it);
      return r;
    }
    return std::nullopt;
  }

  // False when the server stops first.
  bool wait_for_release(net::ServerExchange& ex, const std::string& name) {
    for (;;) {
      {
        // Held for the check alone. Keeping it through the pause would block the very request that
        // brings the release.
        std::lock_guard guard(lock);
        if (released.count(name)) return true;
      }
      if (!ex.pause(std::chrono::milliseconds(20))) return false;
    }
  }

  void record(LoggedRequest entry) {
    std::lock_guard guard(lock);
    if (log_file) {
      // Opened anew for each entry, so the line is in the file once this block ends, before the
      // request is answered. It has to be written before the entry is moved into the log.
      std::ofstream out(*log_file, std::ios::app);
      out << entry.to_json().dump() << "\n";
    }
    log.push_back(std::move(entry));
  }
};

namespace {

std::string sse_text(const json& item) {
  // Sent exactly as given, which allows malformed or partial events; the other fields are then
  // ignored.
  if (item.contains("raw")) return item.at("raw").get<std::string>();
  std::string out;
  if (item.contains("id")) out += "id: " + item.at("id").get<std::string>() + "\n";
  if (item.contains("event")) out += "event: " + item.at("event").get<std::string>() + "\n";
  const json& data = item.at("data");
  std::string text = data.is_string() ? data.get<std::string>() : data.dump();
  std::size_t start = 0;
  // Each line of the data needs its own "data: " prefix: "a\nb" becomes two such lines. The empty
  // line added at the end closes the event.
  for (;;) {
    std::size_t nl = text.find('\n', start);
    out += "data: " + text.substr(start, nl == std::string::npos ? std::string::npos : nl - start) + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out + "\n";
}

void answer(net::ServerExchange& ex, const Reply& r) {
  // The delay comes before the drop, so a reply with both holds the connection for a while and
  // then cuts it.
  if (r.delay.count() > 0 && !ex.pause(r.delay)) return ex.drop();
  if (r.drop) return ex.drop();
  // `body` goes out just for a reply without events; once there are any, they are the whole
  // content.
  if (r.sse.empty()) return ex.respond(r.status, r.body, r.headers);
  net::Headers headers = r.headers;
  if (std::none_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Content-Type"; }))
    headers.emplace_back("Content-Type", "text/event-stream");
  if (!ex.start_stream(r.status, headers)) return;
  for (const auto& chunk : r.sse) {
    // A false return from the pause or the send ends the stream early, without end_stream().
    if (chunk.delay.count() > 0 && !ex.pause(chunk.delay)) return;
    if (!ex.send_chunk(chunk.text)) return;
  }
  ex.end_stream();
}

}  // namespace

// Names are stored in lower case, so the argument must be lower case too, or nothing is found.
std::optional<std::string> LoggedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

json LoggedRequest::to_json() const {
  return json{{"method", method}, {"target", target}, {"path", path()}, {"headers", headers}, {"body", body}};
}

// "path" is the one required key. Missing keys or wrong types surface as a runtime_error, which
// the control route turns into a 400 and direct callers get as an exception.
Reply reply_from_json(const json& e) {
  try {
    Reply r;
    r.method = e.value("method", "");
    r.path = e.at("path").get<std::string>();
    r.status = e.value("status", 200u);
    if (e.contains("headers"))
      for (const auto& [k, v] : e.at("headers").items()) r.headers.emplace_back(k, v.get<std::string>());
    // Ignores case, so a script's own "content-type" keeps the default from being added.
    auto has_header = [&](const char* name) {
      return std::any_of(r.headers.begin(), r.headers.end(), [&](const auto& h) {
        return std::equal(h.first.begin(), h.first.end(), name, name + std::strlen(name),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
      });
    };
    // "text" is sent as it stands and wins over "body", which is written as JSON: a body of "hi"
    // goes out with its quotes.
    if (e.contains("text")) {
      r.body = e.at("text").get<std::string>();
      if (!has_header("Content-Type")) r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    } else if (e.contains("body")) {
      r.body = e.at("body").dump();
      if (!has_header("Content-Type")) r.headers.emplace_back("Content-Type", "application/json");
    }
    if (e.contains("sse"))
      for (const auto& item : e.at("sse"))
        r.sse.push_back({sse_text(item), std::chrono::milliseconds(item.value("delay_ms", 0))});
    r.delay = std::chrono::milliseconds(e.value("delay_ms", 0));
    r.drop = e.value("drop", false);
    // One use by default; 0 makes the reply permanent, as take() never counts it down.
    r.times = e.value("times", 1);
    r.until = e.value("until", "");
    return r;
  } catch (const json::exception& ex) {
    throw std::runtime_error(std::string("bad script entry: ") + ex.what());
  }
}

Reply json_reply(std::string method, std::string path, unsigned status, const json& body) {
  // Goes through the script parser so that the body gets the same JSON encoding and Content-Type
  // as a scripted one.
  return reply_from_json(json{{"method", method}, {"path", path}, {"status", status}, {"body", body}});
}

FakeBackend::FakeBackend(std::uint16_t port, std::optional<std::filesystem::path> log_file)
    : state_(std::make_shared<State>()) {
  state_->log_file = std::move(log_file);
  // The handler holds its own share of the state instead of `this`, so the state lives as long as
  // the handler does.
  server_ = std::make_unique<net::HttpServer>("127.0.0.1", port, [state = state_](net::ServerExchange& ex) {
    const auto& req = ex.request();
    std::string method(req.method_string());
    std::string target(req.target());
    // Drops the query for matching: "/a?x=1" is looked up as "/a", while the log keeps the full
    // target.
    std::string path = target.substr(0, target.find('?'));
    // Control requests return from inside this block, so they neither appear in the log nor use up
    // a script.
    if (path.rfind("/__fake/", 0) == 0) {
      try {
        if (method == "POST" && path == "/__fake/replies") {
          auto entries = json::parse(req.body());
          if (!entries.is_array()) entries = json::array({entries});
          // The whole batch is parsed before any of it is queued, so one bad entry leaves the
          // queue as it was.
          std::vector<Reply> parsed;
          for (const auto& e : entries) parsed.push_back(reply_from_json(e));
          std::lock_guard guard(state->lock);
          for (auto& r : parsed) state->replies.push_back(std::move(r));
        } else if (method == "GET" && path == "/__fake/requests") {
          json out = json::array();
          {
            std::lock_guard guard(state->lock);
            for (const auto& r : state->log) out.push_back(r.to_json());
          }
          return ex.respond(200, out.dump(), {{"Content-Type", "application/json"}});
        } else if (method == "POST" && path == "/__fake/release") {
          auto name = json::parse(req.body()).at("name").get<std::string>();
          std::lock_guard guard(state->lock);
          // The name stays in the set, so a release that comes before its request still counts,
          // and later requests waiting for the same name pass at once.
          state->released.insert(name);
        } else if (method == "POST" && path == "/__fake/reset") {
          std::lock_guard guard(state->lock);
          state->replies.clear();
          state->log.clear();
          state->released.clear();
          state->writing.reset();
        } else {
          return ex.respond(404, R"({"error":"unknown control route"})", {{"Content-Type", "application/json"}});
        }
        return ex.respond(200, R"({"ok":true})", {{"Content-Type", "application/json"}});
      } catch (const std::exception& e) {
        return ex.respond(400, json{{"error", e.what()}}.dump(), {{"Content-Type", "application/json"}});
      }
    }
    LoggedRequest entry;
    entry.method = method;
    entry.target = target;
    for (const auto& field : req) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      // When a header is repeated, its last value replaces the earlier ones.
      entry.headers[name] = std::string(field.value());
    }
    entry.body = req.body();
    // Logged before a reply is sought, so requests that end in 404 or in a dropped connection show
    // up as well.
    state->record(entry);
    if (auto reply = state->take(method, path)) {
      // The reply has already been counted as used by now; a second request that arrives during
      // the wait gets the next match.
      if (!reply->until.empty() && !state->wait_for_release(ex, reply->until)) return ex.drop();
      return answer(ex, *reply);
    }
    if (auto reply = state->writing_reply(entry)) return answer(ex, *reply);
    // Names the method and path, so the missing script can be read from the response.
    ex.respond(404, json{{"error", "no scripted reply for " + method + " " + path}}.dump(),
               {{"Content-Type", "application/json"}});
  });
}

FakeBackend::~FakeBackend() { stop(); }

std::uint16_t FakeBackend::port() const { return server_->port(); }
std::string FakeBackend::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void FakeBackend::script(Reply reply) {
  std::lock_guard guard(state_->lock);
  state_->replies.push_back(std::move(reply));
}

void FakeBackend::script_json(const json& entries) {
  if (!entries.is_array()) return script(reply_from_json(entries));
  // Entries are queued one by one: if one throws, those before it stay.
  for (const auto& e : entries) script(reply_from_json(e));
}

// Returns a copy made under the lock, so the caller can go through it while new requests come in.
std::vector<LoggedRequest> FakeBackend::requests() const {
  std::lock_guard guard(state_->lock);
  return state_->log;
}

std::vector<LoggedRequest> FakeBackend::requests_to(const std::string& method, const std::string& path) const {
  std::vector<LoggedRequest> out;
  for (auto& r : requests())
    if (r.method == method && r.path() == path) out.push_back(r);
  return out;
}

void FakeBackend::reset() {
  std::lock_guard guard(state_->lock);
  state_->replies.clear();
  state_->log.clear();
  state_->writing.reset();
}

// Also called by the destructor, so after an explicit stop the server's own stop() runs a second
// time.
void FakeBackend::stop() {
  if (server_) server_->stop();
}

}  // namespace trovik::fakes
