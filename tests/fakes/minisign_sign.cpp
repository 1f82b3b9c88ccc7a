// minisign-sign --key KEY.pem --key-id HEX|FILE [--legacy] [--base64] [--trusted-comment TEXT] FILE
// Prints FILE's minisign signature file (prehashed "ED" unless --legacy), or
// its Base64 as the release feed carries it.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "minisign_signer.hpp"

int main(int argc, char** argv) {
  std::string key, key_id, comment = "timestamp:1700000000", file;
  bool legacy = false, b64 = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--key") key = value();
      else if (a == "--key-id") key_id = value();
      else if (a == "--trusted-comment") comment = value();
      else if (a == "--legacy") legacy = true;
      else if (a == "--base64") b64 = true;
      else file = a;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 2;
    }
  }
  if (key.empty() || key_id.empty() || file.empty()) {
    std::fprintf(stderr, "usage: minisign-sign --key KEY.pem --key-id HEX [--legacy] [--base64] FILE\n");
    return 2;
  }
  try {
    using namespace trovik::fakes;
    // The id is given as its 16 hex digits or as the file holding them.
    if (key_id.find_first_of("/.") != std::string::npos) key_id = read_file(key_id);
    auto k = load_pem_key(read_file(key), key_id_from_hex(key_id));
    auto sig = sign(k, read_file(file), !legacy, comment);
    std::cout << (b64 ? base64(sig) + "\n" : sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minisign-sign: %s\n", e.what());
    return 1;
  }
  return 0;
}
