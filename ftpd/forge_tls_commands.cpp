// Explicit FTPS (RFC 4217) on a control connection, while the server's
// FtpTls is on: AUTH TLS turns the control connection into TLS, PBSZ 0 and
// PROT P put the data connections under TLS too, CCC is refused. With
// FtpRequireTls the login and the transfers wait for them.
#include <array>
#include <memory>
#include <string>

#include "ftpd/forge_replies.h"
#include "ftpd/forge_server.h"
#include "ftpd/forge_thread.h"
#include "http/text_utils.h"
#include "net/tls_session.h"
#include "platform/random.h"

namespace hearth {
namespace {

// Bytes of the id that a control connection's TLS sessions share.
constexpr size_t kTlsIdBytes = 16;

}  // namespace

void TForgeThread::Auth(const std::string& argument) {
  if (!EqualsIgnoreCase(argument, "TLS") && !EqualsIgnoreCase(argument, "TLS-C")) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  if (control_tls_) {
    Reply(ftp::kBadSequence, ftp::kAlreadyTlsText);
    return;
  }
  // No reply of a transfer may cross the switch in the clear.
  if (!DataConnectionFree()) return;
  std::array<unsigned char, kTlsIdBytes> id{};
  const TTlsContextPtr context = server_.TlsContext();
  auto tls = std::make_shared<TTlsSession>(context);
  if (!context || !tls->IsOpen() || !RandomBytes(id)) {
    Reply(ftp::kLocalError, ftp::kLocalErrorText);
    return;
  }
  Reply(ftp::kAuthOk, ftp::kAuthOkText);
  // What the client sent behind AUTH before the handshake was never
  // protected: it is dropped, not taken as commands under TLS.
  reader_.Clear();
  control_.DropReadAhead();
  tls_id_.assign(reinterpret_cast<const char*>(id.data()), id.size());
  tls->SetSessionIdContext(tls_id_);
  if (!tls->Accept(control_, kTlsHandshakeMillis)) {
    session_->Log.LogEvent(kLogDebug, {"AUTH TLS: handshake failed: " + tls->Failure()});
    control_.Close();
    return;
  }
  control_.SetStream(tls.get());
  session_->UseTls(tls);
  control_tls_ = std::move(tls);
  tls_context_ = context;
}

void TForgeThread::ProtectionBufferSize(const std::string& argument) {
  if (!control_tls_) {
    Reply(ftp::kBadSequence, ftp::kTlsFirstText);
    return;
  }
  buffer_size_set_ = true;
  // TLS needs no buffer size: 0 is the only one, whatever was asked.
  (void)argument;
  Reply(ftp::kOk, ftp::kPbszText);
}

void TForgeThread::Protection(const std::string& argument) {
  if (!control_tls_) {
    Reply(ftp::kBadSequence, ftp::kTlsFirstText);
    return;
  }
  if (!buffer_size_set_) {
    Reply(ftp::kBadSequence, ftp::kPbszFirstText);
    return;
  }
  if (EqualsIgnoreCase(argument, "P")) {
    protect_data_ = true;
    Reply(ftp::kOk, ftp::kProtPrivateText);
  } else if (EqualsIgnoreCase(argument, "C")) {
    protect_data_ = false;
    Reply(ftp::kOk, ftp::kProtClearText);
  } else {
    Reply(ftp::kProtNotSupported, ftp::kProtLevelsText);
  }
}

void TForgeThread::ClearCommandChannel(const std::string&) {
  Reply(ftp::kPolicyDenied, ftp::kCccDeniedText);
}

bool TForgeThread::LoginAllowed() {
  // Fail closed: FtpRequireTls without FtpTls lets nobody log in.
  if (!server_.FtpRequireTls || control_tls_) return true;
  Reply(ftp::kNotLoggedIn, ftp::kLoginNeedsTlsText);
  return false;
}

bool TForgeThread::TransferAllowed() {
  if (!server_.FtpRequireTls || (control_tls_ && protect_data_)) return true;
  Reply(ftp::kNotProtected, ftp::kDataNeedsTlsText);
  return false;
}

}  // namespace hearth
