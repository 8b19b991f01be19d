#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Argv.h"

namespace {

using V = std::vector<std::string>;

V Split(const char* text, char quote = '"', char sep = ',', BOOL trim = FALSE) {
  strargv l;
  l.split(text, quote, sep, trim);
  V v;
  for (int i = 0; i < l.argc(); ++i) v.emplace_back(l.argv(i));
  return v;
}

TEST(Csv, SplitCases) {
  struct Case {
    const char* text;
    V fields;
  } cases[] = {
      {"a,\"b,c\",\"d\"\"e\"", {"a", "b,c", "d\"e"}},
      {"a,b,", {"a", "b", ""}},
      {"", {""}},
      {",", {"", ""}},
      {"\"ab\"x,c", {"ab", "x", "c"}},  // text after a closing quote starts the next field
      {"\"open", {"open"}},
      {"\"line1\nline2\"", {"line1\r\nline2"}},  // a stored line feed becomes CR LF
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.fields) << c.text;
  EXPECT_EQ(Split("  x  ,\t y\t", '"', ',', TRUE), (V{"x", "y"}));
  EXPECT_EQ(Split("a;'b;c';d", '\'', ';'), (V{"a", "b;c", "d"}));
}

TEST(Csv, ParseFieldTrimsAndStopsAtTheSeparator) {
  const char* text = "  x  ,y";
  const char* cursor = text;
  char out[16];
  parseCSVField(out, sizeof out, cursor, '"', ',', TRUE);
  EXPECT_STREQ(out, "x");
  EXPECT_EQ(*cursor, ',');

  // Output bounds: at most size-1 bytes, the rest consumed; a CR LF pair that does not fit is dropped.
  cursor = "abcdefgh,z";
  parseCSVField(out, 4, cursor, '"', ',', FALSE);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(*cursor, ',');
  cursor = "ab\ncd";
  parseCSVField(out, 4, cursor, '"', ',', FALSE);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(*cursor, '\0');
  cursor = "xyz";
  parseCSVField(out, 0, cursor, '"', ',', FALSE);
  EXPECT_STREQ(cursor, "xyz");
}

TEST(Csv, AppendQuotesOnlyWhenNeeded) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"cr\r\nlf", "\"cr\nlf\""},
      {"lf\nonly", "lf\nonly"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendCSVField(out, c.text, '"', ',');
    EXPECT_EQ(out, c.written) << c.text;
  }
  std::string out = "keep";
  appendCSVField(out, nullptr, '"', ',');
  EXPECT_EQ(out, "keep");
  out.clear();
  appendCSVField(out, "x", '"', ',', TRUE);
  EXPECT_EQ(out, "\"x\"");
}

TEST(Csv, JoinAndSplitRoundTripEveryCharacterClass) {
  // Separator, quote, CR LF and lone LF inside fields. A CR survives as part of CR LF: the
  // writer drops it and the reader restores it before the LF.
  V fields = {"plain", "with,comma", "with \"quotes\"", "crlf\r\ninside", "lf\ninside", "", "\"", ",,", "end"};
  strargv l;
  for (const auto& f : fields) l.add(f);
  std::string line = l.join();
  V back = Split(line.c_str());
  V expected = fields;
  expected[4] = "lf\r\ninside";  // a stored line feed reads back as CR LF
  EXPECT_EQ(back, expected);

  // A second round trip is exact.
  strargv again;
  for (const auto& f : back) again.add(f);
  EXPECT_EQ(Split(again.join().c_str()), back);

  strargv tail;
  tail.add("skip");
  tail.add("a");
  tail.add("b;c");
  EXPECT_EQ(tail.join(1, '\'', ';'), "a;'b;c'");
}

}  // namespace
