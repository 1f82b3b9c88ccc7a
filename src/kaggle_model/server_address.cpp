/*
 * Makes progress topics and decides whether a message read from one names an acceptable server
 * address. A message is the address, a blank and an HMAC-SHA256 in hex made with the access key.
 * The signature is checked first, then the form of the address and its domain.
 */
#include "kaggle_model/server_address.hpp"

#include <sodium.h>

#include <algorithm>

#include "util/random.hpp"
#include "util/text.hpp"

namespace trovik::kaggle_model {
namespace {

std::string hex(const unsigned char* bytes, std::size_t n) {
  // sodium_bin2hex also writes a closing zero byte, hence the extra place that pop_back removes.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Accepts the domain itself or a name below it, with an optional numeric port. For "example.com",
// "a.example.com:443" passes; "badexample.com" fails for want of the dot, and "example.com:" for
// its empty port.
bool host_in_domain(std::string_view authority, std::string_view domain) {
  std::string_view host = authority;
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    host = authority.substr(0, colon);
  }
  std::string h = ascii_lower(host), d = ascii_lower(domain);
  if (h.empty() || d.empty()) return false;
  return h == d || (h.size() > d.size() + 1 && h.ends_with("." + d));
}

}  // namespace

std::string new_progress_topic() {
  unsigned char bytes[16];
  util::random_bytes(bytes);
  // 16 bytes give 32 hex digits, so a topic has 36 characters.
  return "nrm-" + hex(bytes, sizeof bytes);
}

std::string address_signature(std::string_view topic, std::string_view address, std::string_view access_key) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(access_key.data()), access_key.size());
  // Signing the topic too ties the address to one topic: the same message under another topic does
  // not verify.
  std::string message = std::string(topic) + "\n" + std::string(address);
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&state, mac);
  return hex(mac, sizeof mac);
}

std::optional<std::string> verified_server_address(std::string_view message, std::string_view topic,
                                                   std::string_view access_key, std::string_view tunnel_domain) {
  // Repeated calls are harmless; only a negative result is a failure.
  if (sodium_init() < 0) return std::nullopt;
  message = util::trim_unicode(message);
  auto blank = message.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view address = message.substr(0, blank);
  std::string_view mac = message.substr(blank + 1);
  std::string expected = address_signature(topic, address, access_key);
  // The sizes are compared first because sodium_memcmp reads the same count from both. Its time
  // does not depend on where the bytes differ.
  if (mac.size() != expected.size() || sodium_memcmp(mac.data(), expected.data(), expected.size()) != 0)
    return std::nullopt;
  if (!address.starts_with("https://")) return std::nullopt;
  std::string_view authority = address.substr(8);
  // Only host and port may follow the scheme, so even a closing "/" is refused.
  if (authority.find_first_of("/?#@[]\\") != std::string_view::npos) return std::nullopt;
  if (!host_in_domain(authority, tunnel_domain)) return std::nullopt;
  return std::string(address);
}

}  // namespace trovik::kaggle_model
