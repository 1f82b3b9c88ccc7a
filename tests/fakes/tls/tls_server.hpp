#pragma once
// An HTTPS server on 127.0.0.1 with a freshly made self-signed certificate,
// which no client that checks certificates accepts.
#include <cstdint>
#include <memory>

namespace trovik::fakes {

class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();  // port chosen by the system
  ~SelfSignedTlsServer();
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovik::fakes
