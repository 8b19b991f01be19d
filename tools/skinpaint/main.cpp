// skinpaint: draws the skin bitmaps from their text description at build time, so that the
// repository holds no binary art.
//
//   skinpaint <description.txt> <output folder>
//
// Each bitmap becomes <output folder>/<id>.bmp. The description is line based (see
// Halvio/Resources/Skin.txt for the commands); colours are #RRGGBB. A cursor
// ("cursor <id> <w> <h> <hot x> <hot y>" … "end", Halvio/Resources/Cursors.txt) starts
// transparent and becomes <id>.png with its hot spot; lines naming a system cursor
// ("<id> <shape>") are not drawn.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/ResourceText.h"

namespace {

// The place in the description being read, handed to the helpers that can fail so that their
// errors read file:line.
struct Ctx {
  std::string file;
  int line = 0;
};

// Because it never returns, callers use a word or value right after their check without an else.
// Pictures saved before the failure stay in the output folder.
[[noreturn]] void Fail(const Ctx& c, const std::string& msg) {
  std::fprintf(stderr, "%s:%d: %s\n", c.file.c_str(), c.line, msg.c_str());
  std::exit(2);
}

// A description is outside input: its numbers are bounded so that it cannot ask for gigabytes
// of bitmap, endless bevels or ids that wrap into negative file names.
constexpr long kMaxCoordinate = 65536;
// At four bytes a pixel, the largest picture of 4096 x 4096 takes 64 MiB.
constexpr long kMaxSide = 4096;
constexpr long kMaxId = 65535;
constexpr long kMaxTextSize = 512;

// Reads word i, where w[0] is the command; messages count words from 1. Both limits are inclusive,
// and a missing word fails like one that is no number. "bitmap 5 0 20" stops with "size 0 out of
// range 1..4096".
long NumIn(const Ctx& c, const std::vector<std::string>& w, size_t i, long lo, long hi, const char* what) {
  long v = 0;
  if (i >= w.size() || !ParseResourceNumber(w[i], &v)) Fail(c, "number expected at word " + std::to_string(i + 1));
  if (v < lo || v > hi)
    Fail(c, std::string(what) + " " + w[i] + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
  return v;
}

// Negative values are allowed, so a shape may start outside the picture and be clipped by the
// painter.
int Num(const Ctx& c, const std::vector<std::string>& w, size_t i) {
  return static_cast<int>(NumIn(c, w, i, -kMaxCoordinate, kMaxCoordinate, "number"));
}
// Starts at 1 because a QImage with a zero side is null and cannot be painted on.
int Side(const Ctx& c, const std::vector<std::string>& w, size_t i) {
  return static_cast<int>(NumIn(c, w, i, 1, kMaxSide, "size"));
}
int Id(const Ctx& c, const std::vector<std::string>& w, size_t i) {
  return static_cast<int>(NumIn(c, w, i, 0, kMaxId, "id"));
}
// QFont::setPixelSize needs a size above zero, hence the lower limit of 1.
int TextSize(const Ctx& c, const std::vector<std::string>& w, size_t i) {
  return static_cast<int>(NumIn(c, w, i, 1, kMaxTextSize, "text size"));
}

// QColor would also take names such as "red" and short forms such as #RGB, so length and '#' are
// checked first. isValid then catches seven characters that are not hex, such as #GGGGGG.
QColor Col(const Ctx& c, const std::vector<std::string>& w, size_t i) {
  if (i >= w.size() || w[i].size() != 7 || w[i][0] != '#') Fail(c, "colour #RRGGBB expected at word " + std::to_string(i + 1));
  QColor col(QString::fromStdString(w[i]));
  if (!col.isValid()) Fail(c, "bad colour " + w[i]);
  return col;
}

// Light falls from the top left: a raised face has light top and left edges and dark right and
// bottom ones, a sunken one the reverse. The outermost ring uses fixed near-black and white, the
// inner rings shades of the face.
void Bevel(QPainter& p, const QRect& r, bool raised, int depth, const QColor& face) {
  const QColor hi = raised ? face.lighter(150) : face.darker(200);
  const QColor lo = raised ? face.darker(200) : face.lighter(150);
  const QColor hi2 = raised ? QColor(255, 255, 255) : QColor(40, 40, 40);
  const QColor lo2 = raised ? QColor(40, 40, 40) : QColor(255, 255, 255);
  // Ring i lies i pixels inside r: depth 2 on 20 x 10 draws rings of 20 x 10 and 18 x 8. Depth 0
  // draws nothing.
  for (int i = 0; i < depth; ++i) {
    const QColor a = i == 0 ? hi2 : hi, b = i == 0 ? lo2 : lo;
    const QRect q = r.adjusted(i, i, -i, -i);
    // The top and left lines stop one pixel short, which leaves the top right and bottom left
    // corners to the right and bottom lines. QRect::right() and bottom() are the last pixels
    // inside the rectangle, not one past it.
    p.fillRect(QRect(q.left(), q.top(), q.width() - 1, 1), a);
    p.fillRect(QRect(q.left(), q.top(), 1, q.height() - 1), a);
    p.fillRect(QRect(q.right(), q.top(), 1, q.height()), b);
    p.fillRect(QRect(q.left(), q.bottom(), q.width(), 1), b);
  }
}

// Most shapes are placed as fractions of r, so they scale with the button or rectangle. Pen, brush
// and render hints are changed freely here because save and restore hand the painter back as it
// came.
void Glyph(const Ctx& c, QPainter& p, const std::string& name, const QRect& r, const QColor& col) {
  p.save();
  // Without antialiasing the shapes stay in the plain ink colour with no blended edge pixels;
  // "dot" turns it back on for itself.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(col);
  const int x = r.left(), y = r.top(), w = r.width(), h = r.height();
  auto tri = [&](QPointF a, QPointF b, QPointF d) { p.drawPolygon(QPolygonF({a, b, d})); };
  if (name == "play") {
    tri({x + w * 0.25, y + h * 0.15}, {x + w * 0.25, y + h * 0.85}, {x + w * 0.8, y + h * 0.5});
  } else if (name == "pause") {
    p.drawRect(QRectF(x + w * 0.25, y + h * 0.2, w * 0.18, h * 0.6));
    p.drawRect(QRectF(x + w * 0.57, y + h * 0.2, w * 0.18, h * 0.6));
  } else if (name == "stop") {
    p.drawRect(QRectF(x + w * 0.25, y + h * 0.25, w * 0.5, h * 0.5));
  } else if (name == "next" || name == "prev") {
    const bool nx = name == "next";
    // The two glyphs mirror each other: a is the base of the first triangle, m its tip and the
    // base of the second, e the second tip. For "next" they run 0.15 to 0.5 to 0.75 with the bar
    // from 0.75 to 0.85; for "prev" 0.85 to 0.5 to 0.25 with the bar from 0.15 to 0.25.
    const double a = nx ? 0.15 : 0.85, m = 0.5, e = nx ? 0.75 : 0.25;
    tri({x + w * a, y + h * 0.2}, {x + w * a, y + h * 0.8}, {x + w * m, y + h * 0.5});
    tri({x + w * m, y + h * 0.2}, {x + w * m, y + h * 0.8}, {x + w * e, y + h * 0.5});
    p.drawRect(QRectF(x + w * (nx ? 0.75 : 0.15), y + h * 0.2, w * 0.1, h * 0.6));
  } else if (name == "up") {
    tri({x + w * 0.5, y + h * 0.2}, {x + w * 0.15, y + h * 0.75}, {x + w * 0.85, y + h * 0.75});
  } else if (name == "down") {
    tri({x + w * 0.15, y + h * 0.25}, {x + w * 0.85, y + h * 0.25}, {x + w * 0.5, y + h * 0.8});
  } else if (name == "left") {
    tri({x + w * 0.75, y + h * 0.15}, {x + w * 0.75, y + h * 0.85}, {x + w * 0.2, y + h * 0.5});
  } else if (name == "right") {
    tri({x + w * 0.25, y + h * 0.15}, {x + w * 0.25, y + h * 0.85}, {x + w * 0.8, y + h * 0.5});
  } else if (name == "grip") {
    // Six squares of 2 x 2 pixels, in diagonals of one, two and three, stacked from the bottom
    // right corner at a step of 4 pixels. These sizes are fixed and do not scale with r.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) p.drawRect(x + w - 4 - 4 * j, y + h - 4 - 4 * (i - j), 2, 2);
  } else if (name == "box" || name == "check" || name == "dash") {
    // The three share a white box with a one-pixel outline; "box" ends there, the others add their
    // mark.
    p.setBrush(Qt::white);
    p.setPen(QPen(col, 1));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, so one is taken off to keep it inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(QPen(col, 2));
    if (name == "check") {
      p.drawLine(QPointF(x + w * 0.22, y + h * 0.5), QPointF(x + w * 0.42, y + h * 0.72));
      p.drawLine(QPointF(x + w * 0.42, y + h * 0.72), QPointF(x + w * 0.8, y + h * 0.25));
    } else if (name == "dash") {
      p.setPen(Qt::NoPen);
      p.setBrush(col.lighter(170));
      p.drawRect(r.adjusted(3, 3, -3, -3));
    }
  } else if (name == "close") {
    p.setPen(QPen(col, 2));
    p.drawLine(QPointF(x + w * 0.25, y + h * 0.25), QPointF(x + w * 0.75, y + h * 0.75));
    p.drawLine(QPointF(x + w * 0.75, y + h * 0.25), QPointF(x + w * 0.25, y + h * 0.75));
  } else if (name == "minimize") {
    p.drawRect(QRectF(x + w * 0.25, y + h * 0.65, w * 0.5, h * 0.12));
  } else if (name == "dot") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawEllipse(QRectF(x, y, w, h));
  } else if (name == "speaker") {
    p.drawRect(QRectF(x + w * 0.15, y + h * 0.35, w * 0.2, h * 0.3));
    // The cone is a four-cornered shape drawn as two triangles that meet along the line from
    // (0.35, 0.35) to (0.6, 0.9).
    tri({x + w * 0.35, y + h * 0.35}, {x + w * 0.6, y + h * 0.1}, {x + w * 0.6, y + h * 0.9});
    p.drawPolygon(QPolygonF({QPointF(x + w * 0.35, y + h * 0.35), QPointF(x + w * 0.6, y + h * 0.9),
                             QPointF(x + w * 0.35, y + h * 0.65)}));
  } else {
    Fail(c, "unknown glyph " + name);
  }
  p.restore();
}

// The size is in pixels, so the result does not depend on a screen resolution. align carries the
// horizontal part alone; vertical centring is added here.
void Text(QPainter& p, const QRect& r, const QColor& col, int size, const std::string& text, bool bold, int align) {
  QFont f("Liberation Sans");
  f.setPixelSize(size);
  f.setBold(bold);
  f.setStyleStrategy(QFont::NoAntialias);
  p.setFont(f);
  p.setPen(col);
  p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(text));
}

