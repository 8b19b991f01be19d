/*
 * Checks regions, device contexts, bitmaps and resource parsing without opening a window. The
 * drawing tests select a small bitmap into a memory context, draw, call End and only then read
 * single pixels back. Text is checked through measured sizes, and the parsers run on short
 * literals. The last test points the loaders at the built resource folder, which every later load
 * then uses.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/ui/Gdi.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Messages.h"

namespace {

QImage Solid(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

COLORREF Px(const CBitmap& b, int x, int y) { return FromQColor(b.image().pixelColor(x, y)); }

}  // namespace

TEST(Regions, CombineHitTestAndBox) {
  CRgn a, b, c;
  a.CreateRectRgn(0, 0, 10, 10);
  b.CreateEllipticRgn(5, 5, 25, 25);
  // The square and the circle overlap without forming one rectangle, hence a complex region. Point
  // (1,1) lies only in the square and (15,15) only in the circle.
  EXPECT_EQ(c.CombineRgn(&a, &b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(c.PtInRegion(1, 1));
  EXPECT_TRUE(c.PtInRegion(15, 15));
  // The circle has centre (15,15) and radius 10; this point is 9 across and 10 up, about 13.5
  // away, though still within the bounding box.
  EXPECT_FALSE(c.PtInRegion(24, 5));  // outside the ellipse's curve
  CRect box;
  c.GetRgnBox(&box);
  EXPECT_EQ(box, CRect(0, 0, 25, 25));
  EXPECT_EQ(c.CombineRgn(&a, &a, RGN_DIFF), NULLREGION);
  // RGN_COPY reads only the first source, so the second may be null.
  c.CombineRgn(&a, nullptr, RGN_COPY);
  c.OffsetRgn(100, 0);
  EXPECT_TRUE(c.PtInRegion(105, 5));
  EXPECT_FALSE(c.PtInRegion(5, 5));
  CRgn round;
  round.CreateRoundRectRgn(0, 0, 40, 20, 10, 10);
  EXPECT_FALSE(round.PtInRegion(0, 0));
  EXPECT_TRUE(round.PtInRegion(20, 10));
}

TEST(DeviceContext, BlitsStretchWithoutAveragingAndKeepTransparency) {
  CBitmap src;
  src.Attach(Solid(2, 1, Qt::red));
  src.image().setPixelColor(1, 0, Qt::blue);
  CBitmap dst;
  dst.CreateBitmap(8, 4);
  CDC dc, mem;
  dc.CreateCompatibleDC(nullptr);
  mem.CreateCompatibleDC(&dc);
  dc.SelectObject(&dst);
  mem.SelectObject(&src);
  // Each source pixel becomes four columns wide, so red fills x 0 to 3 and blue 4 to 7; an
  // averaging mode would blur that edge.
  dc.SetStretchBltMode(COLORONCOLOR);
  ASSERT_TRUE(dc.StretchBlt(0, 0, 8, 4, &mem, 0, 0, 2, 1, SRCCOPY));
  dc.End();
  EXPECT_EQ(Px(dst, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(Px(dst, 3, 3), RGB(255, 0, 0));
  EXPECT_EQ(Px(dst, 4, 0), RGB(0, 0, 255));  // no blended column between the two
  EXPECT_EQ(Px(dst, 7, 3), RGB(0, 0, 255));

  // The target is selected again after End; the source stays selected in its own context.
  dc.SelectObject(&dst);
  dc.FillSolidRect(CRect(0, 0, 8, 4), RGB(0, 255, 0));
  ASSERT_TRUE(dc.TransparentBlt(0, 0, 2, 1, &mem, 0, 0, 2, 1, RGB(255, 0, 0)));
  dc.End();
  EXPECT_EQ(Px(dst, 0, 0), RGB(0, 255, 0));  // red was the transparent colour
  EXPECT_EQ(Px(dst, 1, 0), RGB(0, 0, 255));
}

TEST(DeviceContext, ClippingSaveRestoreAndShapes) {
  CBitmap dst;
  dst.CreateBitmap(20, 20);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&dst);
  // Saved before clipping so that RestoreDC lifts the clip; otherwise the line at y 19 and the
  // region at x 15 would fall outside it.
  const int saved = dc.SaveDC();
  dc.IntersectClipRect(5, 5, 10, 10);
  dc.FillSolidRect(CRect(0, 0, 20, 20), RGB(255, 255, 255));
  dc.RestoreDC(saved);
  CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
  dc.SelectObject(&pen);
  dc.MoveTo(0, 19);
  dc.LineTo(20, 19);
  CRgn rgn;
  rgn.CreateRectRgn(15, 0, 20, 5);
  CBrush blue(RGB(0, 0, 255));
  dc.FillRgn(&rgn, &blue);
  dc.End();
  EXPECT_EQ(Px(dst, 4, 4), RGB(0, 0, 0));
  EXPECT_EQ(Px(dst, 5, 5), RGB(255, 255, 255));
  EXPECT_EQ(Px(dst, 9, 9), RGB(255, 255, 255));
  // The clip's right and bottom edges are exclusive: 9 is painted, 10 is not.
  EXPECT_EQ(Px(dst, 10, 10), RGB(0, 0, 0));
  EXPECT_EQ(Px(dst, 0, 19), RGB(255, 0, 0));
  EXPECT_EQ(Px(dst, 17, 2), RGB(0, 0, 255));
}

TEST(DeviceContext, TextMeasuresWrapsAndElides) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CFont font;
  font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  dc.SelectObject(&font);
  CRect one(0, 0, 1000, 0);
  const int h1 = dc.DrawText("Halvio table radio", &one, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(one.Width(), 50);
  // Half the single-line width forces at least two lines. Comparing heights avoids depending on
  // the exact font metrics.
  CRect wrapped(0, 0, one.Width() / 2, 0);
  const int h2 = dc.DrawText("Halvio table radio", &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h2, 2 * h1);
  // "&x" prefixes vanish unless DT_NOPREFIX.
  CRect a(0, 0, 1000, 0), b(0, 0, 1000, 0);
  dc.DrawText("&Play", &a, DT_CALCRECT | DT_SINGLELINE);
  dc.DrawText("&Play", &b, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_LT(a.Width(), b.Width());
}

TEST(ResourceTexts, StringsMenusAcceleratorsAndCursors) {
  // The doubled backslashes leave escape sequences in the text for the parser to decode. The
  // comment and the malformed line yield no entries.
  auto strings = ParseStringTable("# comment\n3044 \"Directory Picker\"\n12 \"a\\tb \\\"q\\\"\\r\\n\"\nbad line\n");
  EXPECT_EQ(strings[3044], "Directory Picker");
  EXPECT_EQ(strings[12], "a\tb \"q\"\r\n");
  EXPECT_EQ(strings.size(), 2u);

  auto menus = ParseMenus(
      "menu 128\n popup \"&File\"\n  item 32771 \"E&xit\"\n  separator\n end\n item 0x8000 \"&Help\"\nend\n");
  ASSERT_EQ(menus[128].size(), 2u);
  EXPECT_EQ(menus[128][0].kind, MenuItemDef::Popup);
  ASSERT_EQ(menus[128][0].children.size(), 2u);
  EXPECT_EQ(menus[128][0].children[0].command, 32771u);
  EXPECT_EQ(menus[128][0].children[1].kind, MenuItemDef::Separator);
  // Item ids may be decimal or hexadecimal.
  EXPECT_EQ(menus[128][1].command, 0x8000u);

  auto acc = ParseAccelerators("accelerators 129\n \"Ctrl+O\" 32773\n \"F5\" 32774\n \"Alt+Shift+x\" 1\n \"Bogus\" 2\nend\n");
  // The unknown key name is dropped, leaving three of four entries. The table is keyed by text
  // here, unlike the menus.
  ASSERT_EQ(acc["129"].size(), 3u);
  EXPECT_TRUE(acc["129"][0].ctrl);
  EXPECT_EQ(acc["129"][0].vk, UINT('O'));
  EXPECT_EQ(acc["129"][1].vk, VK_F1 + 4);
  EXPECT_TRUE(acc["129"][2].alt && acc["129"][2].shift && !acc["129"][2].ctrl);
  EXPECT_EQ(acc["129"][2].vk, UINT('X'));

  EXPECT_EQ(ParseCursors("1134 hand\n")[1134], "hand");
}

TEST(ResourceTexts, BuiltSkinHasSixDistinctButtonStates) {
  // Tests run from build/tests; the resources are built into build/bin.
  SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
  // Each number starts a run of six consecutive bitmaps, such as 301 to 306.
  for (UINT first : {301u, 330u, 357u, 374u, 383u, 389u, 395u, 420u, 428u}) {
    QImage states[6];
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(LoadBitmapResource(first + i, states[i])) << first + i;
    // Compares all 15 pairs in one pixel format, so a differing storage format alone does not
    // count as a different look.
    for (int i = 0; i < 6; ++i)
      for (int j = i + 1; j < 6; ++j)
        EXPECT_NE(states[i].convertToFormat(QImage::Format_RGB32), states[j].convertToFormat(QImage::Format_RGB32))
            << first + i << " and " << first + j << " look the same";
  }
  QImage checks;
  ASSERT_TRUE(LoadBitmapResource(311, checks));
  EXPECT_EQ(checks.width(), 3 * checks.height());
  EXPECT_EQ(LoadStringResource(3044), "Directory Picker");
  // An absent string loads as empty text, whereas an absent bitmap reports failure.
  EXPECT_EQ(LoadStringResource(1), "");
  EXPECT_FALSE(LoadBitmapResource(1, checks));
}
