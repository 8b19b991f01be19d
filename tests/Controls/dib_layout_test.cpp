/*
 * Loads and draws small bitmaps, then parses, writes and reads back layout text, comparing pixels
 * and bytes with known results. The bitmap tests build their input in memory, pass it on as a file
 * or an image, and read the target bitmap back. The layout tests go from single lines to whole
 * files and then to the search order between a resource and a data file. That last part works
 * through the global resource folder and application pointer, which must be set before the lines
 * are loaded.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <filesystem>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Controls/LayoutText.h"
#include "platform/ui/Resources.h"

namespace {

// An unreadable file gives a marker text, so a failed comparison tells a missing file from an
// empty one.
std::string Slurp(const std::string& path) { return ReadWholeFile(path).value_or("<missing>"); }

// The pixel indexes run from 0 to 7, so each of the eight pixels has its own colour and a swapped
// or shifted pixel shows up. Entry 3, for example, is red 48, green 207, blue 7.
QImage Indexed16() {
  QImage img(4, 2, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (int i = 0; i < 16; ++i) table << qRgb(i * 16, 255 - i * 16, 7);
  img.setColorTable(table);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) img.setPixel(x, y, (x + y * 4) % 16);
  return img;
}

}  // namespace

TEST(Dib, PaletteFollowsTheColourTable) {
  QTemporaryDir dir;
  const std::string path16 = dir.filePath("16.bmp").toStdString();
  ASSERT_TRUE(Indexed16().save(QString::fromStdString(path16), "BMP"));
  QImage rgb(3, 3, QImage::Format_RGB32);
  rgb.fill(Qt::red);
  const std::string path24 = dir.filePath("24.bmp").toStdString();
  ASSERT_TRUE(rgb.save(QString::fromStdString(path24), "BMP"));

  CDib dib;
  EXPECT_EQ(dib.GetSize(), CSize(0, 0));
  ASSERT_TRUE(dib.LoadFile(path16));
  EXPECT_EQ(dib.m_palette.GetEntryCount(), 16);
  EXPECT_EQ(dib.m_palette.version(), 0x300);
  // Entry 3 of the colour table has red 3 * 16 = 48.
  EXPECT_EQ(dib.m_palette.entries()[3].peRed, 48);
  RGBQUAD table[256];
  EXPECT_EQ(dib.GetColorTable(table, 256), 16);
  // The result is limited by the room the caller gives: 4 of the 16 entries.
  EXPECT_EQ(dib.GetColorTable(table, 4), 4);
  EXPECT_EQ(dib.GetSize(), CSize(4, 2));

  // A second load replaces the bitmap and its palette.
  ASSERT_TRUE(dib.LoadFile(path24));
  EXPECT_EQ(dib.GetSize(), CSize(3, 3));
  EXPECT_EQ(dib.m_palette.GetEntryCount(), 256);  // halftone
  // A 24-bit bitmap has no colour table, so the count is 0 although the palette still has entries.
  EXPECT_EQ(dib.GetColorTable(table, 256), 0);

  // A failed load is reported by the result alone. The size is checked again only after
  // DeleteObject.
  EXPECT_FALSE(dib.LoadFile(dir.filePath("none.bmp").toStdString()));
  dib.DeleteObject();
  EXPECT_EQ(dib.GetSize(), CSize(0, 0));
  CBitmap target;
  target.CreateBitmap(4, 4);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  EXPECT_EQ(dib.Draw(&dc), 0);  // an empty object draws nothing
}

TEST(Dib, BlitCopiesOrStretchesWithoutAveraging) {
  CDib dib;
  ASSERT_TRUE(dib.AttachBitmap(Indexed16()));
  CBitmap target;
  target.CreateBitmap(16, 8);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  CRect same(0, 0, 4, 2);
  EXPECT_TRUE(dib.Draw(&dc, &same));
  // 8 x 4 pixels for a 4 x 2 source, exactly twice the size in both directions.
  CRect big(8, 0, 16, 4);
  EXPECT_TRUE(dib.Draw(&dc, &big));
  CRect src(0, 0, 4, 2), dst(0, 4, 4, 6);
  EXPECT_EQ(dib.Draw(&dc, &dst, &src, SRCCOPY, TRUE), 2);  // from the bits: scan lines drawn
  dc.End();
  const QImage& out = target.image();
  const QImage in = Indexed16().convertToFormat(QImage::Format_RGB32);
  // Source pixel (3, 1) is looked for at (3, 1), at (3, 5) and in the block from (14, 2) to (15,
  // 3). In the block, d % 2 steps across and d / 2 steps down.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(out.pixel(x, y), in.pixel(x, y));
      EXPECT_EQ(out.pixel(x, y + 4), in.pixel(x, y));
      // Twice the size: every source pixel becomes a 2 x 2 block of the same colour.
      for (int d = 0; d < 4; ++d) EXPECT_EQ(out.pixel(8 + 2 * x + d % 2, 2 * y + d / 2), in.pixel(x, y));
    }
}

TEST(LayoutText, ParsesLinesAsWritten) {
  struct Case {
    const char* line;
    bool ok;
    int id;
    CRect rect;
  } cases[] = {
      {"1266=14,33,206,46", true, 1266, CRect(14, 33, 206, 46)},
      {"0001=72,68,151,89", true, 1, CRect(72, 68, 151, 89)},
      {"65535=-3,0,10,-20", true, 65535, CRect(-3, 0, 10, -20)},
      {"0007= 1, 2 ,3,4", true, 7, CRect(1, 2, 3, 4)},
      {"1266 14,33,206,46", false, 0, {}},
      {"1266=14,33,206", false, 0, {}},
      {"x=1,2,3,4", false, 0, {}},
      {"", false, 0, {}},
  };
  // Leading zeros do not make the id octal, and a negative edge or a bottom above the top is
  // passed on unchanged. The outputs are compared only when the line is accepted.
  for (const auto& c : cases) {
    int id = 0;
    CRect r;
    EXPECT_EQ(ParseLayoutLine(c.line, &id, &r), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(id, c.id) << c.line;
      EXPECT_EQ(r, c.rect) << c.line;
    }
  }
  // A line longer than the 256-byte buffer is cut: its tail is lost.
  int id = 0;
  CRect r;
  // The prefix takes 5 characters and the blanks 250, so at most the first digit lies within 256
  // bytes and four numbers cannot be read.
  EXPECT_FALSE(ParseLayoutLine("0001=" + std::string(250, ' ') + "1,2,3,4", &id, &r));
}

// Entries keep the order in which their ids were first set. Ids are padded to four digits, so 1
// becomes 0001, while 65535 keeps its five.
TEST(LayoutText, WritesOneLinePerIdFollowedByTwoEmptyLines) {
  std::vector<std::string> lines;
  SetLayoutEntry(&lines, 1266, CRect(14, 33, 206, 46));
  SetLayoutEntry(&lines, 65535, CRect(1, 1, 2, 2));
  SetLayoutEntry(&lines, 1, CRect(72, 68, 151, 89));
  SetLayoutEntry(&lines, 65535, CRect(5, 6, 7, 8));  // shared id: the last rectangle wins, in place
  QTemporaryDir dir;
  const std::string path = dir.filePath("CantDelete.Dat").toStdString();
  ASSERT_TRUE(SaveLayoutFile(path, lines));
  EXPECT_EQ(Slurp(path), "1266=14,33,206,46\r\n65535=5,6,7,8\r\n0001=72,68,151,89\r\n\r\n\r\n");
  // Written twice, the text is the same.
  std::vector<std::string> again;
  ASSERT_TRUE(LoadLayoutFile(path, &again));
  // Keeps the three entries and drops the empty lines after them, since saving adds its own two.
  again.resize(3);
  for (int i = 0; i < 3; ++i) {
    int id = 0;
    CRect rc;
    ASSERT_TRUE(ParseLayoutLine(again[i], &id, &rc));
    // The id is already in the list, so the line is replaced in place and the loop's indexes stay
    // valid.
    SetLayoutEntry(&again, id, rc);
  }
  ASSERT_TRUE(SaveLayoutFile(path, again));
  EXPECT_EQ(Slurp(path), "1266=14,33,206,46\r\n65535=5,6,7,8\r\n0001=72,68,151,89\r\n\r\n\r\n");
  // Saving does not create missing folders; it fails.
  EXPECT_FALSE(SaveLayoutFile(dir.filePath("no/such/folder/x.Dat").toStdString(), lines));
}

TEST(LayoutText, ResourceFirstThenDataFile) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  std::filesystem::create_directories(folder + "/Data");
  std::filesystem::create_directories(folder + "/Resources/Html");
  SetResourceFolder(folder + "/Resources");
  CControlsApp app;
  app.m_programFolder = folder;
  // The application is a local object, so the global pointer to it is cleared at the end of the
  // test.
  SetControlsApp(&app);
  // Binary mode keeps the line ends exactly as given, which matters because both CR LF and a lone
  // LF are tried.
  auto write = [](const std::string& p, const std::string& text) {
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  write(folder + "/Data/Test.Dat", "0002=1,2,3,4\r\n\r\n\r\n");
  std::vector<std::string> lines;
  EXPECT_TRUE(LoadLayoutLines(0, "Test.Dat", &lines));  // id 0: the file alone
  EXPECT_EQ(lines.front(), "0002=1,2,3,4");
  EXPECT_TRUE(LoadLayoutLines(10006, "Test.Dat", &lines));  // no resource: the file
  EXPECT_EQ(lines.front(), "0002=1,2,3,4");
  write(folder + "/Resources/Html/10006.txt", "0001=72,68,151,89\n");  // a lone LF ends a line too
  // The resource now wins over the data file, and its lines replace what the vector held from the
  // load before.
  EXPECT_TRUE(LoadLayoutLines(10006, "Test.Dat", &lines));
  EXPECT_EQ(lines, std::vector<std::string>{"0001=72,68,151,89"});
  write(folder + "/Resources/Html/10006.txt", "\r\n");  // one empty line still counts as present
  EXPECT_TRUE(LoadLayoutLines(10006, "Test.Dat", &lines));
  EXPECT_EQ(lines, std::vector<std::string>{""});
  EXPECT_FALSE(LoadLayoutLines(0, "Missing.Dat", &lines));
  EXPECT_EQ(LayoutFilePath("X.Dat"), folder + "/Data/X.Dat");
  SetControlsApp(nullptr);
}
