#pragma once
// The pieces of the configuration page's form and the readers of what the
// form sends back. Values in fields escape "&", "<", ">" and the double quote
// only, so a value with blanks comes back as it was shown.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "http/oak_headers.h"

namespace hearth {

// "      label<BR><INPUT type="text" name="name" value="text" size="100"><BR>"
std::string FormTextField(std::string_view label, std::string_view name, std::string_view text);
// The same with the number in decimal, read as an unsigned 32-bit number.
std::string FormNumberField(std::string_view label, std::string_view name, int64_t number);
std::string FormCheckbox(std::string_view label, std::string_view name, bool on);
std::string FormTextArea(std::string_view label, std::string_view name, std::string_view text);
// One option per pair of label and value (as many as the shorter list), the
// one at `selected` marked "selected".
std::string FormSelect(std::string_view caption, std::string_view name,
                       std::span<const std::string_view> labels,
                       std::span<const std::string_view> values, int64_t selected);

// A sent text field: the field's value, percent-decoded with "+" as a blank;
// `current` unchanged when the field is absent.
std::string ReadTextField(const TOakHeaders& fields, std::string_view name,
                          const std::string& current);
// A sent number field read as a signed 32-bit number (no percent-decoding);
// `current` when it is absent or does not read as one.
int32_t ReadNumberField(const TOakHeaders& fields, std::string_view name, int32_t current);
// A sent checkbox: on when its value is "true" (ASCII case ignored).
bool ReadCheckbox(const TOakHeaders& fields, std::string_view name);

// MaxPostSize from a number of MB: the product formed as a signed 32-bit
// number (wrapping, as the setting is stored) and widened with its sign.
int64_t PostSizeFromMegabytes(int32_t megabytes);

// A folder path as the page shows it (Shift_JIS, characters it lacks as
// numeric references), and the disk path of what the form sends back.
std::string PathToPage(std::string_view disk_path);
std::string PageToPath(std::string_view page_text);

}  // namespace hearth
