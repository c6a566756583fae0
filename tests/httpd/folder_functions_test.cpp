/*
 * Checks how the function name of a folder request is looked up: letter case is ignored, and a
 * function that its switch or the caller's rights rule out gives null, which stands for the plain
 * folder page. The second test covers the config and chat-board checks, which say no until their
 * own switches are turned on.
 */
#include "httpd/folder_functions.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(FolderFunctions, FirstFunctionThatIsOnAndAllowed) {
  THearthSettings on;
  on.UseFuncFilelist = true;
  on.UseFuncFind = true;
  const THearthSettings off;
  struct Case {
    const char* func;
    const THearthSettings* settings;
    AccessRights rights;
    const char* served;  // nullptr: the folder page
  };
  // The two upload functions depend on rights rather than on the switches set here: uploadform is
  // served with off as soon as arUpload is present.
  const Case cases[] = {
      {"filelist", &on, arRead, "filelist"},
      {"FileList", &on, arRead, "filelist"},
      {"filelist", &off, arRead, nullptr},
      {"findform", &on, arRead, "findform"},
      {"FINDRESULT", &on, arRead, "findresult"},
      {"findresult", &off, arRead, nullptr},
      {"uploadform", &off, arRead | arUpload, "uploadform"},
      {"upload", &off, arRead, nullptr},
      {"upload", &on, arRead | arUpload, "upload"},
      {"config", &on, kAllRights, nullptr},
      {"", &on, kAllRights, nullptr},
  };
  for (const Case& c : cases) {
    const TFolderFunction* f = FindFolderFunction(c.func, *c.settings, c.rights);
    if (c.served == nullptr) {
      EXPECT_EQ(f, nullptr) << c.func;
    } else {
      // Stops the test here on null, because the next line reads through f.
      ASSERT_NE(f, nullptr) << c.func;
      EXPECT_EQ(f->Name, c.served) << c.func;
    }
  }
}

TEST(FolderFunctions, ConfigAndChatNeedTheirSwitches) {
  THearthSettings settings;
  EXPECT_FALSE(IsConfigRequest("config", settings));
  EXPECT_FALSE(IsChatBoard("/pub/room.hearthchat", settings));
  settings.UseRemoteConfig = true;
  settings.UseChat = true;
  EXPECT_TRUE(IsConfigRequest("CONFIG", settings));
  EXPECT_FALSE(IsConfigRequest("configx", settings));
  EXPECT_TRUE(IsChatBoard("/pub/room.HearthChat", settings));
  EXPECT_FALSE(IsChatBoard("/pub/room.hearthchat.txt", settings));
}

}  // namespace
}  // namespace hearth
