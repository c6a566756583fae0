#pragma once
// TForgeThread: one FTP control connection from the greeting to the
// disconnect. A plain object that the connection's worker thread builds,
// runs and frees; it holds the login state, the rights, the current
// directory and the data-connection settings, and hands each transfer to a
// TDataConnection that runs beside it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ftpd/command_reader.h"
#include "ftpd/forge_listing.h"
#include "ftpd/forge_session.h"
#include "net/oak_server.h"
#include "net/tls_context.h"
#include "platform/text_codec.h"
#include "tree/access_rights.h"
#include "tree/admin_password.h"
#include "tree/place.h"

namespace hearth {

class TForge;
class TTlsSession;
struct TDataEndpoint;

// A silent client gets the idle line after this many ticker steps without a
// command (and then again after as many more).
inline constexpr int32_t kIdleLineTicks = 30;
// PASV waits this long for the client's data connection.
inline constexpr int32_t kPassiveAcceptMillis = 5000;
// A transfer command that finds the previous transfer still ending waits
// this long for it before it answers 425.
inline constexpr int32_t kBusyWaitMillis = 1000;
// The end of the connection waits this long for a running transfer, which
// it has told to stop and whose data socket it has shut down.
inline constexpr int32_t kEndWaitMillis = 5000;

class TForgeThread {
 public:
  TForgeThread(TForge& server, TOakConThreadExecute& context);
  TForgeThread(const TForgeThread&) = delete;
  TForgeThread& operator=(const TForgeThread&) = delete;
  ~TForgeThread();

  // The command loop; returns when the control connection ends or the
  // server stops.
  void Run();

  // One command line as it came (CR LF included).
  void Dispatch(const std::string& line);

 private:
  struct TCommandEntry;
  static const TCommandEntry kCommands[];

  void Reply(int code, std::string_view text) { session_->Reply(code, text); }
  // Replies 501 when a needed right is missing.
  bool CheckRights(AccessRights needed);
  std::string AbsolutePath(std::string_view argument) const;
  // Where an FTP path leads: the disk path, or a refusal.
  struct TLocal {
    std::string Path;  // empty: the argument can name nothing (or is refused)
    bool Refused = false;
  };
  // The place of an FTP path (as AbsolutePath gives it): confined, and
  // refused unless the access files that govern it give this login the
  // read right (the administrator passes; FtpIgnoresAccessFiles lets every
  // place through but the access file itself).
  TLocal PlaceOf(std::string_view ftp_path) const;
  // PlaceOf an argument; an argument that can name nothing gives an empty
  // path.
  TLocal LocalPath(std::string_view argument) const;
  // Replies 501 for a refused place; true when it was refused.
  bool Refused(const TLocal& local);
  // True when the entry `name` (a disk name) of the current directory,
  // whose wire form is `wire`, is shown in its listings.
  bool Listed(const std::string& name, const std::string& wire, bool is_symlink,
              bool is_folder) const;
  // Waits a bounded time for the previous transfer; 425 when it still runs.
  bool DataConnectionFree();
  void EndSteps();

  void Passive(const std::string& argument);
  void Password(const std::string& argument);
  void User(const std::string& argument);
  void Type(const std::string& argument);
  void Port(const std::string& argument);
  void List(const std::string& argument);
  void NameList(const std::string& argument);
  void StartListing(std::string text);
  TListingFilter ListedEntries() const;
  void Retrieve(const std::string& argument);
  void Store(const std::string& argument);
  void PrintDirectory(const std::string& argument);
  void ChangeDirectory(const std::string& argument);
  void ChangeToParent(const std::string& argument);
  void Restart(const std::string& argument);
  void Abort(const std::string& argument);
  void Delete(const std::string& argument);
  void MakeDirectory(const std::string& argument);
  void RemoveDirectory(const std::string& argument);
  void Quit(const std::string& argument);
  void Noop(const std::string& argument);
  // Explicit FTPS (forge_tls_commands.cpp), while the server's FtpTls is on.
  void Auth(const std::string& argument);
  void ProtectionBufferSize(const std::string& argument);
  void Protection(const std::string& argument);
  void ClearCommandChannel(const std::string& argument);
  // FtpRequireTls: USER and PASS before AUTH TLS get 530; false then.
  bool LoginAllowed();
  // FtpRequireTls: a transfer without PROT P gets 521; false then.
  bool TransferAllowed();
  // The data connection of the next transfer, taken from this thread's
  // state (PROT P: with the TLS pair and the control connection's id).
  TDataEndpoint TakeEndpoint();

  TForge& server_;
  TOakConThreadExecute& context_;
  TOakSocket& control_;  // read by this thread only; replies go through the session
  std::shared_ptr<TForgeSession> session_;
  std::unique_ptr<TOakSocket> data_socket_;  // PASV: the listener, then the accepted connection
  TCommandReader reader_;

  TOakAuthorization credentials_;
  AccessRights rights_ = 0;
  const TAdminPassword admin_password_;
  const std::string admin_username_;
  const std::string root_dir_;
  const bool ignores_access_files_;
  // How names go out in listings and are looked up first (Utf8Names).
  const NameWire name_wire_;
  bool administrator_ = false;  // the last PASS was the administrator's
  bool passive_ = false;
  uint8_t transfer_type_ = 1;
  std::string current_dir_ = "/";
  std::string port_host_;
  int32_t port_number_ = 0;
  // Explicit FTPS: the control connection's session (once AUTH TLS is
  // done), the id its data connections' sessions share, PBSZ and PROT.
  std::shared_ptr<TTlsSession> control_tls_;
  TTlsContextPtr tls_context_;  // the pair of the control connection, for its data too
  std::string tls_id_;
  bool buffer_size_set_ = false;
  bool protect_data_ = false;
};

}  // namespace hearth
