/*
 * Draws the pack's motifs, sample scenes and tile backgrounds with QPainter, and loads its font.
 * Motifs place their points through at() as fractions of a rectangle, so the same numbers serve
 * any size. Shapes are layered back to front, so the order of the draw calls decides what hides
 * what. The draw functions put the painter's state back when done and leave antialiasing to the
 * caller; the scenes and tiles turn it on through prepare. Only the font path and the loaded
 * family name are kept between calls.
 */
#include "tools/effectpack/design.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

namespace effectpack::design {
namespace {

// Shared by set_font_file and font_family. A static inside a function is built on first use, so
// the start-up order of other files does not matter.
QString& font_file() {
  static QString path;
  return path;
}

// Maps fractions to a point in r: (0, 0) is the top left corner and (1, 1) the bottom right, with
// y growing downwards. Fractions outside 0..1 land outside r, as one cloud of draw_rainbow does on
// purpose with -0.02.
QPointF at(const QRectF& r, double fx, double fy) {
  return {r.left() + r.width() * fx, r.top() + r.height() * fy};
}

}  // namespace

QColor tint(const QColor& colour, double amount) {
  // The cast drops the fraction: a channel of 108 with amount 0.55 gives 108 + 147 * 0.55 =
  // 188.85, stored as 188. Amount has to stay within 0..1 to keep the result within 0..255.
  const auto mix = [amount](int c) { return static_cast<int>(c + (255 - c) * amount); };
  return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()), colour.alpha());
}

// Has to come before the first successful font_family call, because a path set later is not
// loaded.
void set_font_file(const QString& path) { font_file() = path; }

QString font_family() {
  // Once found, the name is kept and the font database is not asked again. While no path is set or
  // loading fails it stays empty, and the next call tries anew.
  static QString family;
  if (family.isEmpty() && !font_file().isEmpty()) {
    const int id = QFontDatabase::addApplicationFont(font_file());
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) family = families.front();
  }
  return family;
}

void prepare(QPainter& painter) {
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
}

QImage transparent(int width, int height) {
  // A new QImage has uninitialised pixels, so it must be filled before anything is painted on it.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QPainterPath heart(const QRectF& r) {
  QPainterPath path;
  // Starts in the notch between the lobes, runs down the left side to the tip at 0.96, then
  // mirrors both curves back up the right side.
  path.moveTo(at(r, 0.5, 0.28));
  path.cubicTo(at(r, 0.5, 0.05), at(r, 0.0, 0.02), at(r, 0.02, 0.38));
  path.cubicTo(at(r, 0.05, 0.62), at(r, 0.35, 0.78), at(r, 0.5, 0.96));
  path.cubicTo(at(r, 0.65, 0.78), at(r, 0.95, 0.62), at(r, 0.98, 0.38));
  path.cubicTo(at(r, 1.0, 0.02), at(r, 0.5, 0.05), at(r, 0.5, 0.28));
  path.closeSubpath();
  return path;
}

