// The commands that FtpExtensions adds, which today's clients look for
// first: FEAT, OPTS, SYST, SIZE, MDTM, MLSD, MLST, EPSV and EPRT.
#include <string>
#include <string_view>
#include <vector>

#include "ftpd/forge_listing.h"
#include "ftpd/forge_replies.h"
#include "ftpd/forge_server.h"
#include "ftpd/forge_thread.h"
#include "tree/ftp_paths.h"
#include "http/text_utils.h"
#include "net/address_text.h"
#include "platform/file_info.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

constexpr int32_t kFirstUnprivilegedPort = 1024;
constexpr int32_t kMaxPort = 0xFFFF;

}  // namespace

// Carries the naming choice made by OPTS UTF8 into a listing; the callers add their own filters to
// it.
TListingScope TForgeThread::ListingScope() const {
  TListingScope scope;
  scope.Wire = name_wire_;
  scope.ClientUtf8 = client_utf8_;
  return scope;
}

// An empty result means that the refusal has already been sent, so a caller just returns; a second
// reply would be taken for the answer to the next command. Without an argument the path is that of
// the current folder.
std::string TForgeThread::ExistingPath(const std::string& argument) {
  const TLocal place = argument.empty() ? PlaceOf(current_dir_) : LocalPath(argument);
  if (place.Refused || place.Path.empty() || StatPath(place.Path).kind == EntryKind::kNone) {
    Reply(ftp::kNoSuchFile, ftp::kNoSuchFileText);
    return {};
  }
  return place.Path;
}

void TForgeThread::Features(const std::string&) {
  std::vector<std::string> lines;
  if (server_.FtpTls) lines.emplace_back("AUTH TLS");
  lines.emplace_back("EPRT");
  // UsePassive is loaded at each FEAT, so the answer follows a change of the setting.
  if (server_.UsePassive.load()) lines.emplace_back("EPSV");
  lines.emplace_back("MDTM");
  lines.emplace_back("MLST type*;size*;modify*;perm*;unique*;");
  if (server_.FtpTls) {
    lines.emplace_back("PBSZ");
    lines.emplace_back("PROT");
  }
  lines.emplace_back("REST STREAM");
  lines.emplace_back("SIZE");
  lines.emplace_back("UTF8");
  session_->ReplyLines(ftp::kFeatures, ftp::kFeaturesFirstText, lines, ftp::kFeaturesLastText);
}

// CutToken leaves the option's value in rest: "UTF8 OFF" gives option "UTF8" and rest "OFF". UTF8
// without a value counts as ON.
void TForgeThread::Options(const std::string& argument) {
  std::string rest = argument;
  const std::string option = CutToken(' ', rest);
  if (EqualsIgnoreCase(option, "UTF8") || EqualsIgnoreCase(option, "UTF-8")) {
    if (rest.empty() || EqualsIgnoreCase(rest, "ON")) {
      client_utf8_ = true;
      name_wire_ = NameWire::kUtf8;
    } else if (EqualsIgnoreCase(rest, "OFF")) {
      // Both fields change together, since ListingScope hands both to the listing. OFF goes back
      // to base_wire_, not to a fixed encoding.
      client_utf8_ = false;
      name_wire_ = base_wire_;
    } else {
      Reply(ftp::kBadParameter, ftp::kBadParameterText);
      return;
    }
    Reply(ftp::kOk, ftp::kOkText);
    return;
  }
  if (EqualsIgnoreCase(option, "MLST")) {
    // Every fact always comes; the reply names them.
    Reply(ftp::kOk, "MLST OPTS " + std::string(ftp::kMachineFacts));
    return;
  }
  Reply(ftp::kBadParameter, ftp::kBadParameterText);
}

void TForgeThread::System(const std::string&) {
  Reply(ftp::kSystemType, ftp::kSystemText);
}

void TForgeThread::FileSize(const std::string& argument) {
  const std::string local = ExistingPath(argument);
  if (local.empty()) return;
  const FileInfo info = StatPath(local);
  // Without an argument ExistingPath gives the current folder, which has no size to report;
  // folders named outright are refused the same way.
  if (argument.empty() || info.kind != EntryKind::kFile) {
    Reply(ftp::kNoSuchFile, ftp::kNoSuchFileText);
    return;
  }
  Reply(ftp::kFileStatus, std::to_string(info.size));
}

