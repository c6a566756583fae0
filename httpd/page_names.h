#pragma once
// Names from the disk and from requests as they go into pages: text escaped
// for where it stands, disk names shown in Shift_JIS (characters it lacks as
// numeric references) and linked by the bytes the server resolves again.
#include <string>
#include <string_view>

#include "tree/hearth_settings.h"
#include "platform/text_codec.h"

namespace hearth {

// How the server's links and download names carry disk names: Shift_JIS
// where it holds them, or UTF-8 with Utf8Names.
inline NameWire LinkNameWire(const THearthSettings& settings) {
  return settings.Utf8Names ? NameWire::kUtf8 : NameWire::kShiftJis;
}

// Page text of a disk name: HtmlEscape in Shift_JIS, characters CP932 lacks
// as "&#N;", bytes that are not valid UTF-8 as a visible stand-in.
std::string DiskNameHtml(std::string_view disk_name);

// The text of a listing line for a disk name: DiskNameHtml, with each control
// byte (below 0x20, and 0x7F) shown as "\xHH" (upper-case hex): such bytes
// are no markup, but as they stand they garble the line.
std::string DiskNameCaption(std::string_view disk_name);
// DiskNameCaption appended to `out`: a listing's lines go straight into it.
void AppendDiskNameCaption(std::string& out, std::string_view disk_name);

// The link of a disk name: UrlEncode of its wire form (Shift_JIS when that is
// lossless, else the name's own bytes; always those bytes with kUtf8).
std::string DiskNameLink(std::string_view disk_name, NameWire wire = NameWire::kShiftJis);

// A value for a double-quoted attribute: "&", "<", ">" and the double quote
// become entities; everything else stays.
std::string AttributeEscape(std::string_view text);

// True when a link target would run script or carry its own document: its
// scheme, read as a browser reads it (C0 controls and blanks around it
// ignored, TAB, CR and LF inside it dropped, any letter case), is
// "javascript:", "data:" or "vbscript:".
bool IsScriptUrl(std::string_view url);

}  // namespace hearth