// Walks round the centre, switching between the outer radius and inner times that radius: 5 points
// make 10 corners, 36 degrees apart. The shorter side of r sets the size, so the star keeps its
// shape in an oblong rectangle.
QPainterPath star(const QRectF& r, int points, double inner) {
  QPainterPath path;
  const QPointF c = r.center();
  const double outer_r = std::min(r.width(), r.height()) / 2;
  for (int i = 0; i < points * 2; ++i) {
    const double radius = i % 2 == 0 ? outer_r : outer_r * inner;
    // Begins at -90 degrees, straight up, so that the star stands on its lower points.
    const double a = -M_PI / 2 + i * M_PI / points;
    const QPointF pt(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  path.closeSubpath();
  return path;
}

void fill_outlined(QPainter& p, const QPainterPath& path, const QColor& colour, double outline) {
  p.save();
  // An outline of 0 needs NoPen, because Qt draws a pen of width 0 as a hairline. The stroke is
  // centred on the path, so half its width falls outside the shape.
  p.setPen(outline > 0 ? QPen(Qt::white, outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                       : QPen(Qt::NoPen));
  p.setBrush(colour);
  p.drawPath(path);
  p.restore();
}

void draw_balloon(QPainter& p, const QRectF& r, const QColor& colour) {
  const double w = r.width();
  // The body ends at 0.72 of the height and is painted after the knot, whose tip at 0.71 it hides;
  // the knot in turn covers the start of the string.
  const QRectF body(r.left() + w * 0.15, r.top(), w * 0.7, r.height() * 0.72);
  p.save();
  // Below a width of 40 the share of 0.025 would be thinner than one unit, so the string is held
  // at 1 to stay visible on small tiles.
  p.setPen(QPen(ink, std::max(1.0, w * 0.025), Qt::SolidLine, Qt::RoundCap));
  QPainterPath string;
  string.moveTo(at(r, 0.5, 0.76));
  string.cubicTo(at(r, 0.4, 0.84), at(r, 0.6, 0.9), at(r, 0.5, 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawPath(string);
  QPainterPath knot;
  knot.moveTo(at(r, 0.5, 0.71));
  knot.lineTo(at(r, 0.44, 0.77));
  knot.lineTo(at(r, 0.56, 0.77));
  knot.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(colour.darker(115));
  p.drawPath(knot);
  QRadialGradient shade(at(body, 0.35, 0.3), body.width() * 0.8);
  shade.setColorAt(0, tint(colour, 0.35));
  shade.setColorAt(1, colour);
  p.setBrush(shade);
  p.drawEllipse(body);
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(QRectF(at(body, 0.22, 0.14), QSizeF(body.width() * 0.16, body.height() * 0.22)));
  p.restore();
}

void draw_crown(QPainter& p, const QRectF& r) {
  QPainterPath path;
  path.moveTo(at(r, 0.08, 0.85));
  path.lineTo(at(r, 0.02, 0.3));
  path.lineTo(at(r, 0.3, 0.55));
  path.lineTo(at(r, 0.5, 0.15));
  path.lineTo(at(r, 0.7, 0.55));
  path.lineTo(at(r, 0.98, 0.3));
  path.lineTo(at(r, 0.92, 0.85));
  path.closeSubpath();
  fill_outlined(p, path, sun, r.width() * 0.04);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(peach);
  p.drawRoundedRect(QRectF(at(r, 0.08, 0.76), QSizeF(r.width() * 0.84, r.height() * 0.12)),
                    r.width() * 0.03, r.width() * 0.03);
  const double d = r.width() * 0.1;
  // The balls sit on the three tips of the path above, so these coordinates must change together
  // with it.
  for (const QPointF& c : {at(r, 0.02, 0.3), at(r, 0.5, 0.15), at(r, 0.98, 0.3)}) {
    p.setBrush(coral);
    p.drawEllipse(c, d / 2, d / 2);
  }
  p.setBrush(sky);
  p.drawEllipse(at(r, 0.5, 0.6), d * 0.6, d * 0.6);
  p.restore();
}

void draw_rainbow(QPainter& p, const QRectF& r) {
  p.save();
  const QColor bands[] = {coral, peach, sun, mint, sky, lavender};
  // The half step in inset puts the middle of the pen in the middle of its band. At width 100 a
  // band is 6 wide and the insets are 3, 9, 15 and so on, so the strokes cover 0 to 6, 6 to 12,
  // and meet without gaps.
  const double band = r.width() * 0.06;
  for (int i = 0; i < 6; ++i) {
    const double inset = band * (i + 0.5);
    // The box takes both sides from the width, so the bow is a true half circle whatever the
    // height of r.
    QRectF arc = QRectF(r.left(), r.top() + r.height() * 0.2, r.width(), r.width())
                     .adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(bands[i], band, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the upper half.
    p.drawArc(arc, 0, 180 * 16);
  }
  // The clouds come last to lie over the cut ends of the bands, which in a square rectangle are at
  // 0.7 of the height.
  draw_cloud(p, QRectF(at(r, -0.02, 0.55), QSizeF(r.width() * 0.36, r.height() * 0.24)), Qt::white);
  draw_cloud(p, QRectF(at(r, 0.66, 0.55), QSizeF(r.width() * 0.36, r.height() * 0.24)), Qt::white);
  p.restore();
}

void draw_note(QPainter& p, const QRectF& r, const QColor& colour) {
  QPainterPath path;
  // Heads and stems overlap, and the default odd-even rule would leave holes there.
  path.setFillRule(Qt::WindingFill);
  const double w = r.width();
  path.addEllipse(QRectF(at(r, 0.05, 0.7), QSizeF(w * 0.32, w * 0.24)));
  path.addEllipse(QRectF(at(r, 0.6, 0.62), QSizeF(w * 0.32, w * 0.24)));
  path.addRect(QRectF(at(r, 0.3, 0.15), QSizeF(w * 0.07, r.height() * 0.68)));
  path.addRect(QRectF(at(r, 0.85, 0.07), QSizeF(w * 0.07, r.height() * 0.68)));
  QPainterPath beam;
  beam.moveTo(at(r, 0.3, 0.15));
  beam.lineTo(at(r, 0.92, 0.07));
  beam.lineTo(at(r, 0.92, 0.22));
  beam.lineTo(at(r, 0.3, 0.3));
  beam.closeSubpath();
  // Uniting the beam with the rest gives one outer contour, so no white line crosses the note.
  fill_outlined(p, path.united(beam), colour, w * 0.035);
}

// turn is in radians. The 12 rays stand 30 degrees apart, so an animation turning by a multiple of
// M_PI / 6 ends on the picture it began with.
void draw_sun(QPainter& p, const QRectF& r, double turn) {
  p.save();
  const QPointF c = r.center();
  const double radius = std::min(r.width(), r.height()) / 2;
  p.setPen(QPen(sun, radius * 0.12, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 12; ++i) {
    const double a = turn + i * M_PI / 6;
    p.drawLine(QPointF(c.x() + radius * 0.68 * std::cos(a), c.y() + radius * 0.68 * std::sin(a)),
               QPointF(c.x() + radius * 0.95 * std::cos(a), c.y() + radius * 0.95 * std::sin(a)));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(peach);
  p.drawEllipse(c, radius * 0.55, radius * 0.55);
  p.setBrush(sun);
  p.drawEllipse(c, radius * 0.47, radius * 0.47);
  p.restore();
}

// Puffs and base form a single path, so a translucent colour covers them evenly; painted one by
// one they would look denser where they overlap. sea_scene depends on this.
void draw_cloud(QPainter& p, const QRectF& r, const QColor& colour) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addEllipse(QRectF(at(r, 0.0, 0.35), QSizeF(r.width() * 0.45, r.height() * 0.65)));
  path.addEllipse(QRectF(at(r, 0.22, 0.0), QSizeF(r.width() * 0.5, r.height() * 0.9)));
  path.addEllipse(QRectF(at(r, 0.55, 0.3), QSizeF(r.width() * 0.45, r.height() * 0.7)));
  path.addRoundedRect(QRectF(at(r, 0.15, 0.55), QSizeF(r.width() * 0.7, r.height() * 0.45)),
                      r.height() * 0.2, r.height() * 0.2);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(path.simplified());
  p.restore();
}

// flap narrows the wings about the middle, with 1 fully open. Values under 0.15 are held there, so
// the wings neither vanish nor flip over.
void draw_butterfly(QPainter& p, const QRectF& r, double flap) {
  p.save();
  const QPointF c = r.center();
  p.translate(c);
  p.scale(std::max(0.15, flap), 1.0);
  p.translate(-c);
  const double w = r.width();
  const double h = r.height();
  QPainterPath wings;
  wings.addEllipse(QRectF(at(r, 0.04, 0.08), QSizeF(w * 0.44, h * 0.46)));
  wings.addEllipse(QRectF(at(r, 0.52, 0.08), QSizeF(w * 0.44, h * 0.46)));
  QPainterPath lower;
  lower.addEllipse(QRectF(at(r, 0.12, 0.48), QSizeF(w * 0.36, h * 0.38)));
  lower.addEllipse(QRectF(at(r, 0.52, 0.48), QSizeF(w * 0.36, h * 0.38)));
  fill_outlined(p, wings, lavender, w * 0.03);
  fill_outlined(p, lower, rose, w * 0.03);
  p.setPen(Qt::NoPen);
  p.setBrush(sun);
  for (const QPointF& spot : {at(r, 0.24, 0.3), at(r, 0.76, 0.3)})
    p.drawEllipse(spot, w * 0.07, w * 0.07);
  // Drops the scaling, so that body and feelers keep their width while the wings fold.
  p.restore();
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(at(r, 0.46, 0.18), QSizeF(w * 0.08, h * 0.66)), w * 0.04, w * 0.04);
  p.setPen(QPen(ink, w * 0.025, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(at(r, 0.49, 0.2), at(r, 0.38, 0.04));
  p.drawLine(at(r, 0.51, 0.2), at(r, 0.62, 0.04));
  p.restore();
}

void draw_bell(QPainter& p, const QRectF& r) {
  QPainterPath body;
  body.moveTo(at(r, 0.5, 0.1));
  body.cubicTo(at(r, 0.2, 0.1), at(r, 0.22, 0.45), at(r, 0.18, 0.62));
  body.lineTo(at(r, 0.08, 0.76));
  body.lineTo(at(r, 0.92, 0.76));
  body.lineTo(at(r, 0.82, 0.62));
  body.cubicTo(at(r, 0.78, 0.45), at(r, 0.8, 0.1), at(r, 0.5, 0.1));
  body.closeSubpath();
  fill_outlined(p, body, sun, r.width() * 0.04);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(peach);
  p.drawEllipse(at(r, 0.5, 0.84), r.width() * 0.09, r.width() * 0.09);
  p.drawEllipse(at(r, 0.5, 0.08), r.width() * 0.06, r.width() * 0.06);
  p.setPen(QPen(coral, r.width() * 0.04, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // The right arc runs from -60 to 60 degrees and the left one from 120 to 240, so both bulge away
  // from the bell.
  p.drawArc(QRectF(at(r, 0.84, 0.2), QSizeF(r.width() * 0.16, r.height() * 0.3)), -60 * 16,
            120 * 16);
  p.drawArc(QRectF(at(r, 0.0, 0.2), QSizeF(r.width() * 0.16, r.height() * 0.3)), 120 * 16,
            120 * 16);
  p.restore();
}

void draw_popper(QPainter& p, const QRectF& r) {
  QPainterPath cone;
  cone.moveTo(at(r, 0.08, 0.95));
  cone.lineTo(at(r, 0.3, 0.42));
  cone.lineTo(at(r, 0.6, 0.72));
  cone.closeSubpath();
  fill_outlined(p, cone, coral, r.width() * 0.035);
  p.save();
  p.setPen(QPen(sun, r.width() * 0.04, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(at(r, 0.17, 0.74), at(r, 0.36, 0.86));
  p.drawLine(at(r, 0.24, 0.58), at(r, 0.47, 0.74));
  const QColor bits[] = {sky, sun, mint, lavender, rose, peach};
  // The bits fan out from the middle of the cone's mouth at (0.45, 0.57), from about -50 to 46
  // degrees in steps of 12, at distances cycling through 0.30, 0.42 and 0.54. Bit 4 has angle
  // -0.03 and distance 0.42, so it lands near (0.87, 0.56).
  for (int i = 0; i < 9; ++i) {
    const double a = -M_PI / 2 + i * 0.21;
    const double d = 0.3 + (i % 3) * 0.12;
    const QPointF c(r.left() + r.width() * (0.45 + d * std::cos(a + 0.7)),
                    r.top() + r.height() * (0.57 + d * std::sin(a + 0.7) * 1.1));
    p.setPen(Qt::NoPen);
    p.setBrush(bits[i % 6]);
    if (i % 2 == 0)
      p.drawEllipse(c, r.width() * 0.04, r.width() * 0.04);
    else
      p.drawPath(star(QRectF(c - QPointF(r.width() * 0.06, r.width() * 0.06),
                             QSizeF(r.width() * 0.12, r.width() * 0.12))));
  }
  p.restore();
}

// Painted as sticks, shell, lacing, head. The sticks end at 0.38 of the height, just under the
// head's upper edge at 0.36, so the head hides their ends as well as the top of the shell.
void draw_drum(QPainter& p, const QRectF& r) {
  const double w = r.width();
  p.save();
  p.setPen(QPen(ink, w * 0.04, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(at(r, 0.2, 0.05), at(r, 0.45, 0.38));
  p.drawLine(at(r, 0.85, 0.08), at(r, 0.58, 0.38));
  p.setPen(Qt::NoPen);
  p.setBrush(cream);
  p.drawEllipse(at(r, 0.2, 0.05), w * 0.05, w * 0.05);
  p.drawEllipse(at(r, 0.85, 0.08), w * 0.05, w * 0.05);
  p.restore();
  QPainterPath shell;
  shell.addRoundedRect(QRectF(at(r, 0.1, 0.45), QSizeF(w * 0.8, r.height() * 0.42)), w * 0.08,
                       w * 0.08);
  fill_outlined(p, shell, coral, w * 0.035);
  p.save();
  p.setPen(QPen(sun, w * 0.03));
  for (int i = 0; i < 4; ++i) {
    // Each pass draws one cross 0.1 wide, starting at 0.18, 0.38, 0.58 and 0.78.
    const double x = 0.18 + i * 0.2;
    p.drawLine(at(r, x, 0.52), at(r, x + 0.1, 0.82));
    p.drawLine(at(r, x + 0.1, 0.52), at(r, x, 0.82));
  }
  p.setPen(QPen(Qt::white, w * 0.03));
  p.setBrush(cream);
  p.drawEllipse(QRectF(at(r, 0.1, 0.36), QSizeF(w * 0.8, r.height() * 0.18)));
  p.restore();
}

void draw_wand(QPainter& p, const QRectF& r) {
  p.save();
  p.setPen(QPen(ink, r.width() * 0.07, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(at(r, 0.1, 0.92), at(r, 0.55, 0.45));
  p.setPen(QPen(Qt::white, r.width() * 0.07, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(at(r, 0.12, 0.9), at(r, 0.2, 0.82));
  p.restore();
  // Comes after the stick so that the star hides its upper end. Both sides of the box are taken
  // from the width, which keeps it square.
  fill_outlined(p, star(QRectF(at(r, 0.42, 0.12), QSizeF(r.width() * 0.42, r.width() * 0.42))), sun,
                r.width() * 0.035);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(lavender);
  p.drawPath(star(QRectF(at(r, 0.12, 0.08), QSizeF(r.width() * 0.18, r.width() * 0.18)), 4, 0.35));
  p.setBrush(rose);
  p.drawPath(star(QRectF(at(r, 0.8, 0.55), QSizeF(r.width() * 0.16, r.width() * 0.16)), 4, 0.35));
  p.restore();
}

// Turns about the centre of r, clockwise for positive angles; the corners may then reach beyond r.
void draw_plane(QPainter& p, const QRectF& r, double angle_deg) {
  p.save();
  p.translate(r.center());
  p.rotate(angle_deg);
  p.translate(-r.center());
  QPainterPath top;
  top.moveTo(at(r, 0.02, 0.45));
  top.lineTo(at(r, 0.98, 0.2));
  top.lineTo(at(r, 0.38, 0.62));
  top.closeSubpath();
  QPainterPath fold;
  fold.moveTo(at(r, 0.38, 0.62));
  fold.lineTo(at(r, 0.98, 0.2));
  fold.lineTo(at(r, 0.5, 0.85));
  fold.closeSubpath();
  fill_outlined(p, top, Qt::white, 0);
  fill_outlined(p, fold, tint(sky, 0.55), 0);
  p.setPen(QPen(ink, std::max(1.0, r.width() * 0.02), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // The triangles share the edge from (0.38, 0.62) to (0.98, 0.2). Stroking their union leaves
  // that edge without ink, so the fold shows by its tint alone.
  p.drawPath(top.united(fold));
  p.restore();
}

void draw_flower(QPainter& p, const QRectF& r, const QColor& petals) {
  p.save();
  const QPointF c = r.center();
  const double radius = std::min(r.width(), r.height()) / 2;
  QPainterPath shape;
  shape.setFillRule(Qt::WindingFill);
  for (int i = 0; i < 6; ++i) {
    const double a = i * M_PI / 3;
    // Centres 0.5 of the radius out and 60 degrees apart are also 0.5 from each other, so petals
    // of radius 0.42 overlap, and their tips reach 0.92.
    const QPointF pc(c.x() + radius * 0.5 * std::cos(a), c.y() + radius * 0.5 * std::sin(a));
    shape.addEllipse(pc, radius * 0.42, radius * 0.42);
  }
  // Merging the petals first keeps the white outline on the outer edge instead of cutting through
  // the overlaps.
  fill_outlined(p, shape.simplified(), petals, radius * 0.06);
  p.setPen(Qt::NoPen);
  p.setBrush(sun);
  p.drawEllipse(c, radius * 0.32, radius * 0.32);
  p.restore();
}

// Works from the distance forward: sky, sun, cloud, far hill, near hill, house. The opaque sky
// covers the whole image, so no clearing is needed first.
QImage day_scene(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  prepare(p);
  const QRectF r(0, 0, width, height);
  QLinearGradient sky_fill(0, 0, 0, height);
  sky_fill.setColorAt(0, QColor(0x6F, 0xB2, 0xF2));
  sky_fill.setColorAt(0.7, tint(sky, 0.6));
  p.fillRect(r, sky_fill);
  draw_sun(p, QRectF(at(r, 0.62, 0.08), QSizeF(width * 0.3, width * 0.3)));
  draw_cloud(p, QRectF(at(r, 0.08, 0.16), QSizeF(width * 0.32, height * 0.16)), Qt::white);
  QPainterPath far_hill;
  // Each hill is a curve led down to both bottom corners, so its fill covers the ground below;
  // filling closes the open left side.
  far_hill.moveTo(at(r, 0, 0.72));
  far_hill.cubicTo(at(r, 0.25, 0.45), at(r, 0.5, 0.5), at(r, 0.7, 0.68));
  far_hill.cubicTo(at(r, 0.85, 0.55), at(r, 0.95, 0.55), at(r, 1, 0.6));
  far_hill.lineTo(at(r, 1, 1));
  far_hill.lineTo(at(r, 0, 1));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x5C, 0xB8, 0x87));
  p.drawPath(far_hill);
  QPainterPath near_hill;
  near_hill.moveTo(at(r, 0, 0.86));
  near_hill.cubicTo(at(r, 0.3, 0.7), at(r, 0.6, 0.74), at(r, 1, 0.84));
  near_hill.lineTo(at(r, 1, 1));
  near_hill.lineTo(at(r, 0, 1));
  p.setBrush(mint);
  p.drawPath(near_hill);
  const QRectF house(at(r, 0.2, 0.62), QSizeF(width * 0.14, height * 0.14));
  p.setBrush(cream);
  p.drawRect(house);
  QPainterPath roof;
  // The roof overhangs each wall by 2 percent of the picture's width.
  roof.moveTo(house.topLeft() + QPointF(-width * 0.02, 0));
  roof.lineTo(house.center().x(), house.top() - height * 0.08);
  roof.lineTo(house.topRight() + QPointF(width * 0.02, 0));
  roof.closeSubpath();
  p.setBrush(coral);
  p.drawPath(roof);
  p.setBrush(peach);
  p.drawRect(QRectF(house.center().x() - width * 0.02, house.bottom() - height * 0.08, width * 0.04,
                    height * 0.08));
  return image;
}

QImage sea_scene(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  prepare(p);
  const QRectF r(0, 0, width, height);
  QLinearGradient dusk(0, 0, 0, height);
  dusk.setColorAt(0, lavender);
  dusk.setColorAt(0.6, tint(rose, 0.3));
  p.fillRect(r, dusk);
  p.setPen(Qt::NoPen);
  p.setBrush(tint(sun, 0.2));
  // Must be drawn before the water, which starts at 0.6 of the height and hides the sun's lower
  // part, so that it seems to set.
  p.drawEllipse(at(r, 0.3, 0.58), width * 0.12, width * 0.12);
  QLinearGradient water(0, height * 0.6, 0, height);
  water.setColorAt(0, QColor(0x4A, 0x9F, 0xD8));
  water.setColorAt(1, QColor(0x2F, 0x6F, 0xB0));
  p.setBrush(water);
  p.drawRect(QRectF(at(r, 0, 0.6), QSizeF(width, height * 0.4)));
  p.setPen(
      QPen(QColor(255, 255, 255, 140), std::max(1.0, height * 0.015), Qt::SolidLine, Qt::RoundCap));
  // Left strokes move right by 0.09 a row and right strokes move left by 0.05, so they draw
  // together: the last pair spans 0.39 to 0.57 and 0.40 to 0.60.
  for (int i = 0; i < 4; ++i) {
    const double y = 0.68 + i * 0.08;
    p.drawLine(at(r, 0.12 + i * 0.09, y), at(r, 0.3 + i * 0.09, y));
    p.drawLine(at(r, 0.55 - i * 0.05, y + 0.03), at(r, 0.75 - i * 0.05, y + 0.03));
  }
  draw_cloud(p, QRectF(at(r, 0.55, 0.12), QSizeF(width * 0.36, height * 0.18)),
             QColor(255, 255, 255, 220));
  draw_cloud(p, QRectF(at(r, 0.1, 0.24), QSizeF(width * 0.22, height * 0.11)),
             QColor(255, 255, 255, 180));
  return image;
}

QImage tile_background(int side, const QColor& colour) {
  // The corners outside the rounded shape are not painted, so they have to start out transparent.
  QImage image = transparent(side, side);
  QPainter p(&image);
  prepare(p);
  p.setPen(Qt::NoPen);
  QLinearGradient fill(0, 0, 0, side);
  fill.setColorAt(0, tint(colour, 0.82));
  fill.setColorAt(1, tint(colour, 0.62));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0, 0, side, side), side * 0.12, side * 0.12);
  return image;
}

// Fits the picture without cropping or distortion, enlarging it if needed: 200 x 100 in a 50 x 50
// rectangle becomes 50 x 25 with 12.5 free above and below. No margin is added here; the caller
// leaves one through into.
void draw_centred(QPainter& p, const QImage& image, const QRectF& into) {
  const QSizeF size = QSizeF(image.size()).scaled(into.size(), Qt::KeepAspectRatio);
  const QRectF target(into.center() - QPointF(size.width() / 2, size.height() / 2), size);
  p.drawImage(target, image);
}

}  // namespace effectpack::design
