#include "service/hearth_service.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ftpd/forge_server.h"
#include "httpd/hearth_server.h"
#include "net/oak_server.h"
#include "net/service_loop.h"
#include "net/tls_context.h"
#include "platform/datetime.h"
#include "platform/stop_signals.h"
#include "platform/text_codec.h"
#include "support/access_log.h"

namespace hearth {

namespace {

// The service lines' texts, in Shift_JIS.
constexpr std::string_view kServiceField = "\x83\x54\x81\x5b\x83\x72\x83\x58";  // サービス
// HTTPd待機開始
constexpr std::string_view kHttpListening = "HTTPd\x91\xd2\x8b\x40\x8a\x4a\x8e\x6e";
// HTTPd待機に失敗:ポートが既に利用されている可能性があります。
constexpr std::string_view kHttpListenFailed =
    "HTTPd\x91\xd2\x8b\x40\x82\xc9\x8e\xb8\x94\x73\x3a\x83\x7c\x81\x5b\x83\x67\x82\xaa\x8a\xf9"
    "\x82\xc9\x97\x98\x97\x70\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x89\xc2\x94\x5c\x90\xab"
    "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42";
// 正常にサービスを終了
constexpr std::string_view kStoppedCleanly =
    "\x90\xb3\x8f\xed\x82\xc9\x83\x54\x81\x5b\x83\x72\x83\x58\x82\xf0\x8f\x49\x97\xb9";
// スレッドを強制停止
constexpr std::string_view kStoppedForced =
    "\x83\x58\x83\x8c\x83\x62\x83\x68\x82\xf0\x8b\xad\x90\xa7\x92\xe2\x8e\x7e";

// 設定ファイルを読み込めません: (the file's path follows)
constexpr std::string_view kCannotReadSettings =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf"
    "\x82\xdc\x82\xb9\x82\xf1\x3a";
// FTPd待機開始
constexpr std::string_view kFtpListening = "FTPd\x91\xd2\x8b\x40\x8a\x4a\x8e\x6e";
// FTPd待機に失敗:ポートが既に利用されている可能性があります。
constexpr std::string_view kFtpListenFailed =
    "FTPd\x91\xd2\x8b\x40\x82\xc9\x8e\xb8\x94\x73\x3a\x83\x7c\x81\x5b\x83\x67\x82\xaa\x8a\xf9"
    "\x82\xc9\x97\x98\x97\x70\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x89\xc2\x94\x5c\x90\xab"
    "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42";

// HTTPSd待機開始
constexpr std::string_view kHttpsListening =
    "\x48\x54\x54\x50\x53\x64\x91\xd2\x8b\x40\x8a\x4a\x8e\x6e";
// HTTPSd待機に失敗:ポートが既に利用されている可能性があります。
constexpr std::string_view kHttpsListenFailed =
    "\x48\x54\x54\x50\x53\x64\x91\xd2\x8b\x40\x82\xc9\x8e\xb8\x94\x73\x3a\x83\x7c\x81\x5b"
    "\x83\x67\x82\xaa\x8a\xf9\x82\xc9\x97\x98\x97\x70\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9"
    "\x89\xc2\x94\x5c\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42";
// の証明書か鍵を使えません: (after the server's name; the file and why follow)
constexpr std::string_view kCannotUsePair =
    "\x82\xcc\x8f\xd8\x96\xbe\x8f\x91\x82\xa9\x8c\xae\x82\xf0\x8e\x67\x82\xa6\x82\xdc"
    "\x82\xb9\x82\xf1\x3a";
// の証明書と鍵を読み込みました (after the server's name)
constexpr std::string_view kPairLoaded =
    "\x82\xcc\x8f\xd8\x96\xbe\x8f\x91\x82\xc6\x8c\xae\x82\xf0\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xdc\x82\xb5\x82\xbd";
// (前の証明書と鍵を使い続けます)
constexpr std::string_view kPairKept =
    "\x28\x91\x4f\x82\xcc\x8f\xd8\x96\xbe\x8f\x91\x82\xc6\x8c\xae\x82\xf0\x8e\x67\x82"
    "\xa2\x91\xb1\x82\xaf\x82\xdc\x82\xb7\x29";

// One poll of the stop wait.
constexpr int32_t kStopPollMillis = 1;

// Owns the HTTP server and releases it through WaitAndFree when the service
// body ends, whatever the way out. Hosted servers owned by later locals are
// released before it.
class THttpServerHold {
 public:
  THttpServerHold() : server_(std::make_unique<THearth>()) {}
  ~THttpServerHold() { THearth::WaitAndFree(std::move(server_)); }
  THttpServerHold(const THttpServerHold&) = delete;
  THttpServerHold& operator=(const THttpServerHold&) = delete;

  THearth* operator->() const { return server_.get(); }
  THearth* get() const { return server_.get(); }

