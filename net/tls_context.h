#pragma once
// TTlsContext: one certificate and its key, loaded and checked, with the
// library's settings that every TLS connection of a server shares: TLS 1.2
// and 1.3 only, the library's default ciphers, no renegotiation, no
// compression, kernel TLS where the kernel offers it, and (for HTTP) ALPN
// "http/1.1". The OpenSSL calls of the servers are here and in
// net/tls_session.h only.
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace hearth {

// The protocol a server names in ALPN.
enum class TTlsAlpn { kNone, kHttp11 };

class TTlsContext;
using TTlsContextPtr = std::shared_ptr<const TTlsContext>;

// What loading a pair gave: the context, or the file at fault and why.
struct TTlsLoad {
  TTlsContextPtr Context;  // null when the pair can't be used
  std::string File;        // the certificate or the key file
  std::string Reason;      // ASCII: "missing", "not PEM", "expired", ...
};

// Starts the library once, before any other call of it, without its clean-up
// at exit: connection threads that are let go, not joined, end beside the
// exit, and the library's clean-up then freed their thread state a second
// time. The process's end frees what it holds.
void StartTlsLibrary();

class TTlsContext {
 public:
  ~TTlsContext();
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  // Reads the certificate file (PEM; it may hold the chain after the
  // certificate) and the key file (PEM, not encrypted). Refused: a file
  // missing or unreadable, not PEM, a certificate past its end date, a key
  // that does not match the certificate.
  static TTlsLoad Load(const std::string& cert_file, const std::string& key_file, TTlsAlpn alpn);

  ssl_ctx_st* Get() const { return ctx_; }

 private:
  explicit TTlsContext(ssl_ctx_st* ctx) : ctx_(ctx) {}
  ssl_ctx_st* ctx_;
};

}  // namespace hearth
