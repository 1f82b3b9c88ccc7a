/*
 * Reads minisign public keys and signature files and checks data against them with libsodium. Both
 * parsers accept the file's text or that text in Base64 and throw FormatError on malformed input.
 * verify() takes their results and reports a mismatch as text instead, empty when the key id and
 * both signatures match. The parsed fields are fixed-size arrays, so each decoded length is
 * checked before anything is copied.
 */
#include "platform/plugins/minisign.hpp"

#include <glib.h>
#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "util/base64.hpp"

namespace trovik::platform {

namespace minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void init_sodium() {
  // Runs once per process. sodium_init answers 1 when the library was already set up, so only a
  // negative value is a failure.
  static const int ready = sodium_init();
  if (ready < 0) throw FormatError("libsodium could not be initialised");
}

std::string strip(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return std::string(s);
}

// Cuts LF and CRLF line ends. Empty lines in between are kept, so the parsers can pick lines by
// index; a final newline adds no extra line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text itself when it is a minisign file, else the text its Base64 holds.
std::optional<std::string> file_text(std::string_view text) {
  std::string s = strip(text);
  if (starts_with(s, kUntrusted)) return s;
  auto decoded = util::base64_decode(s, " \t\r\n");
  if (decoded && starts_with(*decoded, kUntrusted)) return *decoded;
  // A bare key line ends up here too; parse_public_key then decodes it directly, while
  // parse_signature refuses it.
  return std::nullopt;
}

}  // namespace

PublicKey parse_public_key(std::string_view text) {
  init_sodium();
  std::string line;
  if (auto file = file_text(text)) {
    auto lines = lines_of(*file);
    if (lines.size() < 2) throw FormatError("the public key file has no key line");
    line = strip(lines[1]);
  } else {
    line = strip(text);
  }
  auto raw = util::base64_decode(line);
  // 2 bytes of algorithm, 8 of key id and 32 of Ed25519 key make 42.
  if (!raw || raw->size() != 42) throw FormatError("the public key is not a minisign public key");
  if (raw->compare(0, 2, "Ed") != 0) throw FormatError("the public key is not an Ed25519 minisign key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// The four lines are, in order, the untrusted comment, the signature, the trusted comment and the
// global signature.
Signature parse_signature(std::string_view text) {
  init_sodium();
  auto file = file_text(text);
  if (!file) throw FormatError("malformed signature: neither a minisign signature file nor its Base64");
  auto lines = lines_of(*file);
  if (lines.size() < 4) throw FormatError("malformed signature: a minisign signature file has four lines");
  auto raw = util::base64_decode(strip(lines[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!raw || raw->size() != 74) throw FormatError("malformed signature: the signature line is not 74 bytes of Base64");
  Signature sig;
  // "Ed" means the data itself was signed, "ED" its BLAKE2b hash; verify() has to repeat the same
  // choice.
  if (raw->compare(0, 2, "Ed") == 0)
    sig.prehashed = false;
  else if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else
    throw FormatError("malformed signature: unsupported signature algorithm");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  if (!starts_with(lines[2], kTrusted)) throw FormatError("malformed signature: the trusted comment is missing");
  // Not stripped, because the global signature covers the comment's exact bytes, trailing blanks
  // included.
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  auto global = util::base64_decode(strip(lines[3]));
  if (!global || global->size() != 64)
    throw FormatError("malformed signature: the global signature is not 64 bytes of Base64");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

// The id bytes 01 02 03 04 05 06 07 08 give "0807060504030201".
std::string key_id_text(const KeyId& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  // minisign shows the id as a little-endian number.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += hex[*it >> 4];
    text += hex[*it & 15];
  }
  return text;
}

std::string verify(std::string_view data, const Signature& sig, const PublicKey& key) {
  init_sodium();
  // The id is a label, compared first so that a wrong key gets a clearer message than a failed
  // signature; the checks below decide.
  if (sig.key_id != key.key_id)
    return "the package was signed with key " + key_id_text(sig.key_id) + ", not with the update key " +
           key_id_text(key.key_id);
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long length = data.size();
  if (sig.prehashed) {
    // The full 64-byte digest, without a key, is what a prehashed signature was made over; another
    // length would never match.
    crypto_generichash(digest.data(), digest.size(), message, data.size(), nullptr, 0);
    message = digest.data();
    length = digest.size();
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0)
    return "the signature does not match the package";
  // The global signature covers the 64 signature bytes followed by the trusted comment, which ties
  // that comment to this one signature.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return "the signature's trusted comment does not match its global signature";
  return {};
}

}  // namespace minisign

}  // namespace trovik::platform
