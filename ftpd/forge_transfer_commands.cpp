// The commands of a control connection that set up data connections and
// transfers: PORT, PASV, LIST and NLST, RETR and STOR.
#include <string>
#include <string_view>
#include <utility>

#include "ftpd/data_connection.h"
#include "ftpd/forge_listing.h"
#include "ftpd/forge_replies.h"
#include "ftpd/forge_server.h"
#include "ftpd/forge_thread.h"
#include "ftpd/passive_accept.h"
#include "http/text_utils.h"
#include "net/address_text.h"
#include "platform/file_info.h"
#include "support/path_utils.h"
#include "support/text_utils.h"
#include "tree/ftp_paths.h"
#include "tree/own_names.h"

namespace hearth {
namespace {

// The fields of PORT's argument.
constexpr int kPortFields = 6;
constexpr int32_t kMaxOctet = 255;
constexpr int64_t kMaxPortNumber = 0xFFFF;

// Endings that give a file a meaning of the server's own: a chat board, whose
// lines the chat page shows as markup, and a temporary upload file. Uploads
// over HTTP never keep them as sent; STOR refuses them.
constexpr std::string_view kServerFileEndings[] = {kChatExtension, kTempFileExtension};

bool HasServerFileEnding(std::string_view path) {
  for (std::string_view ending : kServerFileEndings) {
    if (path.size() >= ending.size() &&
        EqualsIgnoreCase(path.substr(path.size() - ending.size()), ending)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void TForgeThread::Port(const std::string& argument) {
  passive_ = false;
  data_socket_.reset();
  if (context_.PeerAddress.IsV6()) {
    // PORT can't name an IPv6 address.
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  std::string rest = argument;
  std::string fields[kPortFields];
  for (std::string& field : fields) field = CutToken(',', rest);
  // The data address can only be the client's own: a PORT that names
  // another host is refused, and no connection is ever made to it.
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    const std::optional<int32_t> octet = TryParseInt(fields[i]);
    if (!octet || *octet < 0 || *octet > kMaxOctet) {
      Reply(ftp::kBadParameter, ftp::kBadParameterText);
      return;
    }
    address = (address << 8) | static_cast<uint32_t>(*octet);
  }
  if (address != context_.PeerAddress) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  port_host_ = AddressToText(context_.PeerAddress);
  // Any number is taken; one outside the port range makes the data
  // connection fail later (425), like a port of 0.
  const int64_t port = int64_t{ParseInt(fields[4], 0)} * 256 + ParseInt(fields[5], 0);
  port_number_ = port >= 0 && port <= kMaxPortNumber ? static_cast<int32_t>(port) : 0;
  Reply(ftp::kOk, ftp::kOkText);
}

void TForgeThread::Passive(const std::string&) {
  passive_ = true;
  if (context_.PeerAddress.IsV6()) {
    // PASV can't name an IPv6 address: no data connection can be offered.
    data_socket_.reset();
    Reply(ftp::kCannotOpenData, ftp::kCannotOpenDataText);
    return;
  }
  // A new listener in place of whatever the last PASV left (a listener or
  // an accepted connection), which is closed here.
  data_socket_ = std::make_unique<TOakSocket>();
  if (!data_socket_->Listen(0)) {
    data_socket_.reset();
    Reply(ftp::kLocalError, ftp::kListenFailedText);
    return;
  }
  Reply(ftp::kPassiveMode, std::string(ftp::kPassivePrefix) +
                               PortAddressText(control_.LocalAddress(), data_socket_->LocalPort()) +
                               std::string(ftp::kPassiveSuffix));
  const TPassiveAccept accepted =
      AcceptFromPeer(*data_socket_, context_.PeerAddress, kPassiveAcceptMillis,
                     [this] { return server_.Stopping() || !control_.IsAlive(); });
  if (accepted.Refused > 0) {
    session_->Log.LogEvent(kLogDebug, {"PASV: data connections from other addresses closed: " +
                                       std::to_string(accepted.Refused)});
  }
}

TDataEndpoint TForgeThread::TakeEndpoint() {
  TDataEndpoint endpoint;
  endpoint.Passive = passive_;
  if (passive_) endpoint.Socket = std::move(data_socket_);  // serves this one transfer
  endpoint.PortHost = port_host_;
  endpoint.PortNumber = port_number_;
  if (control_tls_ && protect_data_) {
    endpoint.Tls = tls_context_;
    endpoint.TlsId = tls_id_;
    endpoint.RequireReuse = server_.FtpTlsRequireReuse;
  }
  return endpoint;
}

void TForgeThread::List(const std::string&) {
  if (!TransferAllowed()) return;
  const TLocal place = PlaceOf(current_dir_);
  if (Refused(place)) return;
  if (!DataConnectionFree()) return;
  StartListing(BuildListing(place.Path, (rights_ & arWrite) != 0, name_wire_, ListedEntries()));
}

void TForgeThread::NameList(const std::string&) {
  if (!TransferAllowed()) return;
  const TLocal place = PlaceOf(current_dir_);
  if (Refused(place)) return;
  if (!DataConnectionFree()) return;
  StartListing(BuildNameList(place.Path, name_wire_, ListedEntries()));
}

TListingFilter TForgeThread::ListedEntries() const {
  return [this](const std::string& name, const std::string& wire, bool is_symlink, bool is_folder) {
    return Listed(name, wire, is_symlink, is_folder);
  };
}

void TForgeThread::StartListing(std::string text) {
  TTransferStream stream;
  stream.IsListing = true;
  stream.Listing = std::move(text);
  Reply(ftp::kOpening, ftp::kOkText);
  TDataConnection::Start(session_, TTransferDirection::kSend, std::move(stream), TakeEndpoint());
}

void TForgeThread::Retrieve(const std::string& argument) {
  if (!TransferAllowed()) return;
  const TLocal place = LocalPath(argument);
  if (Refused(place)) return;
  if (!DataConnectionFree()) return;
  TTransferStream stream;
  const std::string& local = place.Path;
  if (local.empty() || local.back() == '/' || !stream.File.OpenRead(local)) {
    Reply(ftp::kFileUnavailable, "");
    return;
  }
  Reply(ftp::kOpening, ftp::kOkText);
  TDataConnection::Start(session_, TTransferDirection::kSend, std::move(stream), TakeEndpoint());
}

void TForgeThread::Store(const std::string& argument) {
  if (!TransferAllowed()) return;
  const TLocal place = LocalPath(argument);
  if (Refused(place)) return;
  const std::string& local = place.Path;
  if (local.empty() || local.back() == '/') {
    Reply(ftp::kFileUnavailable, "");
    return;
  }
  if (IsShellLinkName(local) || HasServerFileEnding(local)) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  // A STOR only ever makes a new file, so there is nothing to resume: an
  // offset would only fill the new file's head with zero bytes. The offset
  // is dropped with the refusal, so a client that falls back to a whole
  // upload is not refused again.
  if (session_->RestartOffset.exchange(0) != 0) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return;
  }
  const EntryKind kind = StatPath(local).kind;
  if (kind == EntryKind::kFile || kind == EntryKind::kOther) {
    Reply(ftp::kFileUnavailable, ftp::kFileExistsText);  // never overwritten or appended to
    return;
  }
  if (!DataConnectionFree()) return;
  TTransferStream stream;
  if (!stream.File.CreateNew(local)) {
    Reply(ftp::kFileUnavailable, "");
    return;
  }
  stream.FilePath = local;
  Reply(ftp::kOpening, ftp::kOkText);
  TDataConnection::Start(session_, TTransferDirection::kReceive, std::move(stream), TakeEndpoint());
}

}  // namespace hearth
