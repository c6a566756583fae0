#pragma once
// The controls of the configuration page in the order the form shows them,
// as the settings table places them: label, form field name, the key whose
// member the control shows and sets, and the kind of control.
#include <span>
#include <string_view>

namespace hearth {

enum class TConfigControl {
  kText,       // one line of text (a path key shows as the page's text)
  kNumber,     // a signed 32-bit number
  kCheckbox,   // on when sent as "true", off when left out
  kMegabytes,  // a byte count shown and sent in MB
  kTextArea,   // text of several lines
  kSelect,     // the position of the user HTML
  kBreak,      // an empty line of the form, no setting
};

struct TConfigField {
  std::string_view Label;
  std::string_view Name;
  std::string_view Key;
  TConfigControl Control;
};

std::span<const TConfigField> ConfigFields();

}  // namespace hearth
