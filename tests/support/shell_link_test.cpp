/*
 * Builds shell link files in memory and checks which target path the reader gets from them. A
 * LinkLayout describes a link, BuildLink turns it into bytes and reports where the link info lies,
 * and TargetOfExactCopy parses those bytes from a buffer with no slack. TargetCases feeds three
 * tests: one compares targets, one cuts the links at every length, one mutates them at random.
 * Damaged links are mostly good ones patched at offsets from info_at, so the patches depend on the
 * field order that BuildLink writes. The last test goes through files on disk instead.
 */
#include "support/shell_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

// Writes link files in the documented shell-link layout: header, optional
// ID list, link info (volume id, local base path, common path suffix, and
// their Unicode forms), optional string data, terminal extra-data block.
struct LinkLayout {
  bool id_list = false;
  bool link_info = true;
  uint32_t extra_flags = 0;
  uint32_t attributes = 0x20;  // 0x10 for a folder
  uint32_t info_flags = 1;     // 1 local path, 2 network share
  std::string ansi_base;
  std::string ansi_suffix;
  // Set alone, this just lengthens the link info header; the Unicode offsets stay 0 until the
  // strings below are filled in.
  bool unicode = false;
  std::u16string unicode_base;
  std::u16string unicode_suffix;
  bool relative_path = false;
};

// Both offsets count from the start of bytes. Without link info they are equal.
struct BuiltLink {
  std::string bytes;
  size_t info_at = 0;   // where the link info starts
  size_t info_end = 0;  // first byte after the link info
};

// Appends the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped.
void U16(std::string& b, uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8 & 0xFF);
}
void U32(std::string& b, uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}
// Overwrites four bytes in place and does not grow the string, so at + 4 must not exceed b.size().
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
void Utf16z(std::string& b, const std::u16string& s) {
  for (char16_t c : s) U16(b, c);
  U16(b, 0);
}

// Unsigned, because 0xC0 in braces would be a narrowing error where char is signed.
constexpr unsigned char kClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// The fixed header comes to 0x4C bytes, so the next block, ID list or link info, starts there. For
// a default layout with the ansi_base C:\x, info_at is 76, the base path lies at 28 + 17 = 45
// within the link info, the suffix at 50, and the link info is 51 bytes long, which puts info_end
// at 127.
BuiltLink BuildLink(const LinkLayout& s) {
  BuiltLink out;
  std::string& b = out.bytes;
  uint32_t flags = (s.id_list ? 0x1 : 0) | (s.link_info ? 0x2 : 0) | (s.relative_path ? 0x8 : 0) |
                   0x80 | s.extra_flags;
  U32(b, 0x4C);
  b.append(reinterpret_cast<const char*>(kClsid), sizeof kClsid);
  U32(b, flags);
  U32(b, s.attributes);
  b.append(24, '\0');  // creation, access, write times
  U32(b, 1234);        // file size
  U32(b, 0);           // icon index
  U32(b, 1);           // show command
  U16(b, 0);           // hot key
  b.append(10, '\0');  // reserved
  if (s.id_list) {
    std::string items;
    // The length is given because the item holds a NUL byte, where a plain literal would end.
    const std::string item("\x1f\x50\xe0\x4f\xd0\x20\xea\x3a\x69\x10\xa2\xd8\x08\x00\x2b\x30\x30\x9d", 18);
    // An item's size counts its own two bytes, 20 here. The size of the whole list does not: it is
    // 20 plus 2 for the closing zero, 22.
    U16(items, static_cast<uint32_t>(item.size() + 2));
    items += item;
    U16(items, 0);
    U16(b, static_cast<uint32_t>(items.size()));
    b += items;
  }
  out.info_at = b.size();
  if (s.link_info) {
    std::string info;
    const uint32_t header = s.unicode ? 0x24 : 0x1C;
    // Reserved now and filled in last, when the offsets of the parts are known. Offsets count from
    // the start of the link info, hence header + body.size() below.
    info.resize(header);
    std::string body;
    uint32_t volume_at = 0, base_at = 0, network_at = 0, suffix_at = 0, ubase_at = 0,
             usuffix_at = 0;
    if (s.info_flags & 1) {
      volume_at = header;
      U32(body, 0x11);        // volume id size
      U32(body, 3);           // fixed drive
      U32(body, 0x12345678);  // serial number
      U32(body, 0x10);        // label offset
      body += '\0';
      base_at = header + static_cast<uint32_t>(body.size());
      body += s.ansi_base;
      body += '\0';
    }
    if (s.info_flags & 2) {
      network_at = header + static_cast<uint32_t>(body.size());
      const std::string net_name = "\\\\server\\share";
      U32(body, static_cast<uint32_t>(0x14 + net_name.size() + 1));
      U32(body, 0);     // flags
      U32(body, 0x14);  // net name offset
      U32(body, 0);     // device name offset
      U32(body, 0);     // provider type
      body += net_name;
      body += '\0';
    }
    // Written even when empty, so the suffix offset points at a NUL-terminated string in every
    // layout.
    suffix_at = header + static_cast<uint32_t>(body.size());
    body += s.ansi_suffix;
    body += '\0';
    if (s.unicode) {
      // An empty Unicode string is left out and its offset stays 0, which marks it as absent.
      if (!s.unicode_base.empty()) {
        ubase_at = header + static_cast<uint32_t>(body.size());
        Utf16z(body, s.unicode_base);
      }
      if (!s.unicode_suffix.empty()) {
        usuffix_at = header + static_cast<uint32_t>(body.size());
        Utf16z(body, s.unicode_suffix);
      }
    }
    info += body;
    Put32(info, 0, static_cast<uint32_t>(info.size()));
    Put32(info, 4, header);
    Put32(info, 8, s.info_flags);
    Put32(info, 12, volume_at);
    Put32(info, 16, base_at);
    Put32(info, 20, network_at);
    Put32(info, 24, suffix_at);
    if (s.unicode) {
      Put32(info, 28, ubase_at);
      Put32(info, 32, usuffix_at);
    }
    b += info;
  }
  out.info_end = b.size();
  if (s.relative_path) {
    std::u16string rel = u".\\doc.txt";
    // The count is in UTF-16 units, 9 here for 18 bytes, and no terminator follows.
    U16(b, static_cast<uint32_t>(rel.size()));
    for (char16_t c : rel) U16(b, c);
  }
  U32(b, 0);  // terminal extra-data block
  return out;
}

