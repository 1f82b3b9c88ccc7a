#pragma once
// minisign public keys and signatures, checked with libsodium (Ed25519).
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trovik::platform {

namespace minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over BLAKE2b-512 of the file
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The key file's text, its Base64, or its bare key line. Throws FormatError.
PublicKey parse_public_key(std::string_view text);
// The signature file's text or its Base64. Throws FormatError.
Signature parse_signature(std::string_view text);
// As minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);
// Empty when `data` carries a valid signature by `key`, else why not.
std::string verify(std::string_view data, const Signature& signature, const PublicKey& key);

}  // namespace minisign

}  // namespace trovik::platform
