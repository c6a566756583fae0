#pragma once
// The value of a download's "Content-Disposition" field. Today's clients
// don't read Shift_JIS in `filename`, so a name with a byte above 0x7F also
// gets `filename*` with its UTF-8 form (RFC 6266, RFC 5987). That comes
// first: a Shift_JIS `filename` may hold 0x5C, which a parser that reads
// RFC quoted strings takes as an escape (一覧表" ends in 0x5C before the
// quote), and such a parser then has the right name already.
#include <string>
#include <string_view>

namespace hearth {

// «inline; filename="<wire name>"», control bytes and double quotes left
// out; when the wire name holds a byte above 0x7F and a UTF-8 form is known,
// «inline; filename*=UTF-8''<that form percent-encoded>; filename="<wire
// name>"». The UTF-8 form is `disk_name` when given and valid UTF-8, else
// the wire name's Shift_JIS reading when that is lossless.
std::string FormatContentDisposition(std::string_view wire_name, std::string_view disk_name = {});

// Percent-encoding for an RFC 5987 ext-value: every byte but the attr-char
// set (letters, digits and ! # $ & + - . ^ _ ` | ~) as "%" and two
// upper-case hex digits.
std::string EncodeExtValue(std::string_view bytes);

}  // namespace hearth
