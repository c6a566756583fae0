#pragma once
// The HTTP server's settings as one immutable snapshot. Connection threads
// take the current snapshot once per request and read it without a lock; the
// configuration page and the address check build a changed copy and swap it
// in whole, so a reader never sees a half-replaced value.
//
// The keys, their defaults and who writes them are the table of
// tree/settings_table.cpp, the only place that writes a default: a record
// made anywhere holds the table's defaults. The FTP server reads the keys it
// shares with the HTTP server (the administrator, SocketRetryWait,
// UsePassive, MakerSite) through the same table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tree/admin_password.h"
#include "tree/own_names.h"
#include "net/address_text.h"

namespace hearth {

struct THearthSettings {
  // Every key at its default, the folders empty.
  THearthSettings();

  // Disk paths (UTF-8 bytes), each ending with "/".
  std::string RootDir;
  std::string TempDir;

  int32_t Port{};
  int32_t MaxConnections{};
  int32_t MaxConnectionsPerUser{};
  int32_t MaxFilelist{};
  std::string ServerIPAddress;
  std::string InsertHtml;
  uint32_t InsertHtmlPos{};
  std::string AuthRealm;
  bool UseFuncFind{};
  bool UseFuncFilelist{};
  bool UseChat{};
  bool UseBBS{};
  int8_t ChatMaxLine{};
  int64_t MaxPostSize{};
  int32_t SocketRetryWait{};
  bool UseRemoteConfig{};
  std::string AdminUsername;
  TAdminPassword AdminPassword;  // 12 random letters until loaded
  bool AutoCheckCGI{};
  bool UseFixedAddress{};
  std::string FixedAddress;
  // The footer link; read from "MakerSite" when present, never written.
  std::string MakerSite;
  // Where the address check asks for the public address; read from the file,
  // never written.
  std::string AddressCheckHost;
  int32_t AddressCheckPort{};
  // Failed logins from one address before its attempts are slowed (0: never),
  // and the longest delay in seconds; shared with the FTP server. Read when
  // present, never written.
  int32_t LoginFailuresBeforeDelay{};
  int32_t LoginDelayMaxSeconds{};
  // Listen on "[::]" too (IPv6 alone there). Read when present, never written.
  bool ListenIPv6{};
  // Proxies whose "X-Forwarded-For" names the client (TrustedProxy, the text
  // as read, and its entries). Read when present, never written.
  std::string TrustedProxy;
  std::vector<TAddressRange> TrustedProxies;
  // Connections are logged with their peer's host name, looked up within a
  // bound; off: with the dotted address. Read from the file, never written.
  bool ReverseLookup{};
  // The FTP server's PASV (read by the FTP server only).
  bool UsePassive{};
  // Links, Content-Disposition names and FTP names carry the disk's UTF-8
  // bytes instead of Shift_JIS; the pages' text stays Shift_JIS.
  bool Utf8Names{};
  // HTTPS beside Port: its port (0: off), the certificate file (PEM, the
  // chain may follow) and its key; a relative path is below the base
  // folder. Read when present, never written.
  int32_t TlsPort{};
  std::string TlsCertFile;
  std::string TlsKeyFile;
  // On: the plain port answers every request with a redirect to TlsPort.
  bool TlsRedirect{};
  // Pages that read on a phone, say why a request was refused, and a
  // folder page with a search box and a drop area for uploads (a script of
  // spfiles/; the plain forms stay). Off: the pages as they always were.
  bool ModernPages{};
};

using THearthSettingsPtr = std::shared_ptr<const THearthSettings>;

}  // namespace hearth
