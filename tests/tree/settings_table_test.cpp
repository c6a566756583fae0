/*
 * Checks the table that ties setting names to the fields of a settings record. ReadKeys fills a
 * record from savefile text and WriteKeys turns one back into text, both driven by the same key
 * list, so two records can be compared by what they write. Keys that are read but never written
 * escape that comparison and are checked field by field.
 */
#include "tree/settings_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/savefile.h"

namespace hearth {
namespace {

TEST(SettingsTableTest, EachKeyOnceAndFoundByItsExactName) {
  std::set<std::string_view> keys;
  for (const THearthSettingKey& k : HearthSettingKeys()) {
    EXPECT_TRUE(keys.insert(k.Key).second) << k.Key;
    // Compares addresses, so the lookup must return the table's own entry, not a copy.
    EXPECT_EQ(FindHearthSetting(k.Key), &k);
  }
  // Differs from "Port" only in letter case.
  EXPECT_EQ(FindHearthSetting("port"), nullptr);
}

TEST(SettingsTableTest, ARecordMadeInATestHoldsTheTablesDefaults) {
  const std::string base = "/base/";
  THearthSettings made;
  made.RootDir = base + "sample/";
  made.TempDir = base + "temp/";
  THearthSettings table = DefaultHearthSettings(base);
  table.AdminPassword = made.AdminPassword;  // each record draws its own
  TOakenSavefile a;
  TOakenSavefile b;
  WriteKeys(HearthSettingKeys(), made, a);
  WriteKeys(HearthSettingKeys(), table, b);
  EXPECT_EQ(a.Text(), b.Text());
  // The keys that are read but never written.
  EXPECT_EQ(made.MakerSite, table.MakerSite);
  EXPECT_EQ(made.AddressCheckHost, "hearth.invalid");
  EXPECT_EQ(table.AddressCheckHost, "hearth.invalid");
  EXPECT_EQ(made.AddressCheckPort, 80);
  EXPECT_EQ(table.AddressCheckPort, 80);
  EXPECT_TRUE(made.ReverseLookup);
  EXPECT_TRUE(table.ReverseLookup);
}

TEST(SettingsTableTest, ReadKeysTakesEachKindByItsRules) {
  TOakenSavefile file;
  file.SetText(
      "RootDir\t/srv/share\r\nPort\tx\r\nChatMaxLine\t300\r\nUseChat\t2\r\nUseBBS\t256\r\n"
      "MaxPostSize\t-1\r\nInsertHtmlPos\t-1\r\nAdminUsername\tcm9vdA==\r\n"
      "AddressCheckHost\t127.0.0.1\r\nAddressCheckPort\t8081\r\nReverseLookup\t0\r\n");
  THearthSettings s;
  ReadKeys(HearthSettingKeys(), file, "/base/", s);
  EXPECT_EQ(s.RootDir, "/srv/share/");
  EXPECT_EQ(s.TempDir, "/base/temp/");
  EXPECT_EQ(s.Port, 80);
  // Only the low byte is kept: 300 - 256 = 44. UseBBS fits the same cut, 256 becoming 0 and so
  // false, while UseChat's 2 stays nonzero and so true.
  EXPECT_EQ(s.ChatMaxLine, 44);
  EXPECT_TRUE(s.UseChat);
  EXPECT_FALSE(s.UseBBS);
  EXPECT_EQ(s.MaxPostSize, -1);
  // The field is unsigned, so -1 wraps to its largest 32-bit value, whereas MaxPostSize keeps its
  // sign.
  EXPECT_EQ(s.InsertHtmlPos, 0xFFFFFFFFu);
  // The file holds this name in Base64.
  EXPECT_EQ(s.AdminUsername, "root");
  EXPECT_EQ(s.AddressCheckHost, "127.0.0.1");
  EXPECT_EQ(s.AddressCheckPort, 8081);
  EXPECT_FALSE(s.ReverseLookup);
  TOakenSavefile out;
  WriteKeys(HearthSettingKeys(), s, out);
  EXPECT_EQ(out.IndexOfKey("AddressCheckHost"), -1);
  EXPECT_EQ(out.IndexOfKey("AddressCheckPort"), -1);
  EXPECT_EQ(out.IndexOfKey("MakerSite"), -1);
  EXPECT_EQ(out.IndexOfKey("ReverseLookup"), -1);
}

}  // namespace
}  // namespace hearth
