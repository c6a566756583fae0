#include "ftpd/data_connection.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "ftpd/forge_replies.h"
#include "net/file_send.h"
#include "net/tls_session.h"
#include "net/socket_timing.h"
#include "platform/clock.h"

namespace hearth {

bool PeerEndedInOrder(const TOakSocket& socket) {
  // A read that failed on a socket still alive for sending met the end of
  // the peer's data too.
  return socket.LastError() == kSocketPeerClosed || socket.IsAlive();
}

bool TDataConnection::Start(const std::shared_ptr<TForgeSession>& session, TTransferDirection direction,
                            TTransferStream stream, TDataEndpoint endpoint) {
  session->Aborting = false;
  session->SetDataBusy();
  auto transfer =
      std::make_shared<TDataConnection>(session, direction, std::move(stream), std::move(endpoint));
  try {
    std::thread([transfer] { transfer->Execute(); }).detach();
    return true;
  } catch (...) {
    transfer->Finish(TTransferEnd::kNoSocket);
    return false;
  }
}

TDataConnection::TDataConnection(std::shared_ptr<TForgeSession> session,
                                 TTransferDirection direction, TTransferStream stream,
                                 TDataEndpoint endpoint)
    : session_(std::move(session)),
      direction_(direction),
      stream_(std::move(stream)),
      endpoint_(std::move(endpoint)) {}

void TDataConnection::Execute() {
  TTransferEnd end = TTransferEnd::kNoSocket;
  try {
    // A negative offset sends from the start: never a byte that is not in
    // the file.
    const int64_t offset = std::max<int64_t>(0, session_->RestartOffset.load());
    if (endpoint_.Passive) {
      socket_ = std::move(endpoint_.Socket);
    } else {
      socket_ = std::make_unique<TOakSocket>();
      if (!socket_->Connect(endpoint_.PortHost, endpoint_.PortNumber)) socket_.reset();
    }
    if (socket_ && socket_->IsAlive()) {
      socket_->SetOwner(nullptr);  // the end of the control connection stops it instead
      session_->AttachDataSocket(socket_->Handle());
      std::optional<TTlsSession> tls;
      std::optional<TTransferEnd> refused;
      if (endpoint_.Tls) refused = StartTls(tls.emplace(endpoint_.Tls));
      if (refused) {
        end = *refused;
      } else {
        end = direction_ == TTransferDirection::kSend ? Send(*socket_, offset) : Receive(*socket_);
        // The close alert tells the client that the data is whole.
        if (end == TTransferEnd::kDone) socket_->EndStream();
      }
      socket_->SetStream(nullptr);
    }
  } catch (...) {
    end = socket_ ? TTransferEnd::kLocalFailure : TTransferEnd::kNoSocket;
  }
  Finish(end);
}

std::optional<TTransferEnd> TDataConnection::StartTls(TTlsSession& tls) {
  tls.SetSessionIdContext(endpoint_.TlsId);
  // Data connections resume the control connection's session; they need
  // no tickets of their own.
  tls.SendNoTickets();
  if (!tls.Accept(*socket_, kTlsHandshakeMillis)) {
    session_->Log.LogEvent(kLogDebug, {"data connection: TLS handshake failed: " + tls.Failure()});
    return TTransferEnd::kTlsFailed;
  }
  if (endpoint_.RequireReuse && !tls.Resumed()) {
    session_->Log.LogEvent(kLogDebug,
                           {"data connection: TLS session is no resumption of the control "
                            "connection's: refused"});
    tls.EndSending();
    return TTransferEnd::kTlsNotReused;
  }
  socket_->SetStream(&tls);
  return std::nullopt;
}

TTransferEnd TDataConnection::Send(TOakSocket& socket, int64_t offset) {
  int64_t size =
      stream_.IsListing ? static_cast<int64_t>(stream_.Listing.size()) : stream_.File.Size();
  if (size < 0) size = 0;
  int64_t position = offset;
  while (position < size) {
    if (session_->Aborting) return TTransferEnd::kAborted;  // ABOR: it ends here
    if (!socket.CanSend()) return TTransferEnd::kConnectionCut;
    const int64_t step = std::min<int64_t>(size - position, kSendStepBytes);
    if (stream_.IsListing) {
      const int32_t sent = socket.WriteFully(stream_.Listing.data() + position,
                                             static_cast<int32_t>(step), SocketRetryWait.load());
      if (sent < step) {
        return session_->Aborting ? TTransferEnd::kAborted : TTransferEnd::kConnectionCut;
      }
    } else {
      // A file that ends early (it shrank) or can't be read closes the
      // data connection: the client sees a short file, and the reply says so.
      const FileSendResult result = SendFileRange(socket, stream_.File.Handle(), position, step);
      if (result.sent < step) {
        if (result.file_ended || result.file_failed) return TTransferEnd::kLocalFailure;
        return session_->Aborting ? TTransferEnd::kAborted : TTransferEnd::kConnectionCut;
      }
    }
    position += step;
  }
  return TTransferEnd::kDone;
}

TTransferEnd TDataConnection::Receive(TOakSocket& socket) {
  // The new file is written from its start: STOR refuses a restart offset,
  // and one that a REST sets while the transfer begins is not applied.
  // The upload ends when the client ends it: it closes the data connection
  // or sends ABOR. Between bytes it waits in one kernel wait, which ABOR and
  // the end of the control connection end by shutting the socket down; a
  // client that sends nothing for the stall bound has gone.
  std::vector<char> buffer(kTransferBlockBytes);
  uint64_t last_byte = MonotonicMillis();
  while (!session_->Aborting) {
    const int32_t n = socket.Read(buffer.data(), kTransferBlockBytes);
    if (n < 0) {
      // ABOR shuts the data socket down: an ended read is then no cut.
      if (session_->Aborting) return TTransferEnd::kAborted;
      return PeerEndedInOrder(socket) ? TTransferEnd::kDone : TTransferEnd::kConnectionCut;
    }
    if (n > 0) {
      last_byte = MonotonicMillis();
      if (!stream_.File.WriteAll(buffer.data(), n)) return TTransferEnd::kLocalFailure;
      continue;
    }
    const uint64_t stall = static_cast<uint64_t>(std::max(0, SocketStallMillis.load()));
    const uint64_t waited = MonotonicMillis() - last_byte;
    if (waited >= stall) return TTransferEnd::kConnectionCut;
    socket.WaitReadable(static_cast<int32_t>(stall - waited));
  }
  return TTransferEnd::kAborted;
}

TTransferEnd TDataConnection::PlaceUpload() {
  switch (MoveNoReplace(stream_.FilePath, stream_.TargetPath)) {
    case MoveResult::kMoved:
      stream_.FilePath.clear();
      return TTransferEnd::kDone;
    case MoveResult::kTargetTaken:
      return TTransferEnd::kNameTaken;
    case MoveResult::kFailed:
      break;
  }
  return TTransferEnd::kLocalFailure;
}

void TDataConnection::Finish(TTransferEnd end) {
  // Everything is let go before the closing reply, so that a command the
  // client sends after it (PASV, REST, the next RETR) meets a clean state.
  session_->DetachDataSocket();
  socket_.reset();
  stream_.File.Close();
  // ABOR ends a transfer with 226 in the plain dialect (an upload keeps
  // what came); with the extensions it is a cut transfer, 426.
  if (end == TTransferEnd::kAborted) {
    end = session_->Extensions ? TTransferEnd::kConnectionCut : TTransferEnd::kDone;
  }
  // A whole upload takes its name; any other end removes what it wrote, so
  // a cut file never stands under the name and a retry is not refused. An
  // upload whose client has gone from the control connection (a client that
  // vanished closes both connections) is no whole one: nobody would hear its
  // 226.
  if (!stream_.FilePath.empty()) {
    if (end == TTransferEnd::kDone && session_->ControlGone()) end = TTransferEnd::kConnectionCut;
    if (end == TTransferEnd::kDone) end = PlaceUpload();
    if (!stream_.FilePath.empty()) RemoveFile(stream_.FilePath);
  }
  stream_.Listing.clear();
  session_->RestartOffset = 0;
  switch (end) {
    case TTransferEnd::kDone:
    case TTransferEnd::kAborted:
      session_->Reply(ftp::kTransferDone, ftp::kOkText);
      break;
    case TTransferEnd::kNoSocket:
    case TTransferEnd::kTlsFailed:
      session_->Reply(ftp::kCannotOpenData, ftp::kCannotOpenDataText);
      break;
    case TTransferEnd::kTlsNotReused:
      session_->Reply(ftp::kTlsRefused, ftp::kReuseRequiredText);
      break;
    case TTransferEnd::kConnectionCut:
      session_->Reply(ftp::kTransferAborted, ftp::kTransferAbortedText);
      break;
    case TTransferEnd::kLocalFailure:
      session_->Reply(ftp::kLocalError, ftp::kLocalErrorText);
      break;
    case TTransferEnd::kNameTaken:
      session_->Reply(ftp::kFileUnavailable, ftp::kFileExistsText);
      break;
  }
  session_->ClearDataBusy();
}

}  // namespace hearth
