#pragma once
// The HTTP server's settings as one immutable snapshot. Connection threads
// take the current snapshot once per request and read it without a lock; the
// configuration page and the address check build a changed copy and swap it
// in whole, so a reader never sees a half-replaced value.
//
// The keys, their defaults and who writes them are the table of
// httpd/settings_table.cpp; the initial values here agree with it (a test
// checks that) so that a record made in a test holds the defaults too.
#include <cstdint>
#include <memory>
#include <string>

#include "httpd/admin_password.h"

namespace hearth {

// Neutral default of the footer link (the maker's web site).
inline constexpr const char* kDefaultMakerSite = "https://hearth.invalid/";

struct THearthSettings {
  // Disk paths (UTF-8 bytes), each ending with "/".
  std::string RootDir;
  std::string TempDir;

  int32_t Port = 80;
  int32_t MaxConnections = 0;
  int32_t MaxConnectionsPerUser = 0;
  int32_t MaxFilelist = 1000;
  std::string ServerIPAddress = "localhost";
  std::string InsertHtml;
  uint32_t InsertHtmlPos = 0;
  std::string AuthRealm = "hearth server";
  bool UseFuncFind = false;
  bool UseFuncFilelist = false;
  bool UseChat = false;
  bool UseBBS = false;
  int8_t ChatMaxLine = 20;
  int64_t MaxPostSize = 10485760;
  int32_t SocketRetryWait = 1;
  bool UseRemoteConfig = false;
  std::string AdminUsername = "admin";
  TAdminPassword AdminPassword;  // 12 random letters until loaded
  bool AutoCheckCGI = false;
  bool UseFixedAddress = false;
  std::string FixedAddress;
  // The footer link; read from "MakerSite" when present, never written.
  std::string MakerSite = kDefaultMakerSite;
  // Where the address check asks for the public address; read from the file,
  // never written.
  std::string AddressCheckHost = "hearth.invalid";
  int32_t AddressCheckPort = 80;
  // Connections are logged with their peer's host name, looked up within a
  // bound; off: with the dotted address. Read from the file, never written.
  bool ReverseLookup = true;
  // Links, Content-Disposition names and FTP names carry the disk's UTF-8
  // bytes instead of Shift_JIS; the pages' text stays Shift_JIS.
  bool Utf8Names = false;
  // HTTPS beside Port: its port (0: off), the certificate file (PEM, the
  // chain may follow) and its key; a relative path is below the base
  // folder. Read when present, never written.
  int32_t TlsPort = 0;
  std::string TlsCertFile;
  std::string TlsKeyFile;
  // On: the plain port answers every request with a redirect to TlsPort.
  bool TlsRedirect = false;
  // Pages that read on a phone, say why a request was refused, and a
  // folder page with a search box and a drop area for uploads (a script of
  // spfiles/; the plain forms stay). Off: the pages as they always were.
  bool ModernPages = false;
};

using THearthSettingsPtr = std::shared_ptr<const THearthSettings>;

}  // namespace hearth
