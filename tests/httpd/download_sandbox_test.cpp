#include "httpd/download_sandbox.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(DownloadSandbox, ActiveDocumentTypes) {
  for (const char* type : {"text/html", "TEXT/HTML; charset=Shift_JIS", "application/xhtml+xml",
                           "image/svg+xml", "text/xml", "application/xml", "application/rss+xml"}) {
    EXPECT_TRUE(IsActiveDocumentType(type)) << type;
  }
  for (const char* type : {"text/plain", "text/css", "application/octet-stream", "image/png",
                           "text/htmlx", "application/xmlx", "+xml", "text/+xml", ""}) {
    EXPECT_FALSE(IsActiveDocumentType(type)) << type;
  }
}

TEST(DownloadSandbox, OnlyWhileTheConfigurationPageIsOn) {
  THearthSettings settings;
  TOakHeaders fields;
  AddDownloadSandbox(fields, settings, "text/html");
  EXPECT_EQ(fields.Count(), 0);
  settings.UseRemoteConfig = true;
  AddDownloadSandbox(fields, settings, "text/plain");
  EXPECT_EQ(fields.Count(), 0);
  AddDownloadSandbox(fields, settings, "image/svg+xml");
  ASSERT_EQ(fields.Count(), 1);
  EXPECT_EQ(fields.NameAt(0), "Content-Security-Policy");
  EXPECT_EQ(fields.ValueAt(0), kSandboxPolicy);
}

}  // namespace
}  // namespace hearth