void TForgeThread::ModificationTime(const std::string& argument) {
  const std::string local = ExistingPath(argument);
  if (local.empty()) return;
  // The entry is looked up again after ExistingPath, so one that has vanished in between is no
  // longer kFile and gets the refusal, not a made-up time.
  const FileInfo info = StatPath(local);
  if (argument.empty() || info.kind != EntryKind::kFile) {
    Reply(ftp::kNoSuchFile, ftp::kNoSuchFileText);
    return;
  }
  Reply(ftp::kFileStatus, FactTime(info.write_time));
}

void TForgeThread::MachineList(const std::string& argument) {
  const std::string local = ExistingPath(argument);
  if (local.empty()) return;
  if (!IsFolder(local)) {
    Reply(ftp::kNoSuchFile, ftp::kNoSuchFileText);
    return;
  }
  // Tested last, so a wrong path is answered before the state of the data connection matters.
  if (!TransferAllowed() || !DataConnectionFree()) return;
  TListingScope scope = ListingScope();
  // The filter is made for the path as the client sees it, while the listing below reads the local
  // one.
  scope.Shown = ListedEntries(argument.empty() ? current_dir_ : AbsolutePath(argument));
  StartListing(BuildMachineListing(local, rights_, scope));
}

// Answers on the control connection, so it needs no data connection and takes files as well as
// folders. The path in the reply is the client's absolute one, never the local one.
void TForgeThread::MachineEntry(const std::string& argument) {
  const std::string local = ExistingPath(argument);
  if (local.empty()) return;
  const std::string path = argument.empty() ? current_dir_ : AbsolutePath(argument);
  session_->ReplyLines(ftp::kActionDone, "Listing " + path,
                       {EntryFacts(StatPath(local), rights_) + " " + path},
                       ftp::kFeaturesLastText);
}

void TForgeThread::ExtendedPassive(const std::string& argument) {
  if (EqualsIgnoreCase(argument, "ALL")) {
    // From here on ExtendedPort refuses each EPRT, because the client has promised to use EPSV
    // alone.
    epsv_all_ = true;
    Reply(ftp::kOk, ftp::kOkText);
    return;
  }
  if (!argument.empty() && argument != "1") {
    // A number other than 1 is a protocol not served here ("2"), while text that is no number
    // ("x") is a bad parameter.
    if (TryParseInt(argument)) {
      Reply(ftp::kBadProtocol, ftp::kBadProtocolText);
    } else {
      Reply(ftp::kBadParameter, ftp::kBadParameterText);
    }
    return;
  }
  if (!OpenPassiveListener()) return;
  // Sent between opening the listener and accepting: the client learns the port from this reply,
  // so accepting first would wait for a connection that can't come yet.
  Reply(ftp::kExtendedPassiveMode, std::string(ftp::kExtendedPassivePrefix) +
                                       std::to_string(data_socket_->LocalPort()) +
                                       std::string(ftp::kExtendedPassiveSuffix));
  AcceptPassive();
}

void TForgeThread::ExtendedPort(const std::string& argument) {
  if (epsv_all_ || argument.size() < 2) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  // An earlier passive connection is let go before the argument is parsed, so it is gone even when
  // the argument is then refused.
  passive_ = false;
  data_socket_.reset();
  // |protocol|address|port| with any delimiter the argument starts with.
  const char delimiter = argument.front();
  std::string rest = argument.substr(1);
  const std::string protocol = CutToken(delimiter, rest);
  const std::string host = CutToken(delimiter, rest);
  const std::string port_text = CutToken(delimiter, rest);
  if (protocol != "1") {
    Reply(ftp::kBadProtocol, ftp::kBadProtocolText);
    return;
  }
  // The same checks as PORT: the client's own address, no privileged port.
  uint32_t address = 0;
  const std::optional<int32_t> port = TryParseInt(port_text);
  // Text left in rest means too many fields. The address must equal the control connection's peer,
  // so data can't be directed to a third host. The port is tested for presence before its value is
  // read, and must lie in 1024..65535.
  if (!rest.empty() || !ParseDottedAddress(host, address) || address != context_.PeerAddress ||
      !port || *port < kFirstUnprivilegedPort || *port > kMaxPort) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  port_host_ = AddressToText(context_.PeerAddress);
  port_number_ = *port;
  Reply(ftp::kOk, ftp::kOkText);
}

}  // namespace hearth
