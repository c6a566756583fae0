#pragma once
// The name an uploaded file is stored under: the name part of what the
// browser sends, refused when it can't name a file, and renamed where it
// would act as a start page, a shortcut, a chat board, a temporary file or
// the folder's access file. Pure string work; the free name is upload_page's.
#include <string>
#include <string_view>

namespace hearth {

// The text after the last "\", "/" or ":" of a browser's file name (which
// may be a whole client path), each tested as a whole Shift_JIS character,
// so «予定表.xls» (表 ends in 0x5C) stays whole.
std::string_view UploadNamePart(std::string_view filename);

// False for a disk name that can't name a file of its own in the folder:
// empty, "." or "..", or holding a "/" (a decoded "&#47;"), a NUL or
// another control byte (below 0x20, 0x7F).
bool IsUsableUploadName(std::string_view name);

// A stored name taken apart: base, then a free number goes between, then the
// extension (from the last ".", empty without one).
struct TUploadName {
  std::string Base;
  std::string Extension;
  // Base + `number` (decimal; none when negative) + Extension.
  std::string WithNumber(int number) const;
};

// The renaming table applied to a disk name: "index.html" / "index.htm" get
// "0" after the base; ".lnk", ".hearthchat", ".hearthbbs", ".hearthtmp" and
// then the access file's name (any case each) get "_" after the extension.
TUploadName RenameUpload(std::string_view name);

}  // namespace hearth
