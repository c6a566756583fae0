/*
 * Decides from request fields, tag and write time alone, with no file access, whether a download
 * is answered 304 or 412. ServeFile asks HasConditions first, to choose whether to open the file
 * early, then acts on EvaluateConditions; status 0 lets the transfer go on.
 */
#include "httpd/download_conditions.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "http/http_date.h"

namespace hearth {

namespace {

constexpr std::string_view kAnyTag = "*";
constexpr std::array<std::string_view, 4> kConditionFields = {
    "If-Match", "If-None-Match", "If-Modified-Since", "If-Unmodified-Since"};

// The field's date in whole UTC seconds; nothing when it is empty or no date.
std::optional<int64_t> FieldSeconds(const TOakHeaders& request, std::string_view name) {
  std::string value = request.GetValue(name);
  if (value.empty()) return std::nullopt;
  std::optional<DateTime> t = ParseHttpDate(value);
  if (!t) return std::nullopt;
  return DateTimeToUnix(*t);
}

}  // namespace

bool HasConditions(const TOakHeaders& request) {
  for (std::string_view name : kConditionFields) {
    if (!request.GetValue(name).empty()) return true;
  }
  return false;
}

TConditionalAnswer EvaluateConditions(const TOakHeaders& request, std::string_view tag,
                                      DateTime write_time) {
  std::string if_match = request.GetValue("If-Match");
  // A failed match ends here, while a matching tag falls through, so the later fields can still
  // decide.
  if (!if_match.empty() && if_match != tag && if_match != kAnyTag) return {412, true};

  std::string if_none_match = request.GetValue("If-None-Match");
  if (!if_none_match.empty() && (if_none_match == tag || if_none_match == kAnyTag))
    return {304, true};

  const int64_t file_seconds = DateTimeToUnix(write_time);
  // A tag that differs has shown the client's copy is stale, so an equal date must not produce
  // 304.
  if (if_none_match.empty()) {
    std::optional<int64_t> since = FieldSeconds(request, "If-Modified-Since");
    if (since && *since >= file_seconds) return {304, false};
  }
  std::optional<int64_t> unmodified = FieldSeconds(request, "If-Unmodified-Since");
  // With a file time of 1000, a field of 1000 passes and 999 gives 412.
  if (unmodified && *unmodified < file_seconds) return {412, false};
  return {};
}

}  // namespace hearth
