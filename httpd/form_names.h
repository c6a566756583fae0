#pragma once
// Names a browser sends from a Shift_JIS form, as the disk holds names. A
// browser writes each character the form's charset lacks (é, 😀, 한) as a
// numeric character reference, "&#233;", so those are decoded, as the search
// reads its keyword in the same terms.
#include <string>
#include <string_view>

namespace hearth {

// The disk name (UTF-8, normally) of a name sent from a form: each "&#N;"
// (decimal) or "&#xH;" (hexadecimal, either case of x) reference of a code
// point from U+0001 to U+10FFFF, no surrogate, becomes that character; the
// text between the references is read as a client's name is: as UTF-8 when
// the whole name is valid UTF-8 and not plain ASCII, else through its
// Shift_JIS reading when that is lossless, else as its bytes. Anything that
// is no such reference stays as it is.
std::string FormNameToDiskName(std::string_view form_name);

}  // namespace hearth
