// The HTTP side of a client: one POST per message, JSON or event-stream
// replies, and the session id the server hands out.
#include <algorithm>

#include "mcp/client.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/json_depth.hpp"

namespace trovik::mcp {

namespace {

// An empty text passes. Bytes from 0x80 up fail whether char is signed or not: they are negative
// in the one case and above 0x7f in the other.
bool visible_ascii(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// Letters, digits and the marks in `extra` pass. A space, a colon or a line break is refused, so a
// configured name can't run into its value or begin another header line; an empty name is refused
// too.
bool valid_header_name(std::string_view n) {
  static const std::string_view extra = "!#$%&'*+-.^_`|~";
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || extra.find(c) != extra.npos;
  });
}

// Wider than visible_ascii: bytes from 0x80 up pass, so a UTF-8 value can be sent. CR, LF and the
// other control characters except tab are refused, since a line break would end the header early.
bool valid_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    // Without the cast a byte such as 0xC3 is negative where char is signed and would fail the
    // 0x20 test.
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7f);
  });
}

}  // namespace

// Nothing is sent here. The url and headers are stored as given, and a bad header shows up only
// when http_post checks it before a message goes out.
util::Result<std::unique_ptr<McpClient>> McpClient::http(std::string url, std::map<std::string, std::string> headers) {
  std::unique_ptr<McpClient> c(new McpClient());
  try {
    c->http_ = std::make_unique<net::HttpClient>();
  } catch (const std::exception& e) {
    return util::fail(std::string("HTTP error: ") + e.what());
  }
  c->url_ = std::move(url);
  c->headers_ = std::move(headers);
  return c;
}

util::Result<net::HttpResponse> McpClient::http_post(const Json& message, std::chrono::milliseconds timeout,
                                                     const Cancel& cancel) {
  net::HttpRequest req;
  req.method = "POST";
  req.url = url_;
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
  for (const auto& [name, value] : headers_) {
    if (!valid_header_name(name)) return util::fail("HTTP error: invalid HTTP header name");
    if (!valid_header_value(value)) return util::fail("HTTP error: failed to parse header value");
    req.headers.emplace_back(name, value);
  }
  // Absent until a reply has brought an id, so the first POST goes out without this header.
  if (session_id_) req.headers.emplace_back("Mcp-Session-Id", *session_id_);
  req.body = message.dump();
  // The request's own limit from connecting to the body's end, never the client's defaults.
  req.total_timeout = timeout;
  req.connect_timeout = timeout;
  req.cancel = cancel;
  req.body_cap = kMaxReplyBytes;
  auto result = http_->send(req);
  // The order matters: an oversized reply is reported as such even if the error is also marked
  // cancelled, and only what is neither is sorted into timed out or failed.
  if (auto* err = std::get_if<net::TransportError>(&result)) {
    if (err->too_large) return util::fail(kReplyTooLarge);
    if (err->cancelled) return util::fail("cancelled", util::ErrorKind::Cancelled);
    auto kind = err->timeout ? util::ErrorKind::TimedOut : util::ErrorKind::Failed;
    return util::fail("HTTP error: " + err->message, kind);
  }
  auto& response = std::get<net::HttpResponse>(result);
  // This runs before anyone looks at the status, so an error reply can set the id too. A reply
  // without the header keeps the old id. The visible_ascii test matters because the id is sent
  // back as a header without another check.
  if (auto sid = response.header("mcp-session-id"); sid && visible_ascii(*sid)) session_id_ = *sid;
  return std::move(response);
}

util::Result<Json> McpClient::http_exchange(std::uint64_t id, const Json& message, std::chrono::milliseconds timeout,
                                            const Cancel& cancel) {
  auto posted = http_post(message, timeout, cancel);
  if (!posted) return std::unexpected(posted.error());
  const net::HttpResponse& r = *posted;
  if (!r.success()) {
    std::string hint = r.status == 401 || r.status == 403
                           ? " - check the server's API key / Authorization header in \"headers\""
                           : "";
    // An error body may be anything, so it is made valid UTF-8 before it is trimmed and cut to 300
    // characters for the message.
    return util::fail("HTTP " + std::to_string(r.status) + hint + ": " +
                      util::truncate_chars_ellipsis(util::trim_unicode(util::lossy_utf8(r.body)), 300));
  }
  std::vector<Json> candidates;
  bool past_limits = false;
  auto type = r.header("content-type");
  // A search rather than a comparison, so "text/event-stream; charset=utf-8" counts as well. A
  // missing or odd content type falls through to plain JSON.
  if (type && visible_ascii(*type) && type->find("text/event-stream") != std::string::npos) {
    candidates = parse_sse_json_events(r.body, &past_limits);
  } else {
    util::JsonFault fault = util::JsonFault::None;
    Json body = util::parse_bounded_json<Json>(r.body, nullptr, &fault);
    past_limits = fault == util::JsonFault::PastLimits;
    // A batch reply is spread out, so [a, b] gives two candidates, while a body that does not
    // parse gives none.
    if (body.is_array())
      candidates.assign(body.begin(), body.end());
    else if (!body.is_discarded())
      candidates.push_back(std::move(body));
  }
  // Other messages may come along with the reply, so the first candidate that answers `id` wins.
  // The limit fault is reported only when none does: one oversized event does not spoil a reply
  // that was read.
  for (auto& c : candidates)
    if (is_reply_to(c, id)) return std::move(c);
  if (past_limits) return util::fail(kReplyUnreadable);
  return util::fail("the server sent no reply for this request");
}

// Each "data:" line is parsed as a JSON text of its own, and other lines are passed over.
// `past_limits` may be null; it is only ever set to true, so the caller has to start it at false.
std::vector<Json> parse_sse_json_events(const std::string& body, bool* past_limits) {
  std::vector<Json> out;
  std::size_t start = 0;
  // `<=` lets a body that ends in a newline finish on one last empty line: for "x\n" the second
  // round starts at 2, finds no newline and breaks.
  while (start <= body.size()) {
    std::size_t nl = body.find('\n', start);
    std::string_view line(body.data() + start, (nl == std::string::npos ? body.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("data:")) {
      util::JsonFault fault = util::JsonFault::None;
      Json v = util::parse_bounded_json<Json>(util::trim_unicode(line.substr(5)), nullptr, &fault);
      if (!v.is_discarded()) out.push_back(std::move(v));
      if (fault == util::JsonFault::PastLimits && past_limits) *past_limits = true;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace trovik::mcp
