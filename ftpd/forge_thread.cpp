// The command loop of a control connection, its command table, login and
// the folder commands. The transfer set-up commands are in
// forge_transfer_commands.cpp.
#include "ftpd/forge_thread.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "ftpd/command_line.h"
#include "ftpd/forge_access.h"
#include "ftpd/forge_replies.h"
#include "ftpd/forge_server.h"
#include "http/text_utils.h"
#include "net/address_text.h"
#include "net/lookup_cache.h"
#include "platform/clock.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"
#include "platform/socket.h"
#include "platform/thread_id.h"
#include "support/login_pace.h"
#include "support/path_utils.h"
#include "tree/ftp_paths.h"

namespace hearth {

// When a command takes part in matching.
enum class TCommandGate : uint8_t {
  kAlways,
  kPassive,             // while UsePassive is on
  kExtensions,          // with FtpExtensions
  kExtensionsPassive,   // with FtpExtensions while UsePassive is on
  kTls,                 // while FtpTls is on
};

struct TForgeThread::TCommandEntry {
  std::string_view Name;
  AccessRights Rights;
  void (TForgeThread::*Run)(const std::string& argument);
  TCommandGate Gate = TCommandGate::kAlways;
};

// In matching order. Without FtpExtensions the extensions are unknown
// commands, as they always were; the TLS commands only while FtpTls is on.
const TForgeThread::TCommandEntry TForgeThread::kCommands[] = {
    {"PASV", 0, &TForgeThread::Passive, TCommandGate::kPassive},
    {"PASS", 0, &TForgeThread::Password},
    {"USER", 0, &TForgeThread::User},
    {"TYPE", 0, &TForgeThread::Type},
    {"PORT", 0, &TForgeThread::Port},
    {"LIST", arRead, &TForgeThread::List},
    {"NLST", arRead, &TForgeThread::NameList},
    {"RETR", arRead, &TForgeThread::Retrieve},
    {"STOR", arRead | arWrite, &TForgeThread::Store},
    {"PWD", arRead, &TForgeThread::PrintDirectory},
    {"CWD", arRead, &TForgeThread::ChangeDirectory},
    {"CDUP", arRead, &TForgeThread::ChangeToParent},
    {"REST", 0, &TForgeThread::Restart},
    {"ABOR", 0, &TForgeThread::Abort},
    {"DELE", arRead | arDelete, &TForgeThread::Delete},
    {"MKD", arRead | arMakeFolder, &TForgeThread::MakeDirectory},
    {"RMD", arRead | arDelete, &TForgeThread::RemoveDirectory},
    {"QUIT", 0, &TForgeThread::Quit},
    {"NOOP", 0, &TForgeThread::Noop},
    {"FEAT", 0, &TForgeThread::Features, TCommandGate::kExtensions},
    {"OPTS", 0, &TForgeThread::Options, TCommandGate::kExtensions},
    {"SYST", 0, &TForgeThread::System, TCommandGate::kExtensions},
    {"SIZE", arRead, &TForgeThread::FileSize, TCommandGate::kExtensions},
    {"MDTM", arRead, &TForgeThread::ModificationTime, TCommandGate::kExtensions},
    {"MLSD", arRead, &TForgeThread::MachineList, TCommandGate::kExtensions},
    {"MLST", arRead, &TForgeThread::MachineEntry, TCommandGate::kExtensions},
    {"EPSV", 0, &TForgeThread::ExtendedPassive, TCommandGate::kExtensionsPassive},
    {"EPRT", 0, &TForgeThread::ExtendedPort, TCommandGate::kExtensions},
    // Only while FtpTls is on.
    {"AUTH", 0, &TForgeThread::Auth, TCommandGate::kTls},
    {"PBSZ", 0, &TForgeThread::ProtectionBufferSize, TCommandGate::kTls},
    {"PROT", 0, &TForgeThread::Protection, TCommandGate::kTls},
    {"CCC", 0, &TForgeThread::ClearCommandChannel, TCommandGate::kTls},
};

TForgeThread::TForgeThread(TForge& server, TOakConThreadExecute& context)
    : server_(server),
      context_(context),
      control_(context.Socket),
      session_(std::make_shared<TForgeSession>(
          &server, context.Handle,
          THearthLog(PeerHostName(context.PeerAddress, server.ReverseLookup.load()), kLogServerFtp,
                     CurrentThreadId(), context.PeerAddress))),
      admin_password_(server.AdminPassword),
      admin_username_(server.AdminUsername),
      root_dir_(server.RootDir),
      ignores_access_files_(server.IgnoresAccessFiles),
      base_wire_(server.Utf8Names ? NameWire::kUtf8 : NameWire::kShiftJis),
      name_wire_(base_wire_),
      extensions_(server.FtpExtensions) {
  session_->Extensions = extensions_;
  // ABOR may come with its last byte marked urgent (Telnet's synch).
  if (extensions_) SetUrgentInline(context.Handle);
}

TForgeThread::~TForgeThread() {
  // The control socket outlives this object; its stream does not.
  control_.SetStream(nullptr);
}

void TForgeThread::Run() {
  session_->Log.LogEvent(kLogConnect);
  try {
    session_->Send(ftp::kGreeting, 0);
    const uint64_t greeted = MonotonicMillis();
    uint64_t heard = greeted;
    uint64_t idle_line_from = greeted;
    std::string line;
    while (control_.IsAlive() && !server_.Stopping()) {
      const uint64_t wake = NextWake(MonotonicMillis(), greeted, heard, idle_line_from);
      if (wake == 0) break;  // timed out
      const TLineRead read = reader_.ReadLine(control_, line, wake);
      if (read == TLineRead::kLine) {
        heard = idle_line_from = MonotonicMillis();
        Dispatch(line);
      } else if (read == TLineRead::kFailed) {
        break;
      }
    }
  } catch (...) {
    // An unexpected failure ends this connection; the end steps still run.
  }
  EndSteps();
}

uint64_t TForgeThread::NextWake(uint64_t now, uint64_t greeted, uint64_t heard,
                                uint64_t& idle_line_from) {
  uint64_t wake = std::numeric_limits<uint64_t>::max();
  const auto seconds = [](int32_t s) { return static_cast<uint64_t>(s) * 1000; };
  const int32_t login_timeout = server_.LoginTimeout.load();
  if (!logged_in_once_ && login_timeout > 0) {
    const uint64_t at = greeted + seconds(login_timeout);
    if (now >= at) {
      Reply(ftp::kServiceClosing, ftp::kTimeoutText);
      return 0;
    }
    wake = std::min(wake, at);
  }
  if (session_->DataBusy()) {
    // A connection whose transfer runs is not idle: no timeout, and no idle
    // line, which in the middle of it would be taken for a broken reply.
    idle_line_from = now;
    return std::min(wake, now + kBusyLookMillis);
  }
  const int32_t idle_timeout = server_.IdleTimeout.load();
  if (idle_timeout > 0) {
    const uint64_t at = std::max(heard, session_->LastTransferEnd()) + seconds(idle_timeout);
    if (now >= at) {
      Reply(ftp::kServiceClosing, ftp::kTimeoutText);
      return 0;
    }
    wake = std::min(wake, at);
  }
  // The idle line is no reply: strict clients would take it for the reply
  // to their next command.
  if (extensions_) return wake;
  if (now >= idle_line_from + kIdleLineMillis) {
    session_->Send(server_.MakerSite + "\r\n", 1);
    idle_line_from = now;
  }
  return std::min(wake, idle_line_from + kIdleLineMillis);
}

void TForgeThread::EndSteps() {
  session_->Aborting = true;
  session_->ShutDownDataSocket();
  session_->WaitDataIdle(kEndWaitMillis);
  // Under TLS the close alert tells the client that nothing was cut off.
  control_.EndStream();
  // The descriptor goes with the connection thread: a transfer still running
  // must not write to it.
  session_->CloseReplies();
  session_->Log.LogEvent(kLogDisconnect);
}

void TForgeThread::Dispatch(const std::string& line) {
  const std::string trimmed = TrimLine(line);
  session_->Log.LogEvent(kLogFtpCommand, {LoggedCommandLine(trimmed)});
  const TCommand command = SplitCommand(trimmed);
  const bool passive_on = server_.UsePassive.load();
  for (const TCommandEntry& entry : kCommands) {
    const bool gated = (entry.Gate == TCommandGate::kPassive && !passive_on) ||
                       (entry.Gate == TCommandGate::kExtensions && !extensions_) ||
                       (entry.Gate == TCommandGate::kExtensionsPassive &&
                        !(extensions_ && passive_on)) ||
                       (entry.Gate == TCommandGate::kTls && !server_.FtpTls);
    if (gated) continue;
    if (!EqualsIgnoreCase(command.Word, entry.Name)) continue;
    if (!CheckRights(entry.Rights)) return;
    (this->*entry.Run)(command.Argument);
    return;
  }
  Reply(ftp::kUnknownCommand, "(" + command.Word + " " + command.Argument + ")");
}

bool TForgeThread::CheckRights(AccessRights needed) {
  // All needed bits must be there, not just one: with arRead held and arRead | arWrite needed, the
  // masked value is arRead alone and the command is refused. A need of 0 passes for everyone.
  if ((rights_ & needed) == needed) return true;
  Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
  return false;
}

std::string TForgeThread::AbsolutePath(std::string_view argument) const {
  // The qualifier is needed: inside the class the bare name would find this member, not the free
  // function.
  return hearth::AbsolutePath(argument, current_dir_);
}

TForgeThread::TLocal TForgeThread::PlaceOf(std::string_view ftp_path) const {
  TPlaceResult place = FtpPlace(root_dir_, ftp_path, !ignores_access_files_, name_wire_);
  if (!place) return {{}, true};
  if (ignores_access_files_ || administrator_) return {std::move(place->LocalPath), false};
  // The access files decide for this login's user name and password as they
  // would for the same Basic credentials; inside, the rights stay those of
  // conf/forgeauth.txt.
  const TAccessDecision decision =
      DecidePlaceRights(TAdministrator{admin_username_, admin_password_}, credentials_, *place);
  if (!decision.Readable) {
    // The log is Shift_JIS; the path is the disk's.
    session_->Log.LogEvent(kLogDebug, {"access file can't be used, place refused: " +
                                       Utf8ToSjis(decision.FaultFile).text});
    return {{}, true};
  }
  if ((decision.Rights & arRead) == 0) return {{}, true};
  return {std::move(place->LocalPath), false};
}

TForgeThread::TLocal TForgeThread::LocalPath(std::string_view argument) const {
  if (!IsUsableArgument(argument)) return {};
  return PlaceOf(AbsolutePath(argument));
}

bool TForgeThread::Refused(const TLocal& local) {
  if (!local.Refused) return false;
  Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
  return true;
}

bool TForgeThread::Listed(const std::string& folder, const std::string& name,
                          const std::string& wire, bool is_symlink, bool is_folder) const {
  if (ignores_access_files_) return true;
  if (IsHiddenName(name)) return false;
  // A file of a folder the login may list is its folder's; a folder has
  // access files of its own, and a symlink leads elsewhere: those are
  // judged as the place a command on them would reach.
  if (!is_symlink && !is_folder) return true;
  return !PlaceOf(hearth::AbsolutePath(wire, folder)).Refused;
}

// On false the 425 has been sent, so the caller returns without a reply of its own.
bool TForgeThread::DataConnectionFree() {
  if (session_->WaitDataIdle(kBusyWaitMillis)) return true;
  Reply(ftp::kCannotOpenData, ftp::kCannotOpenDataText);
  return false;
}

// ---- login

void TForgeThread::User(const std::string& argument) {
  if (!LoginAllowed()) return;
  credentials_.User = argument;
  credentials_.Present = true;
  Reply(ftp::kNeedPassword, ftp::kGivePasswordText);
}

void TForgeThread::Password(const std::string& argument) {
  if (!LoginAllowed()) return;
  credentials_.Password = argument;
  rights_ = 0;
  const TUserFileVerdict verdict = CheckUserFile(server_.UserFilePath(), credentials_);
  if (!verdict.Usable) {
    session_->Log.LogEvent(kLogDebug, {"conf/forgeauth.txt can't be read: no login through it"});
  }
  rights_ = verdict.Rights;
  // The administrator needs no USER: with an empty AdminUsername a PASS alone
  // logs in.
  administrator_ = TAdministrator{admin_username_, admin_password_}.Accepts(credentials_.User,
                                                                            credentials_.Password);
  if (administrator_) rights_ = kAllRights;
  const bool admin_named = credentials_.User == admin_username_;
  const bool matched = (rights_ & arMatched) != 0;
  // For the login delay: a 530, a wrong password of a known user or of the
  // administrator (also when the wildcard line lets it in) is a failure; a
  // match of the administrator or a user line a success. A wildcard login
  // of anyone else proves nothing and is not counted.
  const bool failed = !administrator_ && (!matched || verdict.Proof.WrongPassword ||
                                          (admin_named && !verdict.Proof.UserMatched));
  if (failed || administrator_ || verdict.Proof.UserMatched) {
    PaceLogin(server_, session_->Log, CountedKeyText(context_.PeerAddress), !failed,
              {server_.LoginFailuresBeforeDelay, server_.LoginDelayMaxSeconds});
  }
  if (matched) {
    rights_ |= arRead;
    logged_in_once_ = true;
    Reply(ftp::kLoggedIn, ftp::kLoggedInText);
  } else {
    Reply(ftp::kNotLoggedIn, ftp::kPasswordRefusedText);
  }
  session_->Log.LogEvent(kLogAuth, {credentials_.User, matched ? 1 : 0});
}

// ---- simple commands

void TForgeThread::Type(const std::string& argument) {
  // The whole argument is compared, so "A N" gets the bad-parameter reply and the earlier type
  // stays.
  if (EqualsIgnoreCase(argument, "A")) {
    transfer_type_ = 0;
  } else if (EqualsIgnoreCase(argument, "I")) {
    transfer_type_ = 1;
  } else {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  Reply(ftp::kOk, ftp::kOkText);
}

void TForgeThread::Restart(const std::string& argument) {
  const std::optional<int64_t> offset = ParseRestartOffset(argument);
  if (!offset) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  // Kept in the session, which is what a transfer is given; a refused argument leaves the earlier
  // offset in place.
  session_->RestartOffset = *offset;
  Reply(ftp::kRestarting, std::string(ftp::kRestartPrefix) + std::to_string(*offset) +
                              std::string(ftp::kRestartSuffix));
}

void TForgeThread::Abort(const std::string&) {
  if (extensions_) {
    // As RFC 959 has it: the transfer it cuts answers 426 first, then ABOR
    // itself 226 (also when no transfer ran).
    session_->Aborting = true;
    session_->InterruptDataSocket();
    session_->WaitDataIdle(kEndWaitMillis);
    Reply(ftp::kTransferDone, ftp::kOkText);
    return;
  }
  // The reply first: the transfer's own 226 then always follows it.
  Reply(ftp::kActionDone, ftp::kOkText);
  session_->Aborting = true;
  // A transfer waiting for a client that takes or sends nothing would see
  // Aborting only at the end of that wait: its data socket is shut down so
  // that the wait ends now. A transfer that attaches its socket after this
  // sees Aborting before its first block.
  session_->InterruptDataSocket();
}

void TForgeThread::Quit(const std::string&) {
  if (extensions_) Reply(ftp::kClosing, ftp::kGoodbyeText);
  session_->Aborting = true;
  control_.Close();
}

void TForgeThread::Noop(const std::string&) {
  Reply(ftp::kActionDone, ftp::kOkText);
}

// ---- folders

void TForgeThread::PrintDirectory(const std::string&) {
  Reply(ftp::kPathReply, QuotedPath(current_dir_) + std::string(ftp::kCurrentDirSuffix));
}

void TForgeThread::ChangeDirectory(const std::string& argument) {
  const TLocal local = LocalPath(argument);
  if (local.Path.empty() || !IsFolder(local.Path)) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  current_dir_ = AbsolutePath(argument);
  Reply(ftp::kActionDone, QuotedPath(current_dir_) + std::string(ftp::kCurrentDirSuffix));
}

void TForgeThread::ChangeToParent(const std::string&) {
  const std::string parent = ParentPath(current_dir_);
  const TLocal local = PlaceOf(parent);
  if (local.Path.empty() || !IsFolder(local.Path)) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  current_dir_ = parent;
  Reply(ftp::kActionDone, QuotedPath(current_dir_) + std::string(ftp::kCurrentDirSuffix));
}

void TForgeThread::Delete(const std::string& argument) {
  const TLocal place = LocalPath(argument);
  if (Refused(place)) return;
  std::string local = place.Path;
  if (!local.empty() && local.back() == '/') local.clear();  // a folder
  // Only a file (or a symlink itself, never what it leads to).
  if (local.empty() || StatPath(local).kind == EntryKind::kFolder || !RemoveFile(local)) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  Reply(ftp::kPathReply, QuotedPath(AbsolutePath(argument)) + std::string(ftp::kDeletedSuffix));
}

void TForgeThread::MakeDirectory(const std::string& argument) {
  const TLocal place = LocalPath(argument);
  if (Refused(place)) return;
  const std::string& local = place.Path;
  // An existing name (a dangling symlink too) is not made again.
  std::error_code error;
  if (local.empty() ||
      std::filesystem::symlink_status(local, error).type() !=
          std::filesystem::file_type::not_found ||
      !MakeFolder(local)) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  Reply(ftp::kPathReply, QuotedPath(AbsolutePath(argument)) + std::string(ftp::kCreatedSuffix));
}

void TForgeThread::RemoveDirectory(const std::string& argument) {
  const TLocal place = LocalPath(argument);
  if (Refused(place)) return;
  std::string local = place.Path;
  // The folder itself, not what the kernel reaches through a last "/" (a
  // symlink to a folder is no folder to remove).
  if (local.size() > 1 && local.back() == '/') local.pop_back();
  // Only an empty folder itself; a symlink to a folder is no folder to remove.
  std::error_code error;
  if (local.empty() || AbsolutePath(argument) == "/" ||
      std::filesystem::symlink_status(local, error).type() !=
          std::filesystem::file_type::directory ||
      !std::filesystem::remove(local, error)) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  Reply(ftp::kPathReply, QuotedPath(AbsolutePath(argument)) + std::string(ftp::kDeletedSuffix));
}

}  // namespace hearth