 private:
  std::unique_ptr<THearth> server_;
};

// The line for a file that is there but can't be read: its disk path in
// Shift_JIS, control bytes escaped, as the log writes every disk path.
std::string CannotReadMessage(const std::string& path) {
  std::string message(kCannotReadSettings);
  message += EscapeLogValue(Utf8ToSjis(path).text);
  return message;
}

// The line for a certificate pair that can't be used: the server's name,
// the file at fault and why.
std::string CannotUsePairMessage(std::string_view server, const TTlsLoad& load) {
  std::string message(server);
  message += kCannotUsePair;
  message += EscapeLogValue(Utf8ToSjis(load.File).text);
  message += ": ";
  message += EscapeLogValue(load.Reason);
  return message;
}

// SIGHUP: the HTTP server's pair read again; a bad one leaves the one in
// force, and the line says why.
void ReloadHttpPair(THearth& http) {
  if (http.TlsLocalPort() == 0) return;
  const TTlsLoad load = http.LoadTlsPair();
  if (load.Context) {
    ServiceLog(std::string("HTTPS") + std::string(kPairLoaded));
  } else {
    ServiceLog(CannotUsePairMessage("HTTPS", load) + " " + std::string(kPairKept));
  }
}

// Owns the FTP server and releases it when the service body ends; declared
// after the HTTP server's hold, so it is released first.
class TFtpServerHold {
 public:
  TFtpServerHold() : server_(std::make_unique<TForge>()) {}
  ~TFtpServerHold() { ReleaseServer(std::move(server_)); }
  TFtpServerHold(const TFtpServerHold&) = delete;
  TFtpServerHold& operator=(const TFtpServerHold&) = delete;

  TForge* operator->() const { return server_.get(); }
  TForge* get() const { return server_.get(); }

 private:
  std::unique_ptr<TForge> server_;
};

// The FTP server's start, after the HTTP listener's: its settings, then its
// listener when Use is on, with one service line either way. With FtpTls a
// pair that can't be used keeps FTP from listening (HTTP runs on), and its
// line says why.
void StartFtp(TForge& ftp) {
  ftp.LoadSettings();
  if (!ftp.Use) return;
  if (ftp.FtpTls) {
    const TTlsLoad pair = ftp.LoadTlsPair();
    if (!pair.Context) {
      ServiceLog(CannotUsePairMessage("FTPS", pair));
      return;
    }
  }
  ServiceLog(ftp.Listen() ? kFtpListening : kFtpListenFailed);
}

// SIGHUP: the FTP server's pair read again, as the HTTP server's.
void ReloadFtpPair(TForge& ftp) {
  if (!ftp.Listening() || !ftp.FtpTls) return;
  const TTlsLoad load = ftp.LoadTlsPair();
  if (load.Context) {
    ServiceLog(std::string("FTPS") + std::string(kPairLoaded));
  } else {
    ServiceLog(CannotUsePairMessage("FTPS", load) + " " + std::string(kPairKept));
  }
}

}  // namespace

void ServiceLog(std::string_view message) {
  std::string line = FormatLogTime(NowLocal());
  line += '\t';
  line += kServiceField;
  line += '\t';
  line += message;
  AppendLogLine(line);
}

TServiceResult ServiceExecute(StopSource& stop) {
  THttpServerHold http;
  TFtpServerHold ftp;
  // The servers the service runs: the loop, the stop wait and a forced stop
  // go over them in this order.
  std::vector<TOakServer*> hosted = {http.get(), ftp.get()};

  // The one place after the settings load where the start may stop: a file
  // the server needs that can't be read stops it before any listener opens.
  const THearthLoad loaded = http->LoadSettings();
  for (const std::string& path : loaded.UnreadableFiles) ServiceLog(CannotReadMessage(path));
  if (!loaded.CanStart) return {kExitFailure, false};

  // HTTPS: a pair that can't be used stops the start before any listener.
  const int32_t tls_port = http->Settings()->TlsPort;
  if (tls_port > 0) {
    const TTlsLoad pair = http->LoadTlsPair();
    if (!pair.Context) {
      ServiceLog(CannotUsePairMessage("HTTPS", pair));
      return {kExitFailure, false};
    }
  }

  if (!http->Listen()) {
    ServiceLog(kHttpListenFailed);
    return {kExitFailure, false};
  }
  ServiceLog(kHttpListening);
  if (tls_port > 0) {
    if (!http->ListenTls(tls_port)) {
      ServiceLog(kHttpsListenFailed);
      return {kExitFailure, false};
    }
    ServiceLog(kHttpsListening);
  }
  StartFtp(*ftp.get());

  // Without TLS there is nothing to read again: SIGHUP ends the process as
  // it does by default.
  const bool reloads = tls_port > 0 || (ftp->Listening() && ftp->FtpTls);
  if (!reloads) RestoreHangupSignal();

  if (http->Settings()->AutoCheckCGI) http->StartAddressCheck();  // one check per start
  RunServiceLoop(hosted, stop, [&http, &ftp] {
    ReloadHttpPair(*http.get());
    ReloadFtpPair(*ftp.get());
  });

  http->StopListening();
  TServiceResult result;
  if (WaitUntilIdle(hosted, kStopWaitPolls * kStopPollMillis)) {
    ServiceLog(kStoppedCleanly);
  } else {
    ServiceLog(kStoppedForced);
    for (TOakServer* server : hosted) server->ForceStop();
    result.ThreadsAbandoned = std::any_of(hosted.begin(), hosted.end(), [](const TOakServer* s) {
      return s->HasAbandonedThreads();
    });
  }
  return result;
}

}  // namespace hearth
