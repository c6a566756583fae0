#include "httpd/config_fields.h"

#include <algorithm>
#include <vector>

#include "tree/settings_table.h"

namespace hearth {
namespace {

TConfigControl ControlOf(TSettingControl control) {
  switch (control) {
    case TSettingControl::kText:
      return TConfigControl::kText;
    case TSettingControl::kNumber:
      return TConfigControl::kNumber;
    case TSettingControl::kCheckbox:
      return TConfigControl::kCheckbox;
    case TSettingControl::kMegabytes:
      return TConfigControl::kMegabytes;
    case TSettingControl::kTextArea:
      return TConfigControl::kTextArea;
    case TSettingControl::kSelect:
      return TConfigControl::kSelect;
    case TSettingControl::kNone:
      break;
  }
  return TConfigControl::kBreak;
}

// The keys of the settings table that the page shows, in their places, each
// followed by an empty line of the form where the table asks for one.
std::vector<TConfigField> FieldsOfTable() {
  std::vector<const THearthSettingKey*> shown;
  for (const THearthSettingKey& key : HearthSettingKeys()) {
    if (key.Form.Control != TSettingControl::kNone) shown.push_back(&key);
  }
  std::sort(shown.begin(), shown.end(), [](const THearthSettingKey* a, const THearthSettingKey* b) {
    return a->Form.Place < b->Form.Place;
  });
  std::vector<TConfigField> fields;
  for (const THearthSettingKey* key : shown) {
    fields.push_back({key->Form.Label, key->Form.Name, key->Key, ControlOf(key->Form.Control)});
    if (key->Form.BreakAfter) fields.push_back({"", "", "", TConfigControl::kBreak});
  }
  return fields;
}

}  // namespace

std::span<const TConfigField> ConfigFields() {
  static const std::vector<TConfigField> fields = FieldsOfTable();
  return fields;
}

}  // namespace hearth