// Parses a copy in a buffer of exactly its size, so that any read past the
// end is caught by AddressSanitizer.
std::string TargetOfExactCopy(std::string_view bytes) {
  // An empty input gets a one-byte buffer but is still viewed with length 0.
  std::unique_ptr<char[]> copy(new char[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return ShellLinkTarget(std::string_view(copy.get(), bytes.size()));
}

struct TargetCase {
  const char* what;
  LinkLayout layout;
  std::string target;
};

// Layouts with a usable local path, each with its target in UTF-8 and with forward slashes. Keep
// them valid: the truncation test expects the full target as soon as the link info is complete.
std::vector<TargetCase> TargetCases() {
  std::vector<TargetCase> cases;
  {
    LinkLayout s;
    s.ansi_base = "C:\\Users\\me\\doc.txt";
    cases.push_back({"local ANSI path", s, "C:/Users/me/doc.txt"});
  }
  {
    LinkLayout s;
    s.id_list = true;
    s.relative_path = true;
    s.ansi_base = "C:\\Users\\me\\doc.txt";
    cases.push_back({"ANSI path after an ID list, string data after", s, "C:/Users/me/doc.txt"});
  }
  {
    LinkLayout s;
    // D:\表\ソ.txt in CP932: both characters end in the byte 0x5C.
    s.ansi_base = "D:\\\x95\x5C\\\x83\x5C.txt";
    // Turning backslashes into slashes before decoding would tear both characters apart, so the
    // bytes must be decoded first.
    cases.push_back({"CP932 ANSI path", s, "D:/\xe8\xa1\xa8/\xe3\x82\xbd.txt"});
  }
  {
    LinkLayout s;
    s.id_list = true;
    s.unicode = true;
    // The question marks would show up in the result if the ANSI form were taken.
    s.ansi_base = "C:\\caf?\\?.txt";
    s.unicode_base = u"C:\\caf\u00e9 \u2615\\\u6ce2\u301c\u7dda.txt";
    cases.push_back({"Unicode path preferred", s, "C:/caf\u00e9 \u2615/\u6ce2\u301c\u7dda.txt"});
  }
  {
    LinkLayout s;
    s.unicode = true;
    // The ANSI path is left empty, so the target can come from the Unicode form alone.
    s.unicode_base = u"E:\\\U0001F600";
    cases.push_back({"Unicode path with a surrogate pair", s, "E:/\U0001F600"});
  }
  {
    LinkLayout s;
    s.unicode = true;  // header of 0x24 bytes, but no Unicode strings
    s.ansi_base = "C:\\plain";
    cases.push_back({"long header without Unicode strings", s, "C:/plain"});
  }
  {
    LinkLayout s;
    s.attributes = 0x10;
    s.ansi_base = "C:\\Users\\me\\Documents";
    cases.push_back({"link to a folder", s, "C:/Users/me/Documents"});
  }
  {
    LinkLayout s;
    s.ansi_base = "Z:\\";
    // The base already ends in a separator, so none is added: the target must not hold a double
    // slash.
    s.ansi_suffix = "dir\\file.txt";
    cases.push_back({"base path and suffix", s, "Z:/dir/file.txt"});
  }
  {
    LinkLayout s;
    s.ansi_base = "Z:\\share";
    s.ansi_suffix = "x";
    cases.push_back({"suffix needing a separator", s, "Z:/share/x"});
  }
  {
    LinkLayout s;
    s.unicode = true;
    s.unicode_base = u"Z:\\";
    s.unicode_suffix = u"\u65e5\u672c\\a.txt";
    cases.push_back({"Unicode base path and suffix", s, "Z:/\u65e5\u672c/a.txt"});
  }
  {
    LinkLayout s;
    s.info_flags = 3;
    s.ansi_base = "Z:\\";
    s.ansi_suffix = "both";
    cases.push_back({"local path beside a network share", s, "Z:/both"});
  }
  return cases;
}

TEST(ShellLink, TargetsFromTheLinkInfo) {
  for (const auto& c : TargetCases()) {
    EXPECT_EQ(TargetOfExactCopy(BuildLink(c.layout).bytes), c.target) << c.what;
  }
}

// Links without a usable local path, then damaged ones. An empty string is the sole sign of
// failure, and the parser must give up rather than return part of a path.
TEST(ShellLink, UnusableLinksGiveNothing) {
  std::vector<std::pair<const char*, std::string>> cases;
  {
    LinkLayout s;
    s.id_list = true;
    s.link_info = false;
    cases.push_back({"no link info", BuildLink(s).bytes});
  }
  {
    LinkLayout s;
    s.ansi_base = "C:\\x";
    // The link info is still present and well formed, so the flag alone must suppress the target.
    s.extra_flags = 0x100;  // ForceNoLinkInfo
    cases.push_back({"link info to be ignored", BuildLink(s).bytes});
  }
  {
    LinkLayout s;
    s.info_flags = 2;
    cases.push_back({"network share only", BuildLink(s).bytes});
  }
  {
    LinkLayout s;
    cases.push_back({"empty local path", BuildLink(s).bytes});
  }
  {
    LinkLayout s;
    // 0x81 opens a two-byte character in CP932, and 0x20 is no valid second byte.
    s.ansi_base = "C:\\\x81\x20";
    cases.push_back({"bytes that are no CP932", BuildLink(s).bytes});
  }
  {
    LinkLayout s;
    s.unicode = true;
    s.unicode_base = u"C:\\\xD800x";
    cases.push_back({"unpaired high surrogate", BuildLink(s).bytes});
  }
  {
    LinkLayout s;
    s.unicode = true;
    s.unicode_base = u"C:\\\xDC00";
    cases.push_back({"lone low surrogate", BuildLink(s).bytes});
  }
  // The patches below start from this link, whose link info begins at 76 and is 51 bytes long.
  LinkLayout good;
  good.ansi_base = "C:\\x";
  const BuiltLink base = BuildLink(good);
  {
    std::string b = base.bytes;
    b[0] = 0x4D;
    cases.push_back({"wrong header size", b});
  }
  {
    std::string b = base.bytes;
    b[4] ^= 0x01;
    cases.push_back({"wrong class id", b});
  }
  {
    std::string b = base.bytes;
    Put32(b, base.info_at, 0xFFFFFFFF);
    cases.push_back({"link info size past the file", b});
  }
  {
    std::string b = base.bytes;
    // 8 is less than the 0x1C bytes that the header itself takes.
    Put32(b, base.info_at, 8);
    cases.push_back({"link info size below its header", b});
  }
  {
    std::string b = base.bytes;
    Put32(b, base.info_at + 4, 0xFFFFFFFF);
    cases.push_back({"link info header past its size", b});
  }
  {
    std::string b = base.bytes;
    // Added to info_at in 32 bits this would wrap round, 76 + 0xFFFFFFF0 giving 60, a place inside
    // the file. The bounds check has to hold against that.
    Put32(b, base.info_at + 16, 0xFFFFFFF0);
    cases.push_back({"base path offset far out", b});
  }
  {
    std::string b = base.bytes;
    // Inside the link info, yet it would read the header's own fields as a path.
    Put32(b, base.info_at + 16, 4);
    cases.push_back({"base path offset inside the header", b});
  }
  {
    std::string b = base.bytes;
    size_t info_size = base.info_end - base.info_at;
    // The suffix's NUL is the last byte of the link info; without it the
    // suffix would only end in the zeros that follow the link info.
    b[base.info_end - 1] = 'x';
    // Points the suffix at that last byte, offset 50 of 51.
    Put32(b, base.info_at + 24, static_cast<uint32_t>(info_size - 1));
    cases.push_back({"suffix without its NUL", b});
  }
  {
    LinkLayout s;
    s.id_list = true;
    s.ansi_base = "C:\\x";
    BuiltLink l = BuildLink(s);
    // The ID list's two-byte size follows the header directly, so this makes it 0xFFFF.
    l.bytes[0x4C] = '\xFF';
    l.bytes[0x4D] = '\xFF';
    cases.push_back({"ID list size past the file", l.bytes});
  }
  {
    LinkLayout s;
    s.unicode = true;
    s.unicode_base = u"C:\\y";
    BuiltLink l = BuildLink(s);
    // One byte is left at that offset, too few for a single UTF-16 unit.
    Put32(l.bytes, l.info_at + 28, static_cast<uint32_t>(l.info_end - l.info_at - 1));
    cases.push_back({"Unicode string at the last byte", l.bytes});
  }
  cases.push_back({"empty file", ""});
  // The flags still announce link info, but the file ends where it would start.
  cases.push_back({"header only", base.bytes.substr(0, 0x4C)});
  for (const auto& [what, bytes] : cases) EXPECT_EQ(TargetOfExactCopy(bytes), "") << what;
}

// A cut before info_end must give nothing, never a shortened path. A later cut loses just string
// data or the terminal block, which the target does not depend on.
TEST(ShellLink, TruncatedAtEveryLength) {
  for (const auto& c : TargetCases()) {
    const BuiltLink link = BuildLink(c.layout);
    for (size_t n = 0; n < link.bytes.size(); ++n) {
      const std::string got = TargetOfExactCopy(std::string_view(link.bytes).substr(0, n));
      // Everything the target needs lies before the end of the link info.
      EXPECT_EQ(got, n < link.info_end ? "" : c.target) << c.what << " cut at " << n;
    }
  }
}

// The results are ignored, since a mutated link may still name some target. What is tested is that
// parsing neither crashes nor reads outside the exact buffer. The fixed seed repeats the same
// mutations on each run.
TEST(ShellLink, MutatedLinksStayInsideTheirBuffer) {
  std::mt19937 rng(20070912);
  const auto cases = TargetCases();
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = BuildLink(cases[round % cases.size()].layout).bytes;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      size_t at = rng() % bytes.size();
      // About a third of the changes write 0xFF, which in the high byte of a size or offset gives
      // a huge value.
      bytes[at] = static_cast<char>(rng() % 3 == 0 ? 0xFF : rng() & 0xFF);
    }
    // The new length is below the old one, so this cuts the link, possibly down to nothing.
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    (void)TargetOfExactCopy(bytes);
  }
}

