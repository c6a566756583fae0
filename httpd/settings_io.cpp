// LoadSettings and SaveSettings of the HTTP server: conf/server.ini,
// conf/igipa.ini and spfiles/mime.txt, each under GlobalLock.
#include <memory>
#include <string>
#include <string_view>

#include "http/base64.h"
#include "httpd/hearth_server.h"
#include "net/global_lock.h"
#include "net/socket_timing.h"
#include "platform/file_stream.h"
#include "platform/text_codec.h"
#include "support/savefile.h"

namespace hearth {

namespace {

// The files of the settings load, relative to the base folder.
constexpr const char* kSettingsFile = "conf/server.ini";
constexpr const char* kRangesFile = "conf/igipa.ini";
constexpr const char* kMimeFile = "spfiles/mime.txt";

constexpr int32_t kDefaultPort = 80;
constexpr int32_t kDefaultMaxConnections = 0;  // no limit
constexpr std::string_view kDefaultServerIPAddress = "localhost";

// A path key: the file's value as the file system takes it (hand-written
// Shift_JIS is read as such), or `def` when the key is absent.
std::string ReadPath(const TOakenSavefile& file, std::string_view key, const std::string& def) {
  if (file.IndexOfKey(key) < 0) return def;
  return SettingToPath(file.ReadString(key, ""));
}

}  // namespace

THearthLoad THearth::LoadSettings() {
  GlobalLockHold hold;
  THearthLoad result;
  // Without its refused ranges the server would serve every address the
  // administrator refused, without its types it would mislabel every file:
  // the start stops instead.
  const std::string ranges_path = ExeDir + kRangesFile;
  if (!ignore_ranges_.LoadFromFile(ranges_path)) {
    result.UnreadableFiles.push_back(ranges_path);
    result.CanStart = false;
  }
  const std::string mime_path = ExeDir + kMimeFile;
  if (mime_types_.LoadFromFile(mime_path) == MimeLoadResult::kReadError) {
    result.UnreadableFiles.push_back(mime_path);
    result.CanStart = false;
  }

  TOakenSavefile file(ExeDir + kSettingsFile);
  const SavefileLoad loaded = file.LoadFile();
  if (loaded == SavefileLoad::kUnreadable) result.UnreadableFiles.push_back(file.FileName());
  if (!result.CanStart) return result;

  auto s = std::make_shared<THearthSettings>(*Settings());
  s->RootDir = WithTrailingSlash(ReadPath(file, "RootDir", ExeDir + "sample/"));
  s->TempDir = WithTrailingSlash(ReadPath(file, "TempDir", ExeDir + "temp/"));
  s->Port = file.ReadInteger("Port", kDefaultPort);
  s->MaxConnections = file.ReadInteger("MaxConnections", kDefaultMaxConnections);
  s->MaxConnectionsPerUser = file.ReadInteger("MaxConnectionsPerUser", kDefaultMaxConnections);
  s->MaxFilelist = file.ReadInteger("MaxFilelist", s->MaxFilelist);
  s->InsertHtml = file.ReadString("InsertHtml", s->InsertHtml);
  s->InsertHtmlPos = static_cast<uint32_t>(
      file.ReadInteger("InsertHtmlPos", static_cast<int32_t>(s->InsertHtmlPos)));
  s->AuthRealm = file.ReadString("AuthRealm", s->AuthRealm);
  s->UseFuncFind = file.ReadBool("UseFuncFind", s->UseFuncFind);
  s->UseFuncFilelist = file.ReadBool("UseFuncFilelist", s->UseFuncFilelist);
  s->UseChat = file.ReadBool("UseChat", s->UseChat);
  s->UseBBS = file.ReadBool("UseBBS", s->UseBBS);
  // A number keeps only its low 8 bits (300 gives 44).
  s->ChatMaxLine = static_cast<int8_t>(file.ReadInteger("ChatMaxLine", s->ChatMaxLine));
  s->MaxPostSize = file.ReadInteger("MaxPostSize", static_cast<int32_t>(s->MaxPostSize));
  s->SocketRetryWait = file.ReadInteger("SocketRetryWait", SocketRetryWait.load());
  s->UseRemoteConfig = file.ReadBool("UseRemoteConfig", s->UseRemoteConfig);
  s->AdminUsername = Base64Decode(file.ReadString("AdminUsername", Base64Encode(s->AdminUsername)));
  if (file.IndexOfKey("AdminPassword") >= 0)
    s->AdminPassword = TAdminPassword::FromStored(file.ReadString("AdminPassword", ""));
  s->AutoCheckCGI = file.ReadBool("AutoCheckCGI", s->AutoCheckCGI);
  s->UseFixedAddress = file.ReadBool("UseFixedAddress", s->UseFixedAddress);
  s->FixedAddress = file.ReadString("FixedAddress", s->FixedAddress);
  s->ServerIPAddress = file.ReadString("ServerIPAddress", kDefaultServerIPAddress);
  s->MakerSite = file.ReadString("MakerSite", s->MakerSite);

  // A first start leaves an empty settings file; one that exists but can't be
  // read is left alone.
  if (loaded == SavefileLoad::kMissing) file.Save();
  MakeFolder(s->TempDir);  // one level; an existing folder is left as it is
  ReplaceSettings(std::move(s));
  return result;
}

bool THearth::SaveSettings() {
  GlobalLockHold hold;
  const THearthSettingsPtr s = Settings();
  // Loaded first so that keys written elsewhere (the FTP server's UsePassive,
  // hand-written ones) keep their lines; ours are replaced in place, and the
  // ones the file lacks are appended in this order.
  TOakenSavefile file(ExeDir + kSettingsFile);
  if (file.LoadFile() == SavefileLoad::kUnreadable) return false;
  file.WriteString("RootDir", s->RootDir);
  file.WriteString("TempDir", s->TempDir);
  file.WriteInteger("Port", s->Port);
  file.WriteInteger("MaxConnections", s->MaxConnections);
  file.WriteInteger("MaxConnectionsPerUser", s->MaxConnectionsPerUser);
  file.WriteString("ServerIPAddress", s->ServerIPAddress);
  file.WriteInteger("MaxFilelist", s->MaxFilelist);
  file.WriteString("InsertHtml", s->InsertHtml);
  file.WriteInteger("InsertHtmlPos", static_cast<int32_t>(s->InsertHtmlPos));
  file.WriteString("AuthRealm", s->AuthRealm);
  file.WriteBool("UseFuncFind", s->UseFuncFind);
  file.WriteBool("UseFuncFilelist", s->UseFuncFilelist);
  file.WriteBool("UseChat", s->UseChat);
  file.WriteBool("UseBBS", s->UseBBS);
  file.WriteInteger("ChatMaxLine", s->ChatMaxLine);
  file.WriteInteger("MaxPostSize", static_cast<int32_t>(s->MaxPostSize));
  file.WriteInteger("SocketRetryWait", s->SocketRetryWait);
  file.WriteBool("UseRemoteConfig", s->UseRemoteConfig);
  file.WriteString("AdminUsername", Base64Encode(s->AdminUsername));
  // Only the salted hash goes into the file; without one the key is not
  // written at all.
  const std::string stored_password = s->AdminPassword.StoredForm();
  if (!stored_password.empty()) file.WriteString("AdminPassword", stored_password);
  file.WriteBool("AutoCheckCGI", s->AutoCheckCGI);
  file.WriteBool("UseFixedAddress", s->UseFixedAddress);
  file.WriteString("FixedAddress", s->FixedAddress);
  return file.Save();
}

}  // namespace hearth
