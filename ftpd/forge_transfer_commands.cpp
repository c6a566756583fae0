// The commands of a control connection that set up data connections and
// transfers: PORT, PASV, LIST and NLST, RETR and STOR.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "ftpd/data_connection.h"
#include "ftpd/forge_listing.h"
#include "ftpd/forge_replies.h"
#include "ftpd/forge_server.h"
#include "ftpd/forge_thread.h"
#include "ftpd/listing_target.h"
#include "ftpd/passive_accept.h"
#include "http/text_utils.h"
#include "net/address_text.h"
#include "platform/entry_presence.h"
#include "platform/file_info.h"
#include "platform/random.h"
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
constexpr int64_t kFirstUnprivilegedPort = 1024;

// Endings that give a file a meaning of the server's own: a chat board, whose
// lines the chat page shows as markup, and a temporary upload file. Uploads
// over HTTP never keep them as sent; STOR refuses them.
constexpr std::string_view kServerFileEndings[] = {kChatExtension, kTempFileExtension};

// Longest part of the target's name that the hidden file's name repeats, so
// that the hidden name stays within the file system's name limit.
constexpr size_t kStagingNameBytes = 200;

// The hidden file an upload to `target` writes: in the same folder (so the
// final move never crosses file systems), "." + the target's name + a
// random tag + ".hearthtmp", a name no other upload takes and no listing
// over HTTP shows.
std::string UploadStagingPath(const std::string& target) {
  const size_t slash = target.rfind('/');
  std::string path = target.substr(0, slash + 1);
  path += '.';
  path += target.substr(slash + 1, kStagingNameBytes);
  char tag[32];
  const uint32_t high = NameRandomBelow(UINT32_MAX).value_or(0);
  const uint32_t low = NameRandomBelow(UINT32_MAX).value_or(0);
  (void)std::snprintf(tag, sizeof tag, ".%08x%08x", high, low);
  path += tag;
  path += ".hearthtmp";
  return path;
}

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
  if (epsv_all_) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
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
  // A privileged port (below 1024) is refused like a bad address: no data
  // connection is ever made to a service of the client's host. A number
  // beyond the port range is taken and makes the data connection fail later
  // (425).
  const int64_t port = int64_t{ParseInt(fields[4], 0)} * 256 + ParseInt(fields[5], 0);
  if (port < kFirstUnprivilegedPort) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  port_host_ = AddressToText(context_.PeerAddress);
  port_number_ = port <= kMaxPortNumber ? static_cast<int32_t>(port) : 0;
  Reply(ftp::kOk, ftp::kOkText);
}

bool TForgeThread::OpenPassiveListener() {
  passive_ = true;
  const bool ipv6 = context_.PeerAddress.IsV6();  // the family of the client's address
  // A new listener in place of whatever the last PASV left (a listener or
  // an accepted connection), which is closed here.
  data_socket_ = std::make_unique<TOakSocket>();
  const uint32_t low = server_.PassivePortLow;
  const uint32_t high = server_.PassivePortHigh;
  bool listening = false;
  if (low == 0) {
    listening = data_socket_->Listen(0, ipv6);
  } else {
    // Every port of the range once, from a random one on, so that parallel
    // connections rarely meet on the same port.
    const uint32_t span = high - low + 1;
    const uint32_t start = NameRandomBelow(span).value_or(0);
    for (uint32_t i = 0; i < span && !listening; ++i) {
      listening = data_socket_->Listen(static_cast<uint16_t>(low + (start + i) % span), ipv6);
    }
  }
  if (!listening) {
    data_socket_.reset();
    Reply(ftp::kLocalError, ftp::kListenFailedText);
  }
  return listening;
}

void TForgeThread::Passive(const std::string&) {
  if (epsv_all_) {
    Reply(ftp::kBadParameter, ftp::kBadParameterText);
    return;
  }
  if (context_.PeerAddress.IsV6()) {
    // PASV can't name an IPv6 address: no data connection can be offered
    // (EPSV can).
    passive_ = true;
    data_socket_.reset();
    Reply(ftp::kCannotOpenData, ftp::kCannotOpenDataText);
    return;
  }
  if (!OpenPassiveListener()) return;
  const uint32_t address =
      server_.PassiveAddress != 0 ? server_.PassiveAddress : control_.LocalAddress();
  Reply(ftp::kPassiveMode, std::string(ftp::kPassivePrefix) +
                               PortAddressText(address, data_socket_->LocalPort()) +
                               std::string(ftp::kPassiveSuffix));
  AcceptPassive();
}

