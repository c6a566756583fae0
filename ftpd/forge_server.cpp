#include "ftpd/forge_server.h"

#include "ftpd/forge_settings_table.h"
#include "ftpd/forge_thread.h"
#include "platform/base_dir.h"
#include "tree/hearth_settings.h"

namespace hearth {

TForge::TForge() : ExeDir(BaseDir()) {
  const TForgeSettings own = DefaultForgeSettings(ExeDir);
  Use = own.Use;
  Port = own.Port;
  RootDir = own.RootDir;
  IgnoresAccessFiles = own.IgnoresAccessFiles;
  const THearthSettings shared;
  AdminUsername = shared.AdminUsername;
  MakerSite = shared.MakerSite;
  OnConnection = [this](TOakConThreadExecute& context) { HandleConnection(context); };
  IgnoreRanges = &ignore_ranges_;
}

TForge::~TForge() = default;

void TForge::HandleConnection(TOakConThreadExecute& context) {
  TForgeThread control(*this, context);
  control.Run();
}

}  // namespace hearth
