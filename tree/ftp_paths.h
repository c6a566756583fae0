#pragma once
// FTP paths and their confinement in the FTP root. An FTP path starts with
// "/" and has segments joined by "/"; an argument is absolute when it begins
// with "/", else relative to the current directory. No path built here can
// lead above the root: ".." is resolved on the FTP path, before the disk is
// touched.
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"
#include "tree/place.h"

namespace hearth {

// The FTP path of an argument: every "\" that stands as a whole Shift_JIS
// character counts as "/" (the 0x5C that ends 表 or ソ stays); a relative
// argument is appended to `current_dir`; empty segments and "." are dropped,
// ".." drops the segment before it (at the root it is simply dropped).
std::string AbsolutePath(std::string_view argument, std::string_view current_dir);

// "/" for "/" and for a path of one segment; otherwise the path up to its
// last "/".
std::string ParentPath(std::string_view ftp_path);

// False for an argument that can name nothing: it holds a NUL, CR, LF or TAB
// byte (such a name could cut a path short or forge listing lines).
bool IsUsableArgument(std::string_view argument);

// The segments of an FTP path as AbsolutePath gives it.
std::vector<std::string> FtpSegments(std::string_view ftp_path);

// The place an FTP path (as AbsolutePath gives it) names below `root_dir`,
// confined as every route's places are: shortcuts are files like any other,
// and a path that goes on below a file or nothing names nothing. With
// `refuse_hidden` dot-places are refused. Each segment names the entry the
// first of its readings finds (DiskNameReadings with `wire`: Shift_JIS
// first, unless names go out in UTF-8); when none exists (a name about to be
// created) it takes NewDiskName: a valid UTF-8 name as UTF-8, else its
// Shift_JIS reading.
TPlaceResult FtpPlace(const std::string& root_dir, std::string_view ftp_path, bool refuse_hidden,
                      NameWire wire = NameWire::kShiftJis);

// The disk path that FtpPlace walks an FTP path to (a folder's ends with
// "/"), whether or not the place is refused.
std::string DiskPath(const std::string& root_dir, std::string_view ftp_path,
                     NameWire wire = NameWire::kShiftJis);

}  // namespace hearth
