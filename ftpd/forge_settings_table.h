#pragma once
// The keys of conf/serverf.ini, the FTP server's own file, as one table: key,
// member of TForgeSettings, kind, default and who writes it (nobody: the
// administrator adds them by hand). The keys the FTP server shares with the
// HTTP server are read through the table of conf/server.ini.
#include <cstdint>
#include <span>
#include <string>

#include "support/setting_table.h"

namespace hearth {

struct TForgeSettings {
  bool Use{};           // the server listens at all
  int32_t Port{};       // its port
  std::string RootDir;  // the FTP root, with or without its trailing "/"
  // The access files and dot-places play no part in FTP: the rights come
  // from conf/forgeauth.txt alone, dot-places are listed and entered.
  bool IgnoresAccessFiles{};
  // Explicit FTPS: AUTH TLS is served (with the certificate pair of
  // conf/server.ini); USER, PASS and transfers only under TLS; a PROT P data
  // connection must resume the control connection's TLS session.
  bool FtpTls{};
  bool FtpRequireTls{};
  bool FtpTlsRequireReuse{};
  // Listen on "[::]" too (IPv6 alone there).
  bool ListenIPv6{};
  // Connection limits (in all, per source address; 0: none) and the login
  // and idle bounds in seconds (0 or less: none).
  int32_t MaxConnections{};
  int32_t MaxConnectionsPerUser{};
  int32_t LoginTimeout{};
  int32_t IdleTimeout{};
  // The commands today's clients look for first (FEAT, MLSD, EPSV, ...).
  bool FtpExtensions{};
  // The ports of passive listeners ("50000-50100"; empty: any) and the
  // address written into 227 (empty: the one the client reached).
  std::string PassivePorts;
  std::string PassiveAddress;
};

using TForgeSettingKey = TSettingKey<TForgeSettings>;

std::span<const TForgeSettingKey> ForgeSettingKeys();

// Every default of the table, the root below `base_dir`.
TForgeSettings DefaultForgeSettings(const std::string& base_dir);

}  // namespace hearth
