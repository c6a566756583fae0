#pragma once
// The keys of conf/server.ini that the HTTP server owns, as one table: key,
// member of THearthSettings, kind, default and who writes it. LoadSettings,
// SaveSettings and the configuration page go through it.
#include <span>
#include <string>

#include "support/setting_table.h"
#include "tree/hearth_settings.h"

namespace hearth {

using THearthSettingKey = TSettingKey<THearthSettings>;

// In the order a save appends missing keys to the file.
std::span<const THearthSettingKey> HearthSettingKeys();

// The entry of `key`, or nullptr.
const THearthSettingKey* FindHearthSetting(std::string_view key);

// Settings that hold every default of the table, the paths below `base_dir`.
THearthSettings DefaultHearthSettings(const std::string& base_dir);

}  // namespace hearth
