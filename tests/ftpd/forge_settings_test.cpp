/*
 * Checks how a TForge gets its settings: it is built with defaults, then LoadSettings overlays
 * them from two tab-separated files below the base folder, conf/serverf.ini for the server's own
 * keys and conf/server.ini for shared ones. The fixture gives a test a fresh base folder, so a
 * test writes the files it needs, builds the server and loads, in that order. Passive port ranges
 * are also parsed on their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ftpd/forge_server.h"
#include "http/base64.h"
#include "net/socket_timing.h"
#include "platform/base_dir.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

class ForgeSettings : public ::testing::Test {
 protected:
  // The base folder must be set before a TForge is built, since the default RootDir is derived
  // from it.
  void SetUp() override {
    SetBaseDir(base_.Dir());
    base_.MakeFolder("conf");
  }
  // SocketRetryWait is a global that LoadSettings changes, so without this reset the 3 loaded by
  // one test would reach later ones.
  void TearDown() override { SocketRetryWait = kDefaultSocketRetryWait; }

  ScratchFolder base_;
};

TEST_F(ForgeSettings, DefaultsAndTheEmptyFileOfTheFirstStart) {
  TForge server;
  EXPECT_EQ(server.Port.load(), 21);
  EXPECT_FALSE(server.Use);
  EXPECT_EQ(server.RootDir, base_.Dir() + "sample/");
  server.LoadSettings();
  EXPECT_FALSE(server.Use);
  EXPECT_FALSE(server.UsePassive);
  EXPECT_TRUE(server.ReverseLookup);
  EXPECT_EQ(server.AdminUsername, "admin");
  EXPECT_FALSE(server.AdminPassword.Matches(""));
  EXPECT_TRUE(std::filesystem::exists(base_.Path("conf/serverf.ini")));
  EXPECT_EQ(ScratchFolder::Read(base_.Path("conf/serverf.ini")), "");
  // Safe limits and bounds without a word in the file.
  EXPECT_EQ(server.MaxConnections.load(), 256);
  EXPECT_EQ(server.MaxConnectionsPerUser.load(), 32);
  EXPECT_EQ(server.LoginTimeout.load(), 60);
  EXPECT_EQ(server.IdleTimeout.load(), 600);
}

TEST_F(ForgeSettings, LimitsAndTimeoutsFromItsOwnFile) {
  base_.Write("conf/serverf.ini",
              "MaxConnections\t10\r\nMaxConnectionsPerUser\t0\r\nLoginTimeout\t5\r\n"
              "IdleTimeout\tx\r\n");
  TForge server;
  server.LoadSettings();
  EXPECT_EQ(server.MaxConnections.load(), 10);
  EXPECT_EQ(server.MaxConnectionsPerUser.load(), 0);  // no limit
  EXPECT_EQ(server.LoginTimeout.load(), 5);
  EXPECT_EQ(server.IdleTimeout.load(), 600);  // not a number: the default
  EXPECT_FALSE(server.FtpExtensions);
  EXPECT_EQ(server.PassivePortLow, 0);
  EXPECT_EQ(server.PassiveAddress, 0u);
}

TEST_F(ForgeSettings, ExtensionsAndThePassiveSettings) {
  base_.Write("conf/serverf.ini",
              "FtpExtensions\t1\r\nPassivePorts\t50000-50100\r\nPassiveAddress\t"
              "203.0.113.7\r\n");
  TForge server;
  server.LoadSettings();
  EXPECT_TRUE(server.FtpExtensions);
  EXPECT_EQ(server.PassivePortLow, 50000);
  EXPECT_EQ(server.PassivePortHigh, 50100);
  // The first octet goes in the top byte: 203 is 0xCB and 113 is 0x71.
  EXPECT_EQ(server.PassiveAddress, 0xCB007107u);
}

TEST(ParsePortRange, TakesOnlyAWholeRange) {
  ASSERT_TRUE(ParsePortRange("1-65535"));
  // Low and high may be equal, whereas the reversed 10-5 below is refused.
  EXPECT_EQ(ParsePortRange("5-5")->High, 5);
  for (const char* bad : {"", "5", "0-10", "10-5", "1-65536", "a-b", "5-", "-5", "1-2-3"}) {
    EXPECT_FALSE(ParsePortRange(bad)) << bad;
  }
}

TEST_F(ForgeSettings, ReadsItsOwnFileAndTheSharedKeys) {
  // RootDir written by hand in Shift_JIS (共有) is read as the disk path.
  const std::string own = "Use\t2\r\nPort\t2121\r\nRootDir\t/srv/\x8b\xa4\x97\x4c\r\nnote\r\n";
  // The low byte of 2 is not zero, so Use comes out true; the line without a tab is passed over.
  base_.Write("conf/serverf.ini", own);
  // The administrator's name and password stand in Base64 in the shared file and are decoded on
  // loading.
  base_.Write("conf/server.ini", "UsePassive\t1\r\nAdminUsername\t" + Base64Encode("boss") +
                                     "\r\nAdminPassword\t" + Base64Encode("s3cret") +
                                     "\r\nSocketRetryWait\t3\r\nReverseLookup\t0\r\n");
  TForge server;
  server.LoadSettings();
  EXPECT_TRUE(server.Use);
  EXPECT_EQ(server.Port.load(), 2121);
  EXPECT_EQ(server.RootDir, "/srv/共有");
  EXPECT_TRUE(server.UsePassive);
  EXPECT_EQ(server.AdminUsername, "boss");
  EXPECT_TRUE(server.AdminPassword.Matches("s3cret"));
  EXPECT_EQ(SocketRetryWait.load(), 3);
  EXPECT_FALSE(server.ReverseLookup);
  // The file is read, never written.
  EXPECT_EQ(ScratchFolder::Read(base_.Path("conf/serverf.ini")), own);
}

TEST_F(ForgeSettings, TlsKeysOfBothFiles) {
  TForge defaults;
  defaults.LoadSettings();
  EXPECT_FALSE(defaults.FtpTls);
  EXPECT_FALSE(defaults.FtpRequireTls);
  EXPECT_TRUE(defaults.FtpTlsRequireReuse);

  // The first load left an empty serverf.ini behind; this replaces it before the second server
  // reads it.
  base_.Write("conf/serverf.ini", "FtpTls\t1\r\nFtpRequireTls\t1\r\nFtpTlsRequireReuse\t0\r\n");
  base_.Write("conf/server.ini", "TlsCertFile\tconf/cert.pem\r\nTlsKeyFile\t/etc/key.pem\r\n");
  TForge server;
  server.LoadSettings();
  EXPECT_TRUE(server.FtpTls);
  EXPECT_TRUE(server.FtpRequireTls);
  EXPECT_FALSE(server.FtpTlsRequireReuse);
  EXPECT_EQ(server.TlsCertFile, "conf/cert.pem");
  EXPECT_EQ(server.TlsKeyFile, "/etc/key.pem");
  // Neither file exists: no pair comes into force, and the load says which.
  const TTlsLoad load = server.LoadTlsPair();
  EXPECT_FALSE(load.Context);
  // The relative certificate path is resolved against the base folder, and it is reported ahead of
  // the key, which does not exist either.
  EXPECT_EQ(load.File, base_.Dir() + "conf/cert.pem");
  EXPECT_FALSE(server.TlsContext());
}

TEST_F(ForgeSettings, UseReadsTheLowEightBits) {
  // 256 is 0x100, whose low byte is 0, so Use stays off although the number is not zero.
  base_.Write("conf/serverf.ini", "Use\t256\r\nPort\tx\r\n");
  TForge server;
  server.LoadSettings();
  EXPECT_FALSE(server.Use);
  EXPECT_EQ(server.Port.load(), 21);
}

}  // namespace
}  // namespace hearth
