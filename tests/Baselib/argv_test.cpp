/*
 * Checks the list classes for pointers, texts and text-value pairs, along with the
 * case-insensitive compare and search. Positions come in two forms: access and removal take an
 * index from 0, while the find methods return a number from 1, so that 0 can mean not found.
 * Several tests fill a list, change it and pass it through Items, which copies the texts into a
 * vector that can be compared whole. The file tests work in a TempDir, and the owner tests count
 * live objects through Counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Argv.h"
#include "FilePath.h"
#include "StrFold.h"
#include "StrUtil.h"
#include "TempDir.h"

namespace {

// argv returns "" for an item stored as null. That matters here, because a std::string must not be
// built from a null pointer.
std::vector<std::string> Items(const strargv& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.argc(); ++i) v.emplace_back(l.argv(i));
  return v;
}

using V = std::vector<std::string>;

TEST(Resizear, FirstBlockTakes62ThenDoubles) {
  resizear a;
  EXPECT_EQ(a.byteSize(), 252);
  int dummy[70];
  for (int i = 0; i < 62; ++i) a.add(&dummy[i]);
  EXPECT_EQ(a.byteSize(), 252);
  // The 63rd item no longer fits, so the block doubles from 252 to 504 bytes. The loop below shows
  // that the earlier items keep their places.
  EXPECT_EQ(a.add(&dummy[62]), 63);
  EXPECT_EQ(a.byteSize(), 504);
  for (int i = 0; i < 63; ++i) EXPECT_EQ(a.at(i), &dummy[i]);

  EXPECT_EQ(a.indexOf(&dummy[5]), 6);
  // The second argument is the index from 0 where the search begins. The pointer sits at index 5,
  // so a search from 6 misses it.
  EXPECT_EQ(a.indexOf(&dummy[5], 6), 0);
  EXPECT_EQ(a.insertAt(&dummy[69], 0), 64);
  EXPECT_EQ(a.at(0), &dummy[69]);
  EXPECT_EQ(a.at(1), &dummy[0]);
  EXPECT_EQ(a.removeValue(&dummy[69]), 1);
  EXPECT_EQ(a.removeValue(&dummy[69]), 0);
  EXPECT_EQ(a.at(0), &dummy[0]);
  // clear drops the items but keeps the block at 504 bytes for the next adds.
  a.clear();
  EXPECT_EQ(a.argc(), 0);
  EXPECT_EQ(a.byteSize(), 504);
}

TEST(Strargv, AddFindAndRemove) {
  strargv l;
  EXPECT_EQ(l.add("Alpha"), 1);
  EXPECT_EQ(l.add(""), 2);
  EXPECT_EQ(l.add(static_cast<const char*>(nullptr)), 3);
  l.add("beta gamma");
  EXPECT_STREQ(l.argv(1), "");
  EXPECT_EQ(*l.itemAddress(1), nullptr);  // empty texts are stored as null

  EXPECT_EQ(l.find("Alpha"), 1);
  EXPECT_EQ(l.find("alpha"), 0);
  EXPECT_EQ(l.findNoCase("ALPHA"), 1);
  EXPECT_EQ(l.find("Alpha", 1), 0);
  EXPECT_EQ(l.find("Alpha", l.argc()), 0);
  // A null search text finds nothing, even though two items are stored as null.
  EXPECT_EQ(l.find(nullptr), 0);
  EXPECT_EQ(l.findSubstring("gam"), 4);
  EXPECT_EQ(l.findSubstringNoCase("GAM"), 4);
  EXPECT_EQ(l.findPrefix("Alp"), 1);
  EXPECT_EQ(l.findPrefix("lph"), 0);

  l.remove(1);
  EXPECT_EQ(Items(l), (V{"Alpha", "", "beta gamma"}));
  // The copy holds its own texts, so clearing the source leaves it unchanged.
  strargv copy(l);
  l.clear();
  EXPECT_EQ(l.argc(), 0);
  EXPECT_EQ(Items(copy), (V{"Alpha", "", "beta gamma"}));
}

TEST(Strargv, NoCaseCompareFoldsUtf8Letters) {
  strargv l;
  l.add("ÄRGER");
  l.add("Ölfarbe");
  EXPECT_EQ(l.findNoCase("ärger"), 1);
  EXPECT_EQ(l.findSubstringNoCase("LFA"), 2);
  EXPECT_EQ(l.findSubstringNoCase("öL"), 2);
  EXPECT_STREQ(stristr("Hello World", "WORLD"), "World");
  EXPECT_EQ(stristr("Hello", "xyz"), nullptr);
}

TEST(Strargv, SortsWithEmptyItemsKeepingEveryItem) {
  strargv l;
  for (const char* s : {"pear", "", "Apple", "banana", "", "apple", "Cherry", "", "date"}) l.add(s);
  strargv a(l);
  a.sortNoCase();
  EXPECT_EQ(a.argc(), 9);
  // Only the number of empty items is checked, so the test does not fix where they sort to.
  int empties = 0;
  for (int i = 0; i < a.argc(); ++i) empties += a.argv(i)[0] == '\0';
  EXPECT_EQ(empties, 3);

  strargv b;
  for (const char* s : {"b", "a", "C", "c", "A"}) b.add(s);
  b.sort();
  // sort goes by byte value, which puts capitals before small letters.
  EXPECT_EQ(Items(b), (V{"A", "C", "a", "b", "c"}));
  b.sortNoCase();
  // "a" and "A" are equal here and may come in either order, so the ends are compared without
  // case.
  EXPECT_EQ(StrCmpNoCase(b.argv(0), "a"), 0);
  EXPECT_EQ(StrCmpNoCase(b.argv(4), "c"), 0);

  strargv c;
  for (const char* s : {"keep", "z", "y", "x"}) c.add(s);
  // The argument is the first index to sort; "keep" at index 0 stays in front.
  c.sort(1);
  EXPECT_EQ(Items(c), (V{"keep", "x", "y", "z"}));
}

TEST(Strargv, SetKeyValueMatchesTheWholeKey) {
  strargv l;
  l.setKeyValue("Volume", 5);
  EXPECT_EQ(Items(l), (V{"Volume=5"}));
  l.clear();
  l.add("volume=3");
  l.add("A=1");
  l.add("Flag");
  // The key is matched without case up to '=' or the end of the item. A match is replaced in place
  // with the caller's spelling, so "Flag" becomes "FLAG=on", and an unknown key is added at the
  // end.
  l.setKeyValue("Volume", 5);
  l.setKeyValue("AB", "2");  // must not overwrite A=1
  l.setKeyValue("FLAG", "on");
  l.setKeyValue("a", "9");
  EXPECT_EQ(Items(l), (V{"Volume=5", "a=9", "FLAG=on", "AB=2"}));
  std::string longValue(400, 'x');
  l.setKeyValue("Long", longValue.c_str());
  // An item is cut to 255 characters: "Long=" takes 5 and 250 of the 400 x's remain.
  EXPECT_EQ(std::string(l.argv(4)).size(), 255u);
}

TEST(Strargv, SplitLinesAndJoinLines) {
  strargv l;
  l.splitLines("a\r\nb\nc");
  EXPECT_EQ(Items(l), (V{"a", "b", "c"}));
  l.splitLines("a\rb");
  EXPECT_EQ(Items(l), (V{"a\rb"}));
  // The blank line in the middle is kept, but the final line feed does not add an empty item.
  l.splitLines("x\n\ny\n");
  EXPECT_EQ(Items(l), (V{"x", "", "y"}));
  EXPECT_EQ(l.joinLines(), "x\r\n\r\ny\r\n");
  EXPECT_EQ(l.joinLines(2), "y\r\n");
}

TEST(Strargv, LoadAndSaveFollowTheLineRules) {
  TempDir dir;
  std::string file = dir / "list.txt";
  // CR LF ends a line and a lone LF inside text belongs to it. An LF at the start of a line does
  // end it, which gives the empty third item.
  WriteAll(file, "one\r\ntwo\nstill two\r\n\nthree");
  strargv l;
  ASSERT_TRUE(l.load(file.c_str()));
  EXPECT_EQ(Items(l), (V{"one", "two\nstill two", "", "three"}));
  ASSERT_TRUE(l.save((dir / "out.txt").c_str()));
  EXPECT_EQ(ReadAll(dir / "out.txt"), "one\r\ntwo\nstill two\r\n\r\nthree\r\n");

  // One item takes at most 1023 characters when loading. The rest of a longer line becomes the
  // next item, here 2000 - 1023 = 977.
  WriteAll(file, std::string(2000, 'q') + "\r\n");
  ASSERT_TRUE(l.load(file.c_str()));
  ASSERT_EQ(l.argc(), 2);
  EXPECT_EQ(std::string(l.argv(0)).size(), 1023u);
  EXPECT_EQ(std::string(l.argv(1)).size(), 977u);

  EXPECT_FALSE(l.load((dir / "missing").c_str()));
  EXPECT_FALSE(l.load(nullptr));
  EXPECT_FALSE(l.save((dir / "no/such/dir").c_str()));
}

TEST(Dualargv, PairsStayTogether) {
  dualargv d;
  int v[4];
  d.add("c", &v[0]);
  d.add("a", &v[1]);
  d.add("", &v[2]);
  d.add("B", &v[3]);
  d.remove(2);
  ASSERT_EQ(d.argc(), 3);
  EXPECT_STREQ(d.argv(2), "B");
  EXPECT_EQ(d.value(2), &v[3]);
  // Sorting moves each value with its key: a, B, c now carry v[1], v[3], v[0].
  d.sortNoCase();
  EXPECT_STREQ(d.argv(0), "a");
  EXPECT_EQ(d.value(0), &v[1]);
  EXPECT_STREQ(d.argv(1), "B");
  EXPECT_EQ(d.value(1), &v[3]);
  EXPECT_EQ(d.value(2), &v[0]);
  EXPECT_EQ(d.findNoCase("b"), 2);
  d.swap(0, 2);
  EXPECT_STREQ(d.argv(0), "c");
  EXPECT_EQ(d.value(0), &v[0]);
  // setKey changes the text alone; the value at index 1 is still &v[3].
  d.setKey(1, "bee");
  dualargv copy(d);
  EXPECT_STREQ(copy.argv(1), "bee");
  EXPECT_EQ(copy.value(1), &v[3]);
}

// Counts live objects, so a missed or doubled delete shows in the number. Copies made by the
// implicit copy constructor would not be counted, so the tests create objects with new.
struct Counted {
  static int alive;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(OwnerLists, DeleteTheirObjects) {
  {
    ownerdualargv<Counted> d;
    d.add("x", new Counted);
    d.add("y", new Counted);
    d.add("z", new Counted);
    d.remove(1);
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_STREQ(d.argv(1), "z");
  }
  EXPECT_EQ(Counted::alive, 0);
  {
    ownerarray<Counted> a;
    for (int i = 0; i < 100; ++i) a.add(new Counted);
    a.removeAt(50);
    EXPECT_EQ(Counted::alive, 99);
    // detach hands the object to the caller. deleteAll then leaves this one alive, and the test
    // must delete it.
    Counted* kept = a.detach(0);
    a.deleteAll();
    EXPECT_EQ(Counted::alive, 1);
    delete kept;
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Strargv, AddFilesByPatternAndAttributes) {
  TempDir dir;
  WriteAll(dir / "a.mp3", "x");
  WriteAll(dir / "B.MP3", "x");
  WriteAll(dir / "c.wav", "x");
  std::filesystem::create_directory(dir / "sub.mp3");
  strargv files;
  // The pattern ignores case, the folder sub.mp3 is left out, and items are bare names without the
  // path.
  files.addFiles((dir / "*.mp3").c_str());
  files.sortNoCase();
  EXPECT_EQ(Items(files), (V{"a.mp3", "B.MP3"}));

  strargv dirs;
  dirs.addFiles((dir / "*").c_str(), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Items(dirs), (V{"sub.mp3"}));

  strargv filtered;
  filtered.addFiles((dir / "*.*").c_str(), 0, [](const char* n) { return n[0] == 'c'; });
  EXPECT_EQ(Items(filtered), (V{"c.wav"}));

  fileargv withAttr;
  withAttr.addFiles((dir / "*").c_str(), 0xFF);
  // Three files and one folder; the entries "." and ".." are not listed.
  EXPECT_EQ(withAttr.argc(), 4);
  for (int i = 0; i < withAttr.argc(); ++i)
    EXPECT_EQ((withAttr.attributes(i) & FILE_ATTRIBUTE_DIRECTORY) != 0, std::string(withAttr.argv(i)) == "sub.mp3");
}

}  // namespace

// Compares each pair in both orders, so that FoldedKey can stand in for StrCmpNoCase and stristr.
// '_' lies between 'Z' and 'a' in byte order, so its place against letters shows whether both
// sides fold in the same direction. String literals are split where a following 'b' or 'd' would
// be read as part of the hex escape.
TEST(FoldedKeys, OrderAndContainAsTheCaseInsensitiveCompare) {
  // Letters of every folded script, marks above 'Z' and below 'a', bad bytes and separators.
  const std::vector<std::string> texts = {"", "a", "A", "_b", "Zeta", "zeta_", "\xC3\x89mile", "\xC3\xA9mile", "Emile",
                                          "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xCE\xA9", "\xCF\x89", "\xD0\x96",
                                          "\xD0\xB6", "\xFE\x01x", "\xE2\x82\xAC 5", "a\x01b", "a\xFE" "b", "\xC3"};
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const std::string& a : texts)
    for (const std::string& b : texts) {
      SCOPED_TRACE(a + " | " + b);
      // The two compares may return different magnitudes, so only the signs are held against each
      // other.
      EXPECT_EQ(sign(FoldedKey(a.c_str()).compare(FoldedKey(b.c_str()))), sign(StrCmpNoCase(a.c_str(), b.c_str())));
      if (b == "\xC3") continue;  // a cut character is no search text
      const bool contains = FoldedKey(a.c_str()).find(FoldedKey(b.c_str())) != std::string::npos;
      EXPECT_EQ(contains, stristr(a.c_str(), b.c_str()) != nullptr);
    }
}
