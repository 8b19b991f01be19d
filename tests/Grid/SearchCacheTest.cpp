// The search cache's one scan over its packed texts: each entry that holds the text once,
// whatever its neighbours, the first and the last entry and empty ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Halvio/Controls/GridEngine.h"

namespace {

std::vector<int> Hits(const SearchCache& cache, const std::string& needle) {
  std::vector<int> out;
  cache.Find(needle, [&](int i) { out.push_back(cache.record(i)); });
  return out;
}

TEST(SearchCacheTest, EachEntryHoldingTheTextIsFoundOnceInOrder) {
  SearchCache cache;
  const std::vector<std::string> texts = {"abab", "", "xab", "ab", "b", "aab", "", "zz", "ab"};
  for (std::size_t i = 0; i < texts.size(); ++i) cache.add(texts[i], 100 + static_cast<int>(i));
  ASSERT_EQ(cache.argc(), static_cast<int>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(cache.text(static_cast<int>(i)), texts[i]);
  // Every candidate against a plain search of each text.
  for (const std::string needle : {"ab", "a", "b", "zz", "z", "bx", "abab", "q", "ba"}) {
    std::vector<int> expected;
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i].find(needle) != std::string::npos) expected.push_back(100 + static_cast<int>(i));
    EXPECT_EQ(Hits(cache, needle), expected) << needle;
  }
  // A match never joins the end of one text to the start of the next.
  EXPECT_TRUE(Hits(cache, "bx").empty());
  // No needle: every entry with a text.
  EXPECT_EQ(Hits(cache, ""), (std::vector<int>{100, 102, 103, 104, 105, 107, 108}));
  cache.clear();
  EXPECT_EQ(cache.argc(), 0);
  EXPECT_TRUE(Hits(cache, "ab").empty());
}

}  // namespace
