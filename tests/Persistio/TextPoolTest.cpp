// The pool of record texts gives its memory back when its last text goes, and never while a
// text is still there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Halvio/Persistio/PooledText.h"

TEST(TextPool, TheLastTextGoneGivesTheMemoryBackAndTextsStayWholeMeanwhile) {
  ASSERT_EQ(PooledText::PoolBytesInUse(), 0u);
  std::vector<PooledText> texts;
  for (int i = 0; i < 20000; ++i) texts.emplace_back(std::string(1 + i % 40, static_cast<char>('a' + i % 26)));
  PooledText kept("kept text");
  ASSERT_GT(PooledText::PoolBytes(), 0u);
  texts.clear();
  // One text is still there: nothing is given back, and it keeps its bytes.
  EXPECT_GT(PooledText::PoolBytes(), 0u);
  EXPECT_EQ(kept, "kept text");
  PooledText again(std::string(9, 'z'));
  EXPECT_EQ(again, std::string(9, 'z'));
  again = PooledText();
  kept = PooledText();
  EXPECT_EQ(PooledText::PoolBytesInUse(), 0u);
  EXPECT_EQ(PooledText::PoolBytes(), 0u);
  // The pool serves anew after giving back.
  PooledText fresh("fresh"), longer(std::string(600, 'l'));
  EXPECT_EQ(fresh, "fresh");
  EXPECT_EQ(longer.size(), 600u);
}
