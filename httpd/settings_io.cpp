// LoadSettings and SaveSettings of the HTTP server: conf/server.ini,
// conf/igipa.ini and spfiles/mime.txt, each under GlobalLock.
#include <memory>
#include <string>
#include <string_view>

#include "httpd/hearth_server.h"
#include "tree/settings_table.h"
#include "net/global_lock.h"
#include "platform/file_stream.h"
#include "support/savefile.h"

namespace hearth {

namespace {

// The files of the settings load, relative to the base folder.
constexpr const char* kSettingsFile = "conf/server.ini";
constexpr const char* kRangesFile = "conf/igipa.ini";
constexpr const char* kMimeFile = "spfiles/mime.txt";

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
  ReadKeys(HearthSettingKeys(), file, ExeDir, *s);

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
  WriteKeys(HearthSettingKeys(), *s, file);
  return file.Save();
}

}  // namespace hearth