// One state of a six-state button: 0 pressed, 1 checked, 2 checked with focus, 3 disabled,
// 4 normal, 5 focus (the order of the six consecutive ids).
QImage ButtonState(const Ctx& c, int state, int w, int h, const QColor& face, const std::string& glyph,
                   const std::string& label, int textSize) {
  // A new QImage holds undefined pixels; the gradient below covers the whole of it before anything
  // else is drawn.
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  const bool sunk = state == 0 || state == 1 || state == 2;
  // QColor takes percentages: lighter(118) multiplies the brightness by 1.18, darker(112) divides
  // it by 1.12. Normal keys go from light to dark downwards, checked ones from dark to light, and
  // a pressed one is dark throughout.
  QColor top = face.lighter(118), bottom = face.darker(112);
  if (state == 0) { top = face.darker(125); bottom = face.darker(110); }
  if (state == 1 || state == 2) { top = face.darker(112); bottom = face.lighter(105); }
  if (state == 3) {
    // A disabled key loses its hue: the face becomes the grey of the same luminance, 15 percent
    // brighter, with both gradient ends equal so that it looks flat.
    const int g = qGray(face.rgb());
    top = bottom = QColor(g, g, g).lighter(115);
  }
  QLinearGradient grad(0, 0, 0, h);
  grad.setColorAt(0, top);
  grad.setColorAt(1, bottom);
  p.fillRect(img.rect(), grad);
  if (state == 3) {
    p.setPen(QColor(150, 150, 150));
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
  } else {
    Bevel(p, img.rect(), !sunk, 2, face);
  }
  if (state == 1 || state == 2) {  // the lit lamp of a selected key
    // Two rows, h - 5 and h - 4, which leaves one row free above the two-pixel bevel at the bottom
    // edge.
    p.fillRect(QRect(4, h - 5, w - 8, 2), QColor(255, 176, 0));
  }
  if (state == 2 || state == 5) {  // focus ring
    QPen pen(QColor(31, 78, 140), 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Leaves three pixels free on each side, just inside the bevel. The outline adds one pixel at
    // the right and bottom, hence -4 there against 3 at the left and top.
    p.drawRect(img.rect().adjusted(3, 3, -4, -4));
  }
  const QColor ink = state == 3 ? QColor(128, 128, 128) : QColor(0, 0, 0);
  // Glyph and label move one pixel right and down on a sunk key, so they seem to go in with it.
  const int off = sunk ? 1 : 0;
  if (!glyph.empty()) {
    // The largest square that leaves four pixels at each end of the shorter side. On a 24 x 20 key
    // s is 12 and the glyph starts at (6, 4), or at (7, 5) when sunk.
    const int s = std::min(w, h) - 8;
    Glyph(c, p, glyph, QRect((w - s) / 2 + off, (h - s) / 2 + off, s, s), ink);
  }
  if (!label.empty()) Text(p, img.rect().translated(off, off), ink, textSize, label, true, Qt::AlignHCenter);
  return img;
}

// With indexed set, the picture is reduced to an 8-bit palette; threshold and avoid-dither map
// colours to close palette entries instead of mixing them in dot patterns.
void Save(const Ctx& c, const QImage& img, const QString& folder, int id, bool indexed) {
  const QImage out = indexed ? img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither) : img;
  const QString path = folder + "/" + QString::number(id) + ".bmp";
  if (!out.save(path, "BMP")) Fail(c, "cannot write " + path.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skinpaint <description.txt> <output folder>\n");
    return 2;
  }
  // Set before the application object exists, so that a build machine without a display can run
  // the tool. QGuiApplication itself is needed for drawing text.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Ctx c{argv[1], 0};
  QFile in(argv[1]);
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "skinpaint: cannot open %s\n", argv[1]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(folder);
  const QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
  // img is declared before the painter so that it is destroyed after it: the painter draws on img.
  // A non-null p also marks that a picture is open, from "bitmap" or "cursor" until "end".
  QImage img;
  std::unique_ptr<QPainter> p;
  int id = 0;
  bool indexed = false;
  bool cursor = false;
  QPoint hotSpot;
  int count = 0;
  std::vector<std::string> w;
  for (const QString& ql : lines) {
    // Counted before any check, blank lines included, so that messages give the line as an editor
    // shows it.
    ++c.line;
    if (!SplitResourceLine(ql.toStdString(), &w)) Fail(c, "unclosed quote");
    if (w.empty()) continue;
    const std::string& cmd = w[0];
    if (cmd == "buttons" || cmd == "buttons4" || cmd == "buttons2") {
      // buttons <first id> <w> <h> #face [glyph NAME] [text "label" [size N]]
      // buttons4: pressed, disabled, normal, focus; buttons2: pressed, normal.
      const int first = Id(c, w, 1), bw = Side(c, w, 2), bh = Side(c, w, 3);
      const QColor face = Col(c, w, 4);
      std::string glyph, label;
      int size = 11;
      // Options come in pairs of name and value, in any order.
      for (size_t i = 5; i + 1 < w.size(); i += 2) {
        if (w[i] == "glyph") glyph = w[i + 1];
        else if (w[i] == "text") label = w[i + 1];
        else if (w[i] == "size") size = TextSize(c, w, i + 1);
        else Fail(c, "unknown button option " + w[i]);
      }
      // The states drawn for each id in turn (0 pressed, 1 checked, 2 checked with focus,
      // 3 disabled, 4 normal, 5 focus).
      std::vector<int> states = {0, 1, 2, 3, 4, 5};
      // The position in this list gives the id, not the state number: "buttons4 200" writes
      // pressed to 200, disabled to 201, normal to 202 and focus to 203.
      if (cmd == "buttons4") states = {0, 3, 4, 5};
      if (cmd == "buttons2") states = {0, 4};
      // Checked before the first state is drawn, so a refused group writes no file. Six states
      // from 65530 end exactly at 65535; from 65531 they fail.
      if (first + static_cast<long>(states.size()) - 1 > kMaxId) Fail(c, "ids past " + std::to_string(kMaxId));
      for (size_t k = 0; k < states.size(); ++k)
        Save(c, ButtonState(c, states[k], bw, bh, face, glyph, label, size), folder, first + static_cast<int>(k), false);
      count += static_cast<int>(states.size());
      continue;
    }
    long number = 0;
    // Skipped outside a picture alone; inside one, a line that starts with a number goes on and
    // fails as an unknown command.
    if (!p && ParseResourceNumber(cmd, &number)) continue;  // a system cursor's shape
    if (cmd == "cursor") {
      if (p) Fail(c, "cursor inside a picture");
      id = Id(c, w, 1);
      img = QImage(Side(c, w, 2), Side(c, w, 3), QImage::Format_ARGB32);
      if (img.isNull()) Fail(c, "bad size");
      hotSpot = QPoint(Num(c, w, 4), Num(c, w, 5));
      // Num lets negative values through, so this check sets the real range: a 16 x 16 cursor
      // takes 0 to 15 both ways.
      if (!img.rect().contains(hotSpot)) Fail(c, "hot spot outside the cursor");
      // Clears the undefined pixels of the new image; what no command paints stays transparent in
      // the PNG.
      img.fill(Qt::transparent);
      cursor = true;
      p = std::make_unique<QPainter>(&img);
      continue;
    }
    if (cmd == "bitmap") {
      if (p) Fail(c, "bitmap inside bitmap");
      // The flag keeps its value from the picture before, and "end" uses it to choose between PNG
      // and BMP.
      cursor = false;
      id = Id(c, w, 1);
      img = QImage(Side(c, w, 2), Side(c, w, 3), QImage::Format_RGB32);
      if (img.isNull()) Fail(c, "bad size");
      img.fill(Qt::white);
      indexed = w.size() > 4 && w[4] == "indexed";
      p = std::make_unique<QPainter>(&img);
      continue;
    }
    if (!p) Fail(c, "command outside a bitmap: " + cmd);
    if (cmd == "end") {
      // The painter has to finish before the image is given its text and saved. Emptying p also
      // closes the picture, so the next "bitmap" or "cursor" is accepted.
      p.reset();
      if (cursor) {
        // The hot spot travels inside the PNG as a text entry named "hotspot", for example "3,1".
        img.setText("hotspot", QString("%1,%2").arg(hotSpot.x()).arg(hotSpot.y()));
        const QString path = folder + "/" + QString::number(id) + ".png";
        if (!img.save(path, "PNG")) Fail(c, "cannot write " + path.toStdString());
      } else {
        Save(c, img, folder, id, indexed);
      }
      ++count;
    } else if (cmd == "polygon") {
      // polygon #fill #outline x y x y … (at least three corners)
      if (w.size() < 9 || (w.size() - 3) % 2) Fail(c, "polygon #fill #outline x y x y x y …");
      // Three words come before the corners, so the check above leaves complete x y pairs: nine
      // words make three corners.
      QPolygon poly;
      for (size_t i = 3; i + 1 < w.size(); i += 2) poly << QPoint(Num(c, w, i), Num(c, w, i + 1));
      p->setPen(Col(c, w, 2));
      p->setBrush(Col(c, w, 1));
      p->drawPolygon(poly);
    } else if (cmd == "fill") {
      p->fillRect(img.rect(), Col(c, w, 1));
    } else if (cmd == "gradient") {
      QLinearGradient g(0, 0, 0, img.height());
      g.setColorAt(0, Col(c, w, 1));
      g.setColorAt(1, Col(c, w, 2));
      p->fillRect(img.rect(), g);
    } else if (cmd == "rect") {
      p->fillRect(QRect(Num(c, w, 1), Num(c, w, 2), Num(c, w, 3), Num(c, w, 4)), Col(c, w, 5));
    } else if (cmd == "frame") {
      p->setPen(Col(c, w, 5));
      p->setBrush(Qt::NoBrush);
      // One is taken off so that the given size is the outer one: a frame of 10 x 5 at 0 0 covers
      // columns 0 to 9 and rows 0 to 4.
      p->drawRect(QRect(Num(c, w, 1), Num(c, w, 2), Num(c, w, 3) - 1, Num(c, w, 4) - 1));
    } else if (cmd == "bevel") {
      if (w.size() < 8) Fail(c, "bevel x y w h raised|sunken depth #face");
      Bevel(*p, QRect(Num(c, w, 1), Num(c, w, 2), Num(c, w, 3), Num(c, w, 4)), w[5] == "raised",
            static_cast<int>(NumIn(c, w, 6, 0, kMaxSide, "depth")), Col(c, w, 7));
    } else if (cmd == "ellipse") {
      // Antialiasing is switched off again afterwards because the same painter serves the
      // following commands, which expect hard edges.
      p->setRenderHint(QPainter::Antialiasing, true);
      p->setPen(Qt::NoPen);
      p->setBrush(Col(c, w, 5));
      p->drawEllipse(QRect(Num(c, w, 1), Num(c, w, 2), Num(c, w, 3), Num(c, w, 4)));
      p->setRenderHint(QPainter::Antialiasing, false);
    } else if (cmd == "glyph") {
      // Gives the whole syntax instead of a word number, and makes sure w[1] exists before it is
      // used as the name.
      if (w.size() < 7) Fail(c, "glyph name x y w h #colour");
      Glyph(c, *p, w[1], QRect(Num(c, w, 2), Num(c, w, 3), Num(c, w, 4), Num(c, w, 5)), Col(c, w, 6));
    } else if (cmd == "text") {
      // text x y w h #colour size "label" [bold] [left|center|right]
      if (w.size() < 8) Fail(c, "text x y w h #colour size \"label\"");
      // The words after the label may come in any order; of several alignments the last one
      // counts.
      bool bold = false;
      int align = Qt::AlignLeft;
      for (size_t i = 8; i < w.size(); ++i) {
        if (w[i] == "bold") bold = true;
        else if (w[i] == "center") align = Qt::AlignHCenter;
        else if (w[i] == "right") align = Qt::AlignRight;
        else if (w[i] != "left") Fail(c, "unknown text option " + w[i]);
      }
      Text(*p, QRect(Num(c, w, 1), Num(c, w, 2), Num(c, w, 3), Num(c, w, 4)), Col(c, w, 5), TextSize(c, w, 6), w[7], bold, align);
    } else {
      Fail(c, "unknown command " + cmd);
    }
  }
  // The description ended while a picture was still open; it would otherwise be dropped without a
  // file.
  if (p) Fail(c, "missing end");
  // The count takes in each state of a button group and the cursors as well.
  std::printf("skinpaint: %d bitmaps written to %s\n", count, argv[2]);
  return 0;
}
