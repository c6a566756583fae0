/*
 * Puts request fields to EvaluateConditions for one file of fixed tag and write time, and checks
 * the status and whether the tag is repeated. Each row of the table becomes a test of its own,
 * named after its description.
 */
#include "httpd/download_conditions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace hearth {
namespace {

// The file: written 2024-01-01 12:00:00 UTC.
constexpr const char* kTag = "20240101120000";
const DateTime kWriteTime = UnixToDateTime(1704110400);

// The three dates lie one second apart, the smallest step an HTTP date can express, so the cases
// catch a comparison that is off at the boundary.
constexpr const char* kEqual = "Mon, 01 Jan 2024 12:00:00 GMT";
constexpr const char* kEarlier = "Mon, 01 Jan 2024 11:59:59 GMT";
constexpr const char* kLater = "Mon, 01 Jan 2024 12:00:01 GMT";

struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> fields;
  // 0 means that no condition stopped the request and the file is sent; otherwise 304 or 412.
  int status;
  bool repeat_tag;
};

// Shown beside the case's name in test listings: the expected answer.
void PrintTo(const Case& c, std::ostream* os) {
  if (c.status == 0) {
    *os << "file sent";
  } else {
    *os << c.status << (c.repeat_tag ? " with Etag repeated" : "");
  }
}

// "If-Match another tag" -> "If_Match_another_tag".
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores, and must differ within the suite. A
  // run of other characters becomes one underscore, so two descriptions differing only in
  // punctuation would clash.
  for (const char* p = info.param.what; *p != '\0'; ++p) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // have.
    const bool word = std::isalnum(static_cast<unsigned char>(*p)) != 0;
    if (word) {
      name += *p;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

class ConditionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConditionsTest, Decides) {
  const Case& c = GetParam();
  TOakHeaders request;
  for (const auto& [name, value] : c.fields) request.Add(name, value);
  TConditionalAnswer answer = EvaluateConditions(request, kTag, kWriteTime);
  EXPECT_EQ(answer.Status, c.status) << c.what;
  EXPECT_EQ(answer.RepeatTag, c.repeat_tag) << c.what;
}

// If-Match is decided first, then If-None-Match. Tags are compared as plain text, so the quoted
// form never equals the tag: it fails If-Match with 412 and lets If-None-Match send the file. A
// date that cannot be read counts as no condition. If-None-Match switches off If-Modified-Since
// even when its tag differs, but If-Unmodified-Since still applies.
const Case kCases[] = {
    {"no condition", {}, 0, false},
    {"empty fields count as absent",
     {{"If-Match", ""}, {"If-None-Match", ""}, {"If-Modified-Since", ""}}, 0, false},

    {"If-Match the tag", {{"If-Match", kTag}}, 0, false},
    {"If-Match any", {{"If-Match", "*"}}, 0, false},
    {"If-Match another tag", {{"If-Match", "20240101115959"}}, 412, true},
    {"If-Match the tag quoted", {{"If-Match", "\"20240101120000\""}}, 412, true},
    {"If-Match decides before If-None-Match", {{"If-Match", "x"}, {"If-None-Match", kTag}}, 412, true},

    {"If-None-Match the tag", {{"If-None-Match", kTag}}, 304, true},
    {"If-None-Match any", {{"If-None-Match", "*"}}, 304, true},
    {"If-None-Match the tag quoted", {{"If-None-Match", "\"20240101120000\""}}, 0, false},
    {"If-None-Match another tag", {{"If-None-Match", "20240101115959"}}, 0, false},
    {"field names ignore case", {{"if-none-match", kTag}}, 304, true},
    {"If-Match passes, If-None-Match matches", {{"If-Match", kTag}, {"If-None-Match", kTag}}, 304, true},

    {"If-Modified-Since equal", {{"If-Modified-Since", kEqual}}, 304, false},
    {"If-Modified-Since later", {{"If-Modified-Since", kLater}}, 304, false},
    {"If-Modified-Since earlier", {{"If-Modified-Since", kEarlier}}, 0, false},
    {"If-Modified-Since RFC 850 form", {{"If-Modified-Since", "Monday, 01-Jan-24 12:00:00 GMT"}}, 304, false},
    {"If-Modified-Since asctime form", {{"If-Modified-Since", "Mon Jan  1 12:00:00 2024"}}, 304, false},
    {"If-Modified-Since no date", {{"If-Modified-Since", "yesterday"}}, 0, false},
    {"If-Modified-Since ignored beside another If-None-Match",
     {{"If-None-Match", "other"}, {"If-Modified-Since", kLater}}, 0, false},

    {"If-Unmodified-Since equal", {{"If-Unmodified-Since", kEqual}}, 0, false},
    {"If-Unmodified-Since later", {{"If-Unmodified-Since", kLater}}, 0, false},
    {"If-Unmodified-Since earlier", {{"If-Unmodified-Since", kEarlier}}, 412, false},
    {"If-Unmodified-Since no date", {{"If-Unmodified-Since", "0"}}, 0, false},
    {"If-Unmodified-Since counts beside another If-None-Match",
     {{"If-None-Match", "other"}, {"If-Unmodified-Since", kEarlier}}, 412, false},
};

INSTANTIATE_TEST_SUITE_P(Download, ConditionsTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace hearth
