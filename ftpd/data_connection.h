#pragma once
// TDataConnection: one FTP transfer on a thread of its own, beside the
// control connection: it takes the passive data connection accepted during
// PASV or connects to the address of the last PORT, moves the bytes in
// blocks, and ends with its closing reply on the control connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ftpd/forge_session.h"
#include "net/oak_socket.h"
#include "net/tls_context.h"
#include "platform/file_stream.h"

namespace hearth {

// Bytes an upload reads per block, through one buffer taken once per
// transfer: large enough that a fast client costs few reads and writes.
inline constexpr int32_t kTransferBlockBytes = 1024 * 1024;
// Bytes a download or listing sends between two looks at Aborting: the file
// goes by sendfile in steps of this size, the listing straight from its text.
inline constexpr int32_t kSendStepBytes = 512 * 1024;

enum class TTransferDirection : uint8_t {
  kSend = 0,     // listing, RETR
  kReceive = 1,  // STOR
};

// What a transfer sends or writes: a listing text, or the file opened by
// RETR or created by STOR. Owned by the transfer; its end closes the file.
struct TTransferStream {
  bool IsListing = false;
  std::string Listing;
  FileStream File;
  // STOR: the hidden file it writes, and the name that file takes when the
  // upload ends whole; the hidden file is removed on every other end.
  std::string FilePath;
  std::string TargetPath;
};

// Where the data connection comes from.
struct TDataEndpoint {
  bool Passive = false;
  std::unique_ptr<TOakSocket> Socket;  // passive: the connection accepted during PASV
  std::string PortHost;                // active: the address and port of PORT
  int32_t PortNumber = 0;
  // PROT P: the data connection is TLS with this pair, its sessions made
  // under TlsId (the control connection's), and when RequireReuse is on one
  // that resumes no session of TlsId is refused.
  TTlsContextPtr Tls;
  std::string TlsId;
  bool RequireReuse = true;
};

// How a transfer ended: its closing reply.
enum class TTransferEnd {
  kDone,            // 226 "OK": every byte moved
  kAborted,         // ABOR ended it: 226 "OK" (an upload keeps what came), or
                    // with the extensions 426 (an upload is removed)
  kNoSocket,        // 425: no data connection, no 226
  kConnectionCut,   // 426: the data connection failed or stalled
  kLocalFailure,    // 451: the file could not be read, ended early, or could not be written
  kNameTaken,       // 450 "file exists": the upload's name was taken meanwhile
  kTlsFailed,       // 425: the data connection's TLS handshake failed
  kTlsNotReused,    // 522: its TLS session did not resume the control connection's
};

class TDataConnection {
 public:
  // Clears the session's Aborting, sets its DataBusy and starts the
  // transfer's thread. When no thread can be started the transfer ends at
  // once with 425 (DataBusy cleared); false then.
  static bool Start(const std::shared_ptr<TForgeSession>& session, TTransferDirection direction,
                    TTransferStream stream, TDataEndpoint endpoint);

  TDataConnection(std::shared_ptr<TForgeSession> session, TTransferDirection direction,
                  TTransferStream stream, TDataEndpoint endpoint);
  TDataConnection(const TDataConnection&) = delete;
  TDataConnection& operator=(const TDataConnection&) = delete;

  // The whole transfer, from the data socket to DataBusy cleared.
  void Execute();

 private:
  // PROT P: the data connection's handshake; the end to give when it can't
  // be used, else nothing.
  std::optional<TTransferEnd> StartTls(TTlsSession& tls);
  TTransferEnd Send(TOakSocket& socket, int64_t offset);
  TTransferEnd Receive(TOakSocket& socket);
  // The end steps, then the closing reply, then DataBusy cleared.
  void Finish(TTransferEnd end);
  // Moves a whole upload's hidden file to its name, never replacing one;
  // the reply that the upload then gets.
  TTransferEnd PlaceUpload();

  std::shared_ptr<TForgeSession> session_;
  TTransferDirection direction_;
  TTransferStream stream_;
  TDataEndpoint endpoint_;
  std::unique_ptr<TOakSocket> socket_;
};

// True, after a read gave -1, when the reads ended because the peer closed
// its side in order (not a reset, a stall or a shutdown of ours).
bool PeerEndedInOrder(const TOakSocket& socket);

}  // namespace hearth
