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

// A silent client gets the idle line after this long without a command (and
// then again after as long).
inline constexpr uint64_t kIdleLineMillis = 31000;
// While a transfer runs the command loop looks this often whether it has
// ended, to start the idle timeout from its end.
inline constexpr uint64_t kBusyLookMillis = 1000;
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
  // True when the entry `name` (a disk name) of the folder at the FTP path
  // `folder`, whose wire form is `wire`, is shown in its listings.
  bool Listed(const std::string& folder, const std::string& name, const std::string& wire,
              bool is_symlink, bool is_folder) const;
  // Waits a bounded time for the previous transfer; 425 when it still runs.
  bool DataConnectionFree();
  // The next time the command loop must wake without a command, or 0 when a
  // bound has passed now (the 421 is sent); `heard` when the last command
  // came, `greeted` when the greeting went.
  uint64_t NextWake(uint64_t now, uint64_t greeted, uint64_t heard, uint64_t& idle_line_from);
  void EndSteps();

  void Passive(const std::string& argument);
  // A passive listener (in PassivePorts when set); false when none could be
  // opened (451 sent).
  bool OpenPassiveListener();
  // Waits for the client's data connection to the listener just announced.
  void AcceptPassive();
  // The scope of a listing: its names as this connection takes them.
  TListingScope ListingScope() const;
  // The folder of a machine listing, or the entry of MLST, SIZE and MDTM:
  // the local path, or empty (550 sent) when it names nothing or is refused.
  std::string ExistingPath(const std::string& argument);
  void Features(const std::string& argument);
  void Options(const std::string& argument);
  void System(const std::string& argument);
  void FileSize(const std::string& argument);
  void ModificationTime(const std::string& argument);
  void MachineList(const std::string& argument);
  void MachineEntry(const std::string& argument);
  void ExtendedPassive(const std::string& argument);
  void ExtendedPort(const std::string& argument);
  void Password(const std::string& argument);
  void User(const std::string& argument);
  void Type(const std::string& argument);
  void Port(const std::string& argument);
  void List(const std::string& argument);
  void NameList(const std::string& argument);
  // What LIST or NLST lists: the folder on disk, which of its entries, and
  // the text NLST puts before each name.
  struct TListingRequest {
    std::string Folder;
    TListingScope Scope;
    std::string Prefix;
  };
  // Resolves the path of a LIST or NLST argument as CWD resolves its
  // argument; 501 and false when it leads nowhere or is refused.
  bool ResolveListing(const std::string& argument, TListingRequest& request);
  void StartListing(std::string text);
  // Listed for the entries of the folder at the FTP path `folder`.
  TListingFilter ListedEntries(std::string folder) const;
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
  bool logged_in_once_ = false;  // a PASS succeeded: the login bound is over
  const TAdminPassword admin_password_;
  const std::string admin_username_;
  const std::string root_dir_;
  const bool ignores_access_files_;
  // How names go out in listings and are looked up first (Utf8Names, or
  // OPTS UTF8 ON on this connection).
  const NameWire base_wire_;
  NameWire name_wire_;
  bool client_utf8_ = false;  // OPTS UTF8 ON
  const bool extensions_;     // FtpExtensions when the connection began
  bool epsv_all_ = false;     // EPSV ALL: no other data set-up from now on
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
