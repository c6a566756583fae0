/*
 * Counts how often each settings key occurs among the configuration form's fields and holds that
 * against the settings table: once for a key the page writes, not at all for the others.
 */
#include "httpd/config_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tree/settings_table.h"

namespace hearth {
namespace {

TEST(ConfigFieldsTest, ThePageShowsExactlyTheKeysTheTableSaysItWrites) {
  std::map<std::string_view, int> shown;
  for (const TConfigField& field : ConfigFields()) {
    if (field.Control == TConfigControl::kBreak) continue;
    ++shown[field.Key];
    const THearthSettingKey* key = FindHearthSetting(field.Key);
    ASSERT_NE(key, nullptr) << field.Key;
    EXPECT_EQ(key->Writer, TSettingWriter::kConfigPage) << field.Key;
  }
  for (const THearthSettingKey& key : HearthSettingKeys()) {
    // operator[] yields 0 for a key the form lacks.
    EXPECT_EQ(shown[key.Key], key.Writer == TSettingWriter::kConfigPage ? 1 : 0) << key.Key;
  }
}

}  // namespace
}  // namespace hearth
