#include <gtest/gtest.h>

#include <string>

#include "httpd/folder_model.h"

namespace hearth {
namespace {

TEST(LinkSet, FindsEveryLinkAddedAcrossGrowthAndNoOther) {
  LinkSet links;
  EXPECT_FALSE(links.Contains(""));
  EXPECT_FALSE(links.Contains("a.txt"));
  constexpr int kLinks = 5000;  // enough to double the table several times
  for (int i = 0; i < kLinks; ++i) {
    const std::string link = "file" + std::to_string(i) + ".txt";
    ASSERT_FALSE(links.Contains(link)) << link;
    links.Add(link);
    ASSERT_TRUE(links.Contains(link)) << link;
  }
  for (int i = 0; i < kLinks; ++i) EXPECT_TRUE(links.Contains("file" + std::to_string(i) + ".txt"));
  // Near misses: a prefix, another letter case, a byte more, bytes of Shift_JIS.
  for (const char* other :
       {"file", "FILE1.txt", "file1.txt ", "file1.tx", "%95%5C.txt", "\x95\x5C.txt"}) {
    EXPECT_FALSE(links.Contains(other)) << other;
  }
  links.Add("\x95\x5C.txt");
  EXPECT_TRUE(links.Contains("\x95\x5C.txt"));
  EXPECT_FALSE(links.Contains("\x95.txt"));
}

TEST(LinkSet, ClearedItHoldsNothingAndTakesLinksAgain) {
  LinkSet links;
  for (int i = 0; i < 300; ++i) links.Add("a" + std::to_string(i));
  const size_t room = links.Bytes();
  links.Clear();
  for (int i = 0; i < 300; ++i) ASSERT_FALSE(links.Contains("a" + std::to_string(i))) << i;
  links.Add("a7");
  EXPECT_TRUE(links.Contains("a7"));
  EXPECT_FALSE(links.Contains("a8"));
  EXPECT_GE(links.Bytes(), room / 2);  // the table's room stayed
}

}  // namespace
}  // namespace hearth
