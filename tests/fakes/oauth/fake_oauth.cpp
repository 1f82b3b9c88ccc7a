#include "fake_oauth.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace trovik::fakes {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

std::string encode(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> param(const std::string& url, const std::string& name) {
  auto q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string query = url.substr(q + 1, url.find('#') == std::string::npos ? std::string::npos : url.find('#') - q - 1);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = query.find('&', start);
    std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return decode(eq == std::string::npos ? "" : pair.substr(eq + 1));
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

struct Url {
  std::string host, port, target;
};

std::optional<Url> parse_http_url(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  auto slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  target = target.substr(0, target.find('#'));  // a browser keeps the fragment to itself
  if (target.empty() || target[0] != '/') target = "/" + target;
  auto colon = authority.rfind(':');
  Url u;
  u.host = colon == std::string::npos ? authority : authority.substr(0, colon);
  u.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
  u.target = target;
  return u;
}

// The text the page's script sends when the redirect carried nothing.
std::string page_fallback(const std::string& page) {
  auto start = page.find("\"error=no_response");
  if (start == std::string::npos) return "error=no_response";
  auto end = page.find('"', start + 1);
  return page.substr(start + 1, end - start - 1);
}

}  // namespace

bool http_get(const std::string& url, unsigned& status, std::string& body, std::string& failure) {
  auto u = parse_http_url(url);
  if (!u) {
    failure = "not an http URL: " + url;
    return false;
  }
  try {
    asio::io_context io;
    tcp::resolver resolver(io);
    boost::beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(resolver.resolve(u->host, u->port));
    http::request<http::empty_body> req{http::verb::get, u->target, 11};
    req.set(http::field::host, u->host + ":" + u->port);
    req.set(http::field::user_agent, "Mozilla/5.0 (X11; Linux x86_64) fake-oauth-sender");
    req.set(http::field::accept, "text/html");
    http::write(stream, req);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    status = res.result_int();
    body = res.body();
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return true;
  } catch (const std::exception& e) {
    failure = e.what();
    return false;
  }
}

std::string google_redirect(const std::string& authorization_url, const SenderOptions& options) {
  std::string redirect = param(authorization_url, "redirect_uri").value_or("");
  if (options.no_fragment) return redirect;
  std::string state = param(authorization_url, "state").value_or("");
  std::string fragment = options.error ? "error=" + encode(*options.error)
                                       : "access_token=" + encode(options.token) +
                                             "&token_type=Bearer&expires_in=3599&scope=" +
                                             encode("email profile openid");
  if (options.state == SenderOptions::State::Same) fragment += "&state=" + encode(state);
  if (options.state == SenderOptions::State::Wrong) fragment += "&state=" + encode(state + "0");
  return redirect + "#" + fragment;
}

SenderReport deliver_redirect(const std::string& authorization_url, const SenderOptions& options) {
  SenderReport report;
  report.authorization_url = authorization_url;
  report.location = google_redirect(authorization_url, options);
  if (!http_get(report.location, report.callback_status, report.callback_body, report.failure)) return report;
  // What the forwarding page's script does: fragment, else query, else a marker.
  std::string fragment, query;
  if (auto hash = report.location.find('#'); hash != std::string::npos) fragment = report.location.substr(hash + 1);
  std::string no_hash = report.location.substr(0, report.location.find('#'));
  if (auto q = no_hash.find('?'); q != std::string::npos) query = no_hash.substr(q + 1);
  std::string forwarded = !fragment.empty() ? fragment : !query.empty() ? query : page_fallback(report.callback_body);
  auto u = parse_http_url(no_hash);
  report.finish_target = "/finish?" + forwarded;
  std::string finish_url = "http://" + u->host + ":" + u->port + report.finish_target;
  http_get(finish_url, report.finish_status, report.finish_body, report.failure);
  return report;
}

}  // namespace trovik::fakes
