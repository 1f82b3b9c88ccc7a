/*
 * Answers each completed TLS handshake on a loopback port with a fixed "ok" reply, without reading
 * the request. The constructor installs a new certificate, queues the first accept and only then
 * starts the thread that runs the handlers. Each accepted connection queues the next accept, so a
 * client that fails its handshake does not end the service.
 */
#include "tls_server.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <stdexcept>
#include <thread>

namespace trovik::fakes {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The subject is also the issuer and the certificate is signed with its own key, valid for 3600
// seconds from now. The context holds its own references, so both objects are freed here.
void make_self_signed(asio::ssl::context& ctx) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation failed");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX_use_certificate(ctx.native_handle(), cert);
  SSL_CTX_use_PrivateKey(ctx.native_handle(), key);
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace

struct SelfSignedTlsServer::Impl {
  asio::io_context io;
  asio::ssl::context ctx{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::thread thread;

  void accept() {
    // Each handler's copy of the pointer keeps the connection alive until its last step is done.
    auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(io, ctx);
    acceptor.async_accept(stream->next_layer(), [this, stream](boost::system::error_code ec) {
      if (ec) return;
      stream->async_handshake(asio::ssl::stream_base::server, [stream](boost::system::error_code ec) {
        if (ec) return;
        static const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        asio::async_write(*stream, asio::buffer(answer), [stream](boost::system::error_code, std::size_t) {});
      });
      accept();
    });
  }
};

SelfSignedTlsServer::SelfSignedTlsServer() : impl_(std::make_unique<Impl>()) {
  make_self_signed(impl_->ctx);
  // Must come before run(), which returns at once when no work is queued.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  impl_->io.stop();
  // Destroying a thread that is still joinable would end the program.
  impl_->thread.join();
}

std::uint16_t SelfSignedTlsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace trovik::fakes
