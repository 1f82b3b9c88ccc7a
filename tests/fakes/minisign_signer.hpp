#pragma once
// Makes minisign signature files with an Ed25519 key, for the fake release
// feed. Header-only so tests can sign in process; minisign_sign.cpp is the
// command-line form.
#include <sodium.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trovik::fakes {

struct SigningKey {
  std::array<unsigned char, 8> key_id{};  // in file byte order
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
};

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad Base64");
  out.resize(len);
  return out;
}

inline std::array<unsigned char, 8> key_id_from_hex(std::string_view hex) {
  std::array<unsigned char, 8> id{};
  size_t len = 0;
  if (hex.size() < 16 || sodium_hex2bin(id.data(), id.size(), hex.data(), 16, nullptr, &len, nullptr) != 0 || len != 8)
    throw std::runtime_error("a key id is 16 hex digits");
  return id;
}

inline SigningKey key_from_seed(const unsigned char seed[32], std::array<unsigned char, 8> key_id) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  SigningKey k;
  k.key_id = key_id;
  crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), seed);
  return k;
}

// An Ed25519 private key in PKCS#8 PEM (as openssl genpkey writes it).
inline SigningKey load_pem_key(const std::string& pem_text, std::array<unsigned char, 8> key_id) {
  auto begin = pem_text.find("-----BEGIN PRIVATE KEY-----");
  auto end = pem_text.find("-----END PRIVATE KEY-----");
  if (begin == std::string::npos || end == std::string::npos) throw std::runtime_error("not a PEM private key");
  begin += std::strlen("-----BEGIN PRIVATE KEY-----");
  std::string der = unbase64(std::string_view(pem_text).substr(begin, end - begin));
  static const unsigned char prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
  if (der.size() != sizeof prefix + 32 || std::memcmp(der.data(), prefix, sizeof prefix) != 0)
    throw std::runtime_error("not an Ed25519 PKCS#8 key");
  return key_from_seed(reinterpret_cast<const unsigned char*>(der.data()) + sizeof prefix, key_id);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string public_key_file(const SigningKey& k) {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(k.key_id.data()), 8);
  raw.append(reinterpret_cast<const char*>(k.public_key.data()), 32);
  return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
}

// The four-line signature file. `prehashed` signs BLAKE2b-512 of the data ("ED").
inline std::string sign(const SigningKey& k, std::string_view data, bool prehashed,
                        const std::string& trusted_comment = "timestamp:1700000000\tfile:package") {
  std::array<unsigned char, 64> digest{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long length = data.size();
  if (prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, data.size(), nullptr, 0);
    message = digest.data();
    length = digest.size();
  }
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, message, length, k.secret_key.data());
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(k.key_id.data()), 8);
  line.append(reinterpret_cast<const char*>(sig), 64);
  std::string global_message(reinterpret_cast<const char*>(sig), 64);
  global_message += trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), k.secret_key.data());
  return "untrusted comment: signature from trovik test key\n" + base64(line) + "\ntrusted comment: " +
         trusted_comment + "\n" + base64(std::string_view(reinterpret_cast<const char*>(global), 64)) + "\n";
}

}  // namespace trovik::fakes
