#include "ftpd/forge_server.h"

#include "ftpd/forge_thread.h"
#include "httpd/hearth_settings.h"
#include "platform/base_dir.h"

namespace hearth {

TForge::TForge() : ExeDir(BaseDir()), RootDir(ExeDir + "sample/"), MakerSite(kDefaultMakerSite) {
  Port = kDefaultFtpPort;
  MaxConnections = kDefaultFtpMaxConnections;
  MaxConnectionsPerUser = kDefaultFtpMaxConnectionsPerUser;
  LimitRefusalText = std::string(kTooManyConnectionsLine);
  OnConnection = [this](TOakConThreadExecute& context) { HandleConnection(context); };
  IgnoreRanges = &ignore_ranges_;
}

TForge::~TForge() = default;

void TForge::HandleConnection(TOakConThreadExecute& context) {
  TForgeThread control(*this, context);
  control.Run();
}

}  // namespace hearth