void TForgeThread::AcceptPassive() {
  const TPassiveAccept accepted =
      AcceptFromPeer(*data_socket_, context_.PeerAddress, kPassiveAcceptMillis,
                     [this] { return server_.Stopping() || !control_.IsAlive(); },
                     server_.StopHandle());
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

bool TForgeThread::ResolveListing(const std::string& argument, TListingRequest& request) {
  const std::string_view path = ListingPath(argument);
  request.Scope = ListingScope();
  // The FTP path of the folder listed; the place of each entry is judged
  // below it.
  std::string folder = current_dir_;
  if (!path.empty()) {
    if (!IsUsableArgument(path)) {
      Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
      return false;
    }
    const std::string absolute = AbsolutePath(path);
    const std::string_view last = LastSegment(absolute);
    if (HasWildcard(last)) {
      // The entries of the folder part that match the last segment.
      folder = ParentPath(absolute);
      request.Scope.Pattern = std::string(last);
      request.Prefix = std::string(FolderPart(path));
    } else {
      const TLocal place = PlaceOf(absolute);
      const EntryKind kind = place.Path.empty() ? EntryKind::kNone : StatPath(place.Path).kind;
      if (place.Refused || kind == EntryKind::kNone) {
        Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
        return false;
      }
      if (kind == EntryKind::kFolder) {
        folder = absolute;
        request.Prefix = FolderPrefix(path);
      } else {
        // A file: its one entry, from its folder's listing (which leaves
        // out what a listing never shows).
        folder = ParentPath(absolute);
        request.Scope.OnlyDiskName = place.Path.substr(place.Path.rfind('/') + 1);
        request.Prefix = std::string(FolderPart(path));
      }
    }
  }
  const TLocal place = PlaceOf(folder);
  if (place.Refused || place.Path.empty() || !IsFolder(place.Path)) {
    Reply(ftp::kPermissionDenied, ftp::kPermissionDeniedText);
    return false;
  }
  request.Folder = place.Path;
  request.Scope.Shown = ListedEntries(folder);
  return true;
}

void TForgeThread::List(const std::string& argument) {
  if (!TransferAllowed()) return;
  TListingRequest request;
  if (!ResolveListing(argument, request)) return;
  if (!DataConnectionFree()) return;
  StartListing(BuildListing(request.Folder, (rights_ & arWrite) != 0, request.Scope));
}

void TForgeThread::NameList(const std::string& argument) {
  if (!TransferAllowed()) return;
  TListingRequest request;
  if (!ResolveListing(argument, request)) return;
  if (!DataConnectionFree()) return;
  StartListing(BuildNameList(request.Folder, request.Prefix, request.Scope));
}

TListingFilter TForgeThread::ListedEntries(std::string folder) const {
  return [this, folder = std::move(folder)](const std::string& name, const std::string& wire,
                                            bool is_symlink, bool is_folder) {
    return Listed(folder, name, wire, is_symlink, is_folder);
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
  // A folder, or a symlink that leads nowhere, can't become the file.
  if (kind == EntryKind::kFolder || EntryAt(local) != EntryPresence::kAbsent) {
    Reply(ftp::kFileUnavailable, "");
    return;
  }
  if (!DataConnectionFree()) return;
  // The bytes go to a hidden file beside the target, which takes the name
  // only when the upload ends whole.
  TTransferStream stream;
  const std::string hidden = UploadStagingPath(local);
  if (!stream.File.CreateNew(hidden)) {
    Reply(ftp::kFileUnavailable, "");
    return;
  }
  stream.FilePath = hidden;
  stream.TargetPath = local;
  Reply(ftp::kOpening, ftp::kOkText);
  TDataConnection::Start(session_, TTransferDirection::kReceive, std::move(stream), TakeEndpoint());
}

}  // namespace hearth
