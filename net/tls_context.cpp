/*
 * Loads a certificate and its key into a library context that sessions can share. Loading opens
 * and parses both files first, so that a refusal can name the file at fault, and builds the
 * context only afterwards. Until the finished context passes to its shared owner, scoped pointers
 * hold each library object, so every early return frees what was made. Failures leave as a file
 * and a reason, and the library's error queue is emptied on those paths so that later calls don't
 * read old errors.
 */
#include "net/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace hearth {

namespace {

// ALPN's wire form: a length byte, then that many characters, with no terminating zero.
constexpr unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// An encrypted key is refused rather than asked for a passphrase on a
// terminal that a service does not have.
int NoPassphrase(char*, int, int, void*) {
  return 0;
}

// The library's first queued error, as its text; the queue is emptied.
std::string LibraryError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : fallback;
}

// Opens `path` for reading; nullptr with `reason` set when it can't be.
std::unique_ptr<BIO, BioFree> OpenPem(const std::string& path, std::string& reason) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) {
    ERR_clear_error();
    reason = errno == ENOENT ? "missing" : "unreadable";
  }
  return bio;
}

// Called by the library during a handshake. Without a match the library still points `chosen` at
// our own entry, so the return value has to decide, not the pointer.
int SelectHttp11(SSL*, const unsigned char** out, unsigned char* out_length,
                 const unsigned char* offered, unsigned int offered_length, void*) {
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, out_length, offered, offered_length, kHttp11,
                            sizeof kHttp11) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;  // a client that offers only others goes on without
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

// `Context` stays null here, which is how a caller tells a refusal from a success.
TTlsLoad Refused(const std::string& file, std::string reason) {
  TTlsLoad load;
  load.File = file;
  load.Reason = std::move(reason);
  return load;
}

}  // namespace

void StartTlsLibrary() {
  // A function-local static is initialised once even when several threads arrive together; the
  // late ones wait for it.
  static const bool started = OPENSSL_init_ssl(
      OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
      nullptr) == 1;
  (void)started;
}

// Drops one reference only: each live SSL object holds its own, so the library's context outlasts
// this object while sessions use it.
TTlsContext::~TTlsContext() {
  SSL_CTX_free(ctx_);
}

TTlsLoad TTlsContext::Load(const std::string& cert_file, const std::string& key_file,
                           TTlsAlpn alpn) {
  StartTlsLibrary();
  // The error queue belongs to the thread, so errors left by earlier work would otherwise be
  // reported as this load's reason.
  ERR_clear_error();
  std::string reason;
  auto cert_bio = OpenPem(cert_file, reason);
  if (!cert_bio) return Refused(cert_file, reason);
  std::unique_ptr<X509, X509Free> cert(
      PEM_read_bio_X509(cert_bio.get(), nullptr, NoPassphrase, nullptr));
  if (!cert) {
    ERR_clear_error();
    return Refused(cert_file, "not a PEM certificate");
  }
  // The comparison gives a negative value for a past date and 0 for a date it can't read, so both
  // are refused.
  if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0)
    return Refused(cert_file, "expired");

  auto key_bio = OpenPem(key_file, reason);
  if (!key_bio) return Refused(key_file, reason);
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    ERR_clear_error();
    return Refused(key_file, "not a PEM key (or an encrypted one)");
  }

  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return Refused(cert_file, LibraryError("no memory"));
  SSL_CTX_set_default_passwd_cb(ctx.get(), NoPassphrase);
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                     SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_ENABLE_KTLS);
  // Writes may take part of a buffer and go on from where they stopped.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE |
                                  SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  // Reads the file a second time: the parse above took only the first certificate, for its date,
  // while this call installs it along with the chain behind it.
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1)
    return Refused(cert_file, LibraryError("not a PEM certificate chain"));
  // Needs the certificate installed already, since the key is compared with the one in the
  // context.
  if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 || SSL_CTX_check_private_key(ctx.get()) != 1) {
    ERR_clear_error();
    return Refused(key_file, "does not match the certificate");
  }
  // With `kNone` no callback is set, and a client's ALPN offer goes unanswered.
  if (alpn == TTlsAlpn::kHttp11) SSL_CTX_set_alpn_select_cb(ctx.get(), SelectHttp11, nullptr);

  TTlsLoad load;
  load.Context = TTlsContextPtr(new TTlsContext(ctx.release()));
  return load;
}

}  // namespace hearth
