/*
 * Parses a request's head, decides whether the request may go on, and formats the answer. The
 * listener passes the header block to parse_request_head, uses content_length to size the body,
 * and calls check_request before reading the rest of that body. Parsing is lenient and skips
 * header lines it cannot use, while check_request is strict about what it needs. The functions
 * keep no state between calls.
 */
#include "agent_api/http_request.hpp"

#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace trovik::agent_api {

namespace {

bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

HttpAnswer refusal(const char* status, const std::string& message) {
  return {status, nlohmann::json{{"error", message}}.dump()};
}

}  // namespace

// Sent for a message without an id, which in JSON-RPC is a notification and gets no reply body.
const char* const kAcceptedResponse = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char* const kParseErrorBody = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
  auto colon = line.find(':');
  // Splits at the first colon only, so "Host: localhost:47830" keeps its port in the value.
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(util::trim_unicode(line.substr(0, colon))),
                   std::string(util::trim_unicode(line.substr(colon + 1)))};
}

std::optional<std::string> find_header(const HeaderList& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers) {
    // Equal lengths also keep the index into lower_name within range below.
    if (name.size() != lower_name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = fold(name[i]) == lower_name[i];
    if (same) return value;
  }
  return std::nullopt;
}

std::optional<AgentApiRequest> parse_request_head(std::string_view raw) {
  std::string head = util::lossy_utf8(raw);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = head.find('\n', start);
    std::string line = head.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::string& first = lines[0];
  // Stops after two words, so "POST /mcp HTTP/1.1" gives "POST" and "/mcp" and the version is
  // ignored.
  while (words.size() < 2 && i < first.size()) {
    while (i < first.size() && is_http_space(first[i])) ++i;
    std::size_t begin = i;
    while (i < first.size() && !is_http_space(first[i])) ++i;
    if (i > begin) words.push_back(first.substr(begin, i - begin));
  }
  if (words.size() < 2) return std::nullopt;
  AgentApiRequest r{words[0], words[1], {}, {}};
  for (std::size_t l = 1; l < lines.size(); ++l)
    if (auto h = parse_header_line(lines[l])) r.headers.push_back(std::move(*h));
  return r;
}

// "+12" gives 12, while "12a" or an empty value gives 0, which the listener treats as no body.
std::uint64_t content_length(const HeaderList& headers) {
  auto v = find_header(headers, "content-length");
  if (!v) return 0;
  std::string_view s = *v;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests n * 10 + d for overflow before computing it: 18446744073709551615 still fits, and one
    // more gives 0.
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::optional<HttpAnswer> check_request(const AgentApiRequest& r, const AgentApiConfig& config) {
  // The header's mere presence refuses the request, whatever its value.
  if (find_header(r.headers, "origin")) return refusal("403 Forbidden", "browser origins are not allowed");
  auto host = find_header(r.headers, "host");
  // Both prefixes are ten characters long, colon included, so a bare "localhost" fails. The port
  // after the colon is not compared.
  if (!host || host->size() < 10 || (host->compare(0, 10, "127.0.0.1:") != 0 && host->compare(0, 10, "localhost:") != 0))
    return refusal("403 Forbidden", "bad host");
  if (!config.enabled)
    return refusal("403 Forbidden",
                   "The Nolari Agent API is off. Turn it on in Nolari Zuvavez: Settings -> Agent API.");
  auto auth = find_header(r.headers, "authorization");
  std::string presented = auth && auth->size() >= 7 && auth->starts_with("Bearer ") ? auth->substr(7) : "";
  // Constant time keeps the duration from showing how much of the token matched. Path and method
  // come later, so a caller without the token learns nothing about them.
  if (!util::equal_in_constant_time(presented, config.token))
    return refusal("401 Unauthorized", "missing or wrong bearer token (copy it from Settings -> Agent API)");
  // Drops the query: "/mcp?x=1" is checked as "/mcp".
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path == "/mcp" && r.method != "POST") return refusal("405 Method Not Allowed", "POST JSON-RPC to /mcp");
  if (path != "/mcp") return refusal("404 Not Found", "use POST /mcp");
  return std::nullopt;
}

// Content-Length counts bytes, which size() gives for UTF-8 text.
std::string http_response(const HttpAnswer& a) {
  return "HTTP/1.1 " + a.status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(a.body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + a.body;
}

}  // namespace trovik::agent_api
