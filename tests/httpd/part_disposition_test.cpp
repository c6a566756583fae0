/*
 * Runs ParsePartDisposition over a table of header values from multipart form uploads and compares
 * the field name, the file name, whether a file name was given and whether its quotes were closed.
 */
#include "httpd/part_disposition.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

TEST(PartDisposition, QuotedStringsKeepSemicolonsEscapesAndShiftJis) {
  struct Case {
    std::string value;
    std::string name;
    std::string filename;
    bool has_filename;
    bool closed;
  };
  // 一覧表 and ソフト表.txt in Shift_JIS: 表 and ソ end in 0x5C.
  const std::string list = "\x88\xea\x97\x97\x95\x5c";
  // In both strings 0x5C comes right before a quote or a dot. Read byte by byte, the end of list
  // followed by the closing quote would look like an escaped quote, and the string would run on.
  const std::string soft = "\x83\x5c\x83t\x83g\x95\x5c.txt";
  // The closed flag is false just for a quoted file name that runs to the end of the value. In
  // "C:\dir\" the last backslash escapes the quote, so the name is C:\dir" and stays open. It is
  // true when no file name is given.
  const Case cases[] = {
      {"form-data; name=\"filedata\"; filename=\"a.txt\"", "filedata", "a.txt", true, true},
      {"form-data; name=filedata; filename=a.txt", "filedata", "a.txt", true, true},
      {"form-data; name=\"filedata\"", "filedata", "", false, true},
      {"form-data; name=\"filedata\"; filename=\"a;b.txt\"", "filedata", "a;b.txt", true, true},
      {"form-data; name=\"filedata\"; filename=\"q\\\"x\\\\y.txt\"", "filedata", "q\"x\\y.txt",
       true, true},
      // A "\" before anything else stays: a client path as old browsers send it.
      {"form-data; name=\"filedata\"; filename=\"D:\\Users\\x\\a.doc\"", "filedata",
       "D:\\Users\\x\\a.doc", true, true},
      {"form-data; name=\"filedata\"; filename=\"" + list + "\"", "filedata", list, true, true},
      {"form-data; name=\"filedata\"; filename=\"" + soft + "\"; x=1", "filedata", soft, true,
       true},
      {"form-data; name=\"filedata\"; filename=\"nul", "filedata", "nul", true, false},
      {"form-data; name=\"filedata\"; filename=\"C:\\dir\\\"", "filedata", "C:\\dir\"", true,
       false},
      // The first of each counts, whatever its letter case.
      {"form-data; NAME=\"filedata\"; FILENAME=\"\"; filename=\"x", "filedata", "", true, true},
      {"form-data; filename=\"x; name=filedata\"; name=\"other\"", "other",
       "x; name=filedata", true, true},
  };
  for (const Case& c : cases) {
    const TPartDisposition d = ParsePartDisposition(c.value);
    EXPECT_EQ(d.Name, c.name) << c.value;
    EXPECT_EQ(d.Filename, c.filename) << c.value;
    EXPECT_EQ(d.HasFilename, c.has_filename) << c.value;
    EXPECT_EQ(d.FilenameClosed, c.closed) << c.value;
  }
}

}  // namespace
}  // namespace hearth