TEST(ShellLink, ReadsLinkFiles) {
  ScratchFolder dir;
  dir.MakeFolder("target folder");
  std::string folder = dir.Path("target folder");
  LinkLayout s;
  s.attributes = 0x10;
  s.ansi_base = folder;
  // The link stores backslashes and the reader turns them back, so the target must equal folder
  // exactly.
  for (char& ch : s.ansi_base) {
    if (ch == '/') ch = '\\';
  }
  dir.Write("folder.lnk", BuildLink(s).bytes);
  std::string target = ReadShellLink(dir.Path("folder.lnk"));
  EXPECT_EQ(target, folder);
  EXPECT_TRUE(IsFolder(target));

  // A link file padded far past the size that is read still gives its target.
  LinkLayout f;
  f.ansi_base = "C:\\big.txt";
  std::string big = BuildLink(f).bytes;
  big.resize(3u << 20, '\0');
  dir.Write("big.lnk", big);
  EXPECT_EQ(ReadShellLink(dir.Path("big.lnk")), "C:/big.txt");

  // A folder with a link's name, a missing file and a file of plain text all read as no target.
  dir.MakeFolder("dir.lnk");
  EXPECT_EQ(ReadShellLink(dir.Path("dir.lnk")), "");
  EXPECT_EQ(ReadShellLink(dir.Path("missing.lnk")), "");
  dir.Write("text.lnk", "not a link");
  EXPECT_EQ(ReadShellLink(dir.Path("text.lnk")), "");
}

}  // namespace
}  // namespace hearth
