// The track texts kept in the shared pool: edits, copies and texts of every length reach the
// table file exactly as plain strings would, and files saved after edits are the same bytes as
// files written with the edited texts from the start.
#include "Halvio/Persistio/CsvText.h"
#include "LibraryFixture.h"

namespace {

struct Texts {
  std::string title, key, path;
};

// Texts as users have them: empty, short, with the separator and the quote, of the pool's
// largest step and past it, and with letters beyond ASCII.
const std::vector<Texts>& Cases() {
  static const std::vector<Texts> cases = {
      {"", "", ""},
      {"A", "Ab - Cd 01 A", "/m/a.mp3"},
      {"Song, \"live\"", "Band - Live, 1999 02 Song, \"live\"", "/home/u/Music/Band/Live, 1999/Band - Live 02 Song.mp3"},
      {std::string(511, 't'), std::string(512, 'k'), std::string(513, 'p')},
      {std::string(2000, 'x'), "", "/home/u/Music/" + std::string(300, 'y') + ".mp3"},
      {"Küsimus öösel", "Ärtist - Älbum 03 Küsimus öösel", "/home/jüri/Music/Ärtist/Älbum/03.mp3"},
  };
  return cases;
}

// A text as the table file holds it between two separators, built from the text as a plain
// string with the file's own field format.
std::string Field(const std::string& text) {
  std::string out = ",";
  persistio::AppendField(out, text, '"', ',');
  return out + ",";
}

}  // namespace

TEST_F(LibraryTest, EditedTrackTextsSaveAsWrittenFromTheStart) {
  // One folder gets the first texts, saved, opened again and edited into the cases' texts in
  // every way a program edit takes (assignment, a column's text, a copy back, a clear and a
  // new key); the other gets the cases' texts from the start.
  const std::vector<Texts>& cases = Cases();
  // Tracks with texts of their own, saved and opened again.
  auto writeFirstTexts = [&] {
    lib->Load();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      CTrackRecord* t = Track("first title " + std::to_string(i), 0, static_cast<int>(i) + 1, "/first/" + std::to_string(i));
      t->fileKey = "first key " + std::to_string(i);
    }
    ASSERT_EQ(lib->Save(), 0);
    Reopen();
  };
  writeFirstTexts();
  if (HasFatalFailure()) return;
  ASSERT_EQ(lib->m_trackTable.GetCount(), static_cast<int>(cases.size()));
  CTableColumn* title = lib->m_trackTable.m_schema.ColumnAt(2);
  ASSERT_NE(title, nullptr);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CTrackRecord* t = lib->m_trackTable.Get(static_cast<int>(i));
    switch (i % 3) {
      case 0:
        t->title = cases[i].title;
        break;
      case 1:
        t->Field(2).SetText(cases[i].title);
        break;
      default: {
        CTrackRecord copy;
        copy.Copy(*t);
        copy.title = cases[i].title;
        t->title = copy.title;
        break;
      }
    }
    t->fileKey.clear();
    t->fileKey = cases[i].key;
    t->path = cases[i].path;
    t->path = t->path;  // the same text again
  }
  lib->m_trackTable.SetDirty();
  ASSERT_EQ(lib->Save(), 0);
  const std::string edited = ReadAll(TableFile("TrackTable"));

  const std::filesystem::path first = folder;
  lib.reset();
  folder = testsupport::MakeTestFolder("library-fresh");
  std::filesystem::create_directories(folder / "Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    std::filesystem::copy_file(std::filesystem::path(LIBRARY_TABLES_DIR) / f, folder / "Tables" / f);
  lib = NewLibrary();
  writeFirstTexts();
  if (HasFatalFailure()) return;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CTrackRecord* t = lib->m_trackTable.Get(static_cast<int>(i));
    t->title = cases[i].title;
    t->fileKey = cases[i].key;
    t->path = cases[i].path;
  }
  lib->m_trackTable.SetDirty();
  ASSERT_EQ(lib->Save(), 0);
  const std::string fresh = ReadAll(TableFile("TrackTable"));
  std::filesystem::remove_all(first);

  EXPECT_EQ(edited, fresh);
  // Each line holds the texts as plain strings put them in the file: the title and the key
  // after the id and the album, the path further on.
  ASSERT_GT(edited.size(), kTableHeaderSize);
  const std::string body = "\n" + edited.substr(kTableHeaderSize);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string head = "\n" + std::to_string(i + 1) + ",0" + Field(cases[i].title);
    const std::size_t line = body.find(head);
    ASSERT_NE(line, std::string::npos) << i;
    EXPECT_EQ(body.compare(line + head.size() - 1, Field(cases[i].key).size(), Field(cases[i].key)), 0) << i;
    EXPECT_NE(body.find(Field(cases[i].path), line), std::string::npos) << i;
  }
  // And they read back as they were written.
  Reopen();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CTrackRecord* t = lib->m_trackTable.Get(static_cast<int>(i));
    EXPECT_EQ(t->title, cases[i].title) << i;
    EXPECT_EQ(t->fileKey, cases[i].key) << i;
    EXPECT_EQ(t->path, cases[i].path) << i;
  }
}

TEST(PooledTextTest, TextsOfEveryLengthKeepTheirBytes) {
  // Texts come and go in every step of the pool and past it; each keeps its own bytes while
  // others of its length are given back and taken again.
  std::vector<PooledText> texts;
  std::vector<std::string> plain;
  for (int round = 0; round < 3; ++round)
    for (std::size_t n = 0; n < 600; n += 7) {
      plain.push_back(std::string(n, static_cast<char>('a' + (n + round) % 26)));
      texts.emplace_back(plain.back());
    }
  for (std::size_t i = 0; i < texts.size(); i += 2) texts[i].clear();
  for (std::size_t i = 0; i < texts.size(); i += 2) texts[i] = plain[i];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].view(), plain[i]) << i;
    EXPECT_EQ(texts[i].size(), plain[i].size()) << i;
  }
  PooledText a(std::string_view("abc")), b = a;
  b = b.view().substr(1);  // a part of its own text
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(b, "bc");
  PooledText moved = std::move(b);
  EXPECT_EQ(moved, "bc");
  EXPECT_TRUE(PooledText().empty());
  EXPECT_STREQ(PooledText().c_str(), "");
}
