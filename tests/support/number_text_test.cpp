/*
 * Table tests for the two number formatters: grouping by thousands, and a size shown as a rounded
 * unit followed by the exact byte count.
 */
#include "support/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace hearth {
namespace {

// INT64_MIN has no positive counterpart in int64_t, so plain negation cannot produce its digits.
TEST(FormatThousands, CommaEveryThreeDigits) {
  const struct {
    int64_t n;
    std::string text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1023, "1,023"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.n), c.text) << c.n;
}

// Units step by 1024, and below 1024 the plain number is shown without a decimal. G is the largest
// unit here, so 1024 * 1024 * 1024 * 1024 bytes stay 1,024.0G.
TEST(FormatSize, UnitWithOneDecimalThenExactBytes) {
  const struct {
    int64_t size;
    std::string text;
  } cases[] = {
      {0, "0/0bytes"},
      {512, "512/512bytes"},
      {1023, "1023/1,023bytes"},
      {1024, "1.0K/1,024bytes"},
      {1536, "1.5K/1,536bytes"},
      {1048575, "1,024.0K/1,048,575bytes"},  // rounded after the unit is chosen
      {1048576, "1.0M/1,048,576bytes"},
      {10485760, "10.0M/10,485,760bytes"},
      {1610612736, "1.5G/1,610,612,736bytes"},
      // 1.25 and 1.75 lie exactly halfway: rounded away from zero.
      {1280, "1.3K/1,280bytes"},
      {1792, "1.8K/1,792bytes"},
      {1099511627776, "1,024.0G/1,099,511,627,776bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.size), c.text) << c.size;
}

}  // namespace
}  // namespace hearth
