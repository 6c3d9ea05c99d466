/*
 * Supplies the shared drawing pieces from which the picture lists assemble buttons, icons and
 * marks. An icon takes a painter and a box, works out its points as fractions of that box, and so
 * scales to the size a caller gives. Larger pieces call smaller ones: arrows use the chevron,
 * badges the check mark, bubbles the pointed box, circled signs the caption. The functions share
 * only the painter, so those that change its pen, brush or font save its state first and restore
 * it on every way out. Captions need a running QGuiApplication, because their font comes from Qt's
 * font database.
 */
#include "services/gui/skin/painter/skin_kit.h"

#include <cmath>

#include <QFontDatabase>
#include <QPainterPath>

namespace skin {
namespace {

// Line drawing in colour at width with round ends and joins, nothing
// filled; the painter's state comes back when it goes.
class Line_Pen {
 public:
  // The save has to come before the pen and brush change, or the restore would bring back the
  // altered state. Pen and brush changes made later in the same scope are undone too, which
  // filmIcon, photoIcon and musicIcon rely on.
  Line_Pen(QPainter& p, const QColor& colour, qreal width) : p_(p) {
    p_.save();
    p_.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.setBrush(Qt::NoBrush);
  }
  // A copy would call restore a second time for a single save and so undo the state of an outer
  // caller.
  Line_Pen(const Line_Pen&) = delete;
  Line_Pen& operator=(const Line_Pen&) = delete;
  ~Line_Pen() { p_.restore(); }

 private:
  // Held by reference, so the painter must outlive this object and still be active when it is
  // destroyed.
  QPainter& p_;
};

}  // namespace

// Wraps a drawing that knows no frames into the frame-taking form of Picture: the frame number is
// dropped and the frame count is 1.
Picture still(const char* path, int width, int height, std::function<void(QPainter&)> draw) {
  return {path, width, height, [draw](QPainter& p, int) { draw(p); }, 1};
}

// Chooses the family once, on the first call, and keeps it for the whole run; only size and weight
// differ between calls. A first call before the application object exists would query the font
// database too early.
QFont captionFont(int pixelSize, bool bold) {
  static const QString family = [] {
    const QStringList chinese = QFontDatabase().families(QFontDatabase::SimplifiedChinese);
    // The first family with "Micro Hei" in its name wins, in any letter case, unless the name also
    // has "Mono": the fixed-width variant would space the captions differently.
    for (const QString& f : chinese)
      if (f.contains(QLatin1String("Micro Hei"), Qt::CaseInsensitive) &&
          !f.contains(QLatin1String("Mono"), Qt::CaseInsensitive))
        return f;
    // Without such a family the first one listed for Simplified Chinese serves. With none at all
    // the empty name leaves QFont's default family in place below.
    return chinese.isEmpty() ? QString() : chinese.first();
  }();
  QFont font;
  if (!family.isEmpty()) font.setFamily(family);
  // A size in pixels, not points, keeps the text in proportion to the fixed-size pictures whatever
  // the screen resolution. It must be above zero, which matters to callers that compute it from a
  // box height.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

void caption(QPainter& p, const QRectF& box, const QString& text, int pixelSize,
             const QColor& colour, bool bold, int flags) {
  p.save();
  p.setFont(captionFont(pixelSize, bold));
  p.setPen(colour);
  p.drawText(box, flags, text);
  p.restore();
}

// The stroke runs down to an elbow and up to a higher right end. In an 11 x 11 box at the origin
// the points are (2.2, 5.72), (4.62, 8.14) and (8.8, 3.3).
void checkMark(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  QPainterPath path;
  path.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
  path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
  path.lineTo(box.left() + box.width() * 0.8, box.top() + box.height() * 0.3);
  p.drawPath(path);
}

// The strokes run from corner to corner and their round ends reach half a width beyond the box, so
// the caller leaves that margin. A box from 6 to 14 at width 1.6 paints from 5.2 to 14.8.
void cross(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(box.topLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomLeft());
  p.restore();
}

// direction: 0 up, 1 right, 2 down, 3 left.
void chevron(QPainter& p, const QRectF& box, const QColor& colour, qreal width, int direction) {
  // The line spans the box fully across its direction but only the middle half along it. For the
  // box (2, 1, 8, 6) and direction 2 the centre is (6, 4), and the points are (2, 2.5), (6, 5.5)
  // and (10, 2.5).
  Line_Pen stroke(p, colour, width);
  const QPointF c = box.center();
  const qreal h = box.height() / 2;
  const qreal w = box.width() / 2;
  QPolygonF line;
  switch (direction) {
    case 0:
      line << QPointF(c.x() - w, c.y() + h / 2) << QPointF(c.x(), c.y() - h / 2)
           << QPointF(c.x() + w, c.y() + h / 2);
      break;
    case 1:
      line << QPointF(c.x() - w / 2, c.y() - h) << QPointF(c.x() + w / 2, c.y())
           << QPointF(c.x() - w / 2, c.y() + h);
      break;
    case 2:
      line << QPointF(c.x() - w, c.y() - h / 2) << QPointF(c.x(), c.y() + h / 2)
           << QPointF(c.x() + w, c.y() - h / 2);
      break;
    // Any value other than 0, 1 or 2 ends here and points left.
    default:
      line << QPointF(c.x() + w / 2, c.y() - h) << QPointF(c.x() - w / 2, c.y())
           << QPointF(c.x() + w / 2, c.y() + h);
      break;
  }
  p.drawPolyline(line);
}

// Directions are numbered as for chevron, but this shape fills the box from edge to edge. The box
// (1, 2, 7, 5) with direction 2 gives (1, 2), (8, 2) and the tip (4.5, 7).
void triangle(QPainter& p, const QRectF& box, const QColor& colour, int direction) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  QPolygonF shape;
  switch (direction) {
    case 0:
      shape << QPointF(box.center().x(), box.top()) << box.bottomRight() << box.bottomLeft();
      break;
    case 1:
      shape << box.topLeft() << QPointF(box.right(), box.center().y()) << box.bottomLeft();
      break;
    case 2:
      shape << box.topLeft() << box.topRight() << QPointF(box.center().x(), box.bottom());
      break;
    default:
      shape << box.topRight() << box.bottomRight() << QPointF(box.left(), box.center().y());
      break;
  }
  p.drawPolygon(shape);
  p.restore();
}

void plus(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
  p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
  p.restore();
}

// Builds the outline only; the caller sets pen and brush and draws it. The points from and to
// should lie on the body's edge or just inside it, so that the pointer joins the body without a
// gap.
QPainterPath pointedBox(const QRectF& body, qreal radius, const QPointF& from, const QPointF& tip,
                        const QPointF& to) {
  QPainterPath box;
  box.addRoundedRect(body, radius, radius);
  QPainterPath pointer;
  pointer.moveTo(from);
  pointer.lineTo(tip);
  pointer.lineTo(to);
  pointer.closeSubpath();
  // The union removes the edge between body and pointer. Two separate shapes in one path would
  // show that line when stroked.
  return box.united(pointer);
}

void buttonFace(QPainter& p, const QRectF& box, const QColor& fill, qreal radius) {
  p.save();
  p.setPen(QPen(fill.darker(115), 1));
  p.setBrush(fill);
  // Half a pixel of inset puts the one-pixel border on pixel centres and inside the box. A face 75
  // wide has its border line from 0.5 to 74.5, so neighbouring frames of a strip do not paint over
  // each other.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.restore();
}

// Frame i starts at i * frameWidth: four fills at width 75 start at 0, 75, 150 and 225. The
// picture must be frameWidth times the number of fills wide, as faceStrip makes it; an empty list
// draws nothing.
void buttonStrip(QPainter& p, int frameWidth, int height, const std::vector<QColor>& fills,
                 qreal radius) {
  for (size_t i = 0; i < fills.size(); ++i)
    buttonFace(p, QRectF(i * frameWidth, 0, frameWidth, height), fills[i], radius);
}

void iconStrip(QPainter& p, int frameWidth, const std::vector<QColor>& colours,
               const std::function<void(QPainter&, const QRectF&, const QColor&)>& icon) {
  // The height comes from the device painted on, so each icon gets a cell as tall as the whole
  // picture. Calling this with a painter set up for only a part of a picture would give cells of
  // the wrong height.
  const qreal h = p.device()->height();
  for (size_t i = 0; i < colours.size(); ++i)
    icon(p, QRectF(i * frameWidth, 0, frameWidth, h), colours[i]);
}

void personIcon(QPainter& p, const QRectF& box, const QColor& colour) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const qreal w = box.width();
  const qreal h = box.height();
  p.drawEllipse(QRectF(box.left() + w * 0.32, box.top() + h * 0.1, w * 0.36, h * 0.38));
  QPainterPath body;
  body.moveTo(box.left() + w * 0.12, box.bottom() - h * 0.04);
  // Both control points lie at half height, yet the curve peaks lower, at about 0.615 of the
  // height. The head ends at 0.48, so a gap remains between head and shoulders.
  body.cubicTo(box.left() + w * 0.12, box.top() + h * 0.5, box.right() - w * 0.12,
               box.top() + h * 0.5, box.right() - w * 0.12, box.bottom() - h * 0.04);
  body.closeSubpath();
  p.drawPath(body);
  p.restore();
}

void gearIcon(QPainter& p, const QRectF& box, const QColor& colour) {
  p.save();
  const QPointF c = box.center();
  // The shorter side sets the radius, so the gear stays round in a box that is not square.
  const qreal r = std::min(box.width(), box.height()) / 2;
  QPainterPath gear;
  for (int i = 0; i < 8; ++i) {
    const qreal a = i * M_PI / 4;
    QPainterPath tooth;
    // The tooth is laid out around the origin, pointing up, from the full radius in to half of it.
    // At its inner end it spans about 18 degrees to either side, less than half the 45-degree
    // step, so neighbouring teeth never overlap.
    tooth.addRect(QRectF(-r * 0.16, -r, r * 0.32, r * 0.5));
    QTransform t;
    // QTransform applies the call made last first: the tooth turns about the origin and then moves
    // to the centre. The other order would swing it around the picture's corner.
    t.translate(c.x(), c.y());
    t.rotateRadians(a);
    gear.addPath(t.map(tooth));
  }
  QPainterPath ring;
  ring.addEllipse(c, r * 0.72, r * 0.72);
  // The ring covers the inner ends of the teeth, which show only from 0.72 of the radius outwards.
  // A union is needed because the path's default odd-even fill would leave the overlaps empty.
  gear = gear.united(ring);
  QPainterPath hole;
  hole.addEllipse(c, r * 0.3, r * 0.3);
  // Cutting the hole out of the path lets the background show through, where painting it over
  // would need to know the background colour.
  gear = gear.subtracted(hole);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(gear);
  p.restore();
}

void arrowUpIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const qreal cx = box.center().x();
  // The shaft stops one width short of both ends so that its upper end meets the chevron's tip. In
  // the box (6, 2, 12, 14) at width 2 it runs from y 4 to 14, and the tip lies at 4.1.
  p.drawLine(QPointF(cx, box.top() + width), QPointF(cx, box.bottom() - width));
  chevron(p,
          QRectF(box.left() + box.width() * 0.15, box.top(), box.width() * 0.7, box.height() * 0.6),
          colour, width, 0);
}

void arrowDownIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const qreal cx = box.center().x();
  p.drawLine(QPointF(cx, box.top() + width), QPointF(cx, box.bottom() - width));
  // The head's box hangs from the bottom edge, mirroring arrowUpIcon, so the chevron's tip again
  // falls at the end of the shaft.
  chevron(p,
          QRectF(box.left() + box.width() * 0.15, box.bottom() - box.height() * 0.6,
                 box.width() * 0.7, box.height() * 0.6),
          colour, width, 2);
}

void refreshIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  // The extra inset leaves room for the arrow head, which is wider than the stroke.
  const QRectF ring = box.adjusted(width + 1, width + 1, -width - 1, -width - 1);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one runs
  // from 60 to 340 degrees and leaves an 80-degree gap at the right.
  p.drawArc(ring, 60 * 16, 280 * 16);
  const qreal r = ring.width() / 2;
  // The arc's starting point, where the head sits; y is subtracted because screen y grows
  // downwards. Half the width serves for both axes, so the box has to be square for the head to
  // meet the arc.
  const QPointF tip(ring.center().x() + r * std::cos(M_PI / 3),
                    ring.center().y() - r * std::sin(M_PI / 3));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const qreal s = width * 2.2;
  p.drawPolygon(QPolygonF({tip + QPointF(-s, -s * 0.2), tip + QPointF(s * 0.6, -s * 0.9),
                           tip + QPointF(s * 0.5, s * 0.8)}));
  p.restore();
}

void bubbleIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const QRectF body(box.left() + 1, box.top() + 1, box.width() - 2, box.height() * 0.7);
  // The tail's tip lies left of both its base points, which gives it a slant. The one-pixel insets
  // keep strokes up to 2 wide inside the box.
  p.drawPath(pointedBox(body, 3, QPointF(body.left() + body.width() * 0.3, body.bottom()),
                        QPointF(body.left() + body.width() * 0.25, box.bottom() - 1),
                        QPointF(body.left() + body.width() * 0.55, body.bottom())));
}

void circledSign(QPainter& p, const QRectF& box, const QColor& colour, qreal width,
                 const char* sign) {
  p.save();
  p.setPen(QPen(colour, width));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(box.adjusted(width / 2, width / 2, -width / 2, -width / 2));
  // The sign takes 72 percent of the box height, cut to whole pixels: a height of 15 gives 10.8
  // and so 10.
  caption(p, box, sign, static_cast<int>(box.height() * 0.72), colour, true);
  p.restore();
}

void playIcon(QPainter& p, const QRectF& box, const QColor& colour) {
  const qreal s = std::min(box.width(), box.height());
  // The box reaches 0.28 of the side left of the centre and 0.34 right of it, since a triangle
  // pointing right looks heavier at its left edge.
  const QRectF t(box.center().x() - s * 0.28, box.center().y() - s * 0.34, s * 0.62, s * 0.68);
  triangle(p, t, colour, 1);
}

void pauseIcon(QPainter& p, const QRectF& box, const QColor& colour) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const qreal s = std::min(box.width(), box.height());
  const qreal bar = s * 0.2;
  const qreal top = box.center().y() - s * 0.32;
  // The bars mirror each other about the centre with a gap of 0.8 of a bar. For a side of 20
  // centred at 10 they cover 4.4 to 8.4 and 11.6 to 15.6.
  p.drawRoundedRect(QRectF(box.center().x() - bar * 1.4, top, bar, s * 0.64), 1, 1);
  p.drawRoundedRect(QRectF(box.center().x() + bar * 0.4, top, bar, s * 0.64), 1, 1);
  p.restore();
}

void trashIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const qreal w = box.width();
  const qreal h = box.height();
  p.drawLine(QPointF(box.left() + w * 0.12, box.top() + h * 0.24),
             QPointF(box.right() - w * 0.12, box.top() + h * 0.24));
  p.drawLine(QPointF(box.left() + w * 0.38, box.top() + h * 0.1),
             QPointF(box.right() - w * 0.38, box.top() + h * 0.1));
  // The can stays open at the top, because the lid line above already closes the shape to the eye.
  QPainterPath can;
  can.moveTo(box.left() + w * 0.22, box.top() + h * 0.3);
  can.lineTo(box.left() + w * 0.28, box.bottom() - h * 0.06);
  can.lineTo(box.right() - w * 0.28, box.bottom() - h * 0.06);
  can.lineTo(box.right() - w * 0.22, box.top() + h * 0.3);
  p.drawPath(can);
  p.drawLine(QPointF(box.center().x(), box.top() + h * 0.42),
             QPointF(box.center().x(), box.bottom() - h * 0.2));
}

void pencilIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const qreal w = box.width();
  const qreal h = box.height();
  QPainterPath pen;
  pen.moveTo(box.left() + w * 0.15, box.bottom() - h * 0.15);
  pen.lineTo(box.left() + w * 0.2, box.bottom() - h * 0.35);
  pen.lineTo(box.right() - w * 0.3, box.top() + h * 0.15);
  pen.lineTo(box.right() - w * 0.15, box.top() + h * 0.3);
  pen.lineTo(box.left() + w * 0.35, box.bottom() - h * 0.2);
  pen.closeSubpath();
  p.drawPath(pen);
}

void folderIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const qreal w = box.width();
  const qreal h = box.height();
  QPainterPath f;
  f.moveTo(box.left() + w * 0.1, box.top() + h * 0.22);
  f.lineTo(box.left() + w * 0.4, box.top() + h * 0.22);
  f.lineTo(box.left() + w * 0.5, box.top() + h * 0.34);
  f.lineTo(box.right() - w * 0.1, box.top() + h * 0.34);
  f.lineTo(box.right() - w * 0.1, box.bottom() - h * 0.18);
  f.lineTo(box.left() + w * 0.1, box.bottom() - h * 0.18);
  f.closeSubpath();
  p.drawPath(f);
}

void clockIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF face = box.adjusted(width, width, -width, -width);
  p.drawEllipse(face);
  const QPointF c = face.center();
  // The hands show three o'clock: the upright one is 0.28 of the face long, the level one 0.25.
  p.drawLine(c, QPointF(c.x(), face.top() + face.height() * 0.22));
  p.drawLine(c, QPointF(face.right() - face.width() * 0.25, c.y()));
  p.restore();
}

void rotateIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width, bool clockwise) {
  p.save();
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  // The ring loses two widths in both directions, so a square box still gives a circle, but it
  // sits half a width lower to make room for the head at the top.
  const QRectF ring = box.adjusted(width, width * 1.5, -width, -width * 0.5);
  // An open ring, its gap at the top, with an arrow head at the end the
  // turn runs to.
  const qreal endDegrees = clockwise ? 115 : 65;
  // A negative sweep runs clockwise. From 65 degrees, -310 ends at -245, which is 115; from 115,
  // +310 ends at 425, which is 65. These ends must agree with endDegrees, or the head leaves the
  // arc.
  p.drawArc(ring, (clockwise ? 65 : 115) * 16, (clockwise ? -310 : 310) * 16);
  const qreal a = endDegrees * M_PI / 180;
  const qreal rx = ring.width() / 2;
  const qreal ry = ring.height() / 2;
  const QPointF end(ring.center().x() + rx * std::cos(a), ring.center().y() - ry * std::sin(a));
  // The direction of travel at the end, in screen coordinates.
  const QPointF along =
      clockwise ? QPointF(std::sin(a), std::cos(a)) : QPointF(-std::sin(a), -std::cos(a));
  const QPointF across(-along.y(), along.x());
  const qreal s = width * 1.8;
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The base lies across the arc's end and the tip 1.2 s beyond it. At width 2, s is 3.6, the base
  // 7.2 wide and the tip 4.32 ahead.
  p.drawPolygon(QPolygonF({end + along * s * 1.2, end + across * s, end - across * s}));
  p.restore();
}

void speakerIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  const qreal w = box.width();
  const qreal h = box.height();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  QPolygonF cone;
  cone << QPointF(box.left() + w * 0.1, box.top() + h * 0.38)
       << QPointF(box.left() + w * 0.3, box.top() + h * 0.38)
       << QPointF(box.left() + w * 0.52, box.top() + h * 0.16)
       << QPointF(box.left() + w * 0.52, box.bottom() - h * 0.16)
       << QPointF(box.left() + w * 0.3, box.bottom() - h * 0.38)
       << QPointF(box.left() + w * 0.1, box.bottom() - h * 0.38);
  p.drawPolygon(cone);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QPointF c(box.left() + w * 0.5, box.center().y());
  // Both waves open to the right, from -50 to +50 degrees, around a point near the cone's mouth.
  // In a 20 x 20 box their radii are 4 and 7.2.
  p.drawArc(QRectF(c.x() - w * 0.2, c.y() - h * 0.2, w * 0.4, h * 0.4), -50 * 16, 100 * 16);
  p.drawArc(QRectF(c.x() - w * 0.36, c.y() - h * 0.36, w * 0.72, h * 0.72), -50 * 16, 100 * 16);
  p.restore();
}

void filmIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const QRectF body = box.adjusted(box.width() * 0.08, box.height() * 0.2, -box.width() * 0.08,
                                   -box.height() * 0.2);
  p.drawRoundedRect(body, 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const qreal hole = body.height() * 0.16;
  for (int i = 0; i < 4; ++i) {
    // The holes start at 0.12, 0.34, 0.56 and 0.78 of the body's width. The rows above and below
    // keep the same distance, 0.6 of a hole, from their edges.
    const qreal x = body.left() + body.width() * (0.12 + i * 0.22);
    p.drawRect(QRectF(x, body.top() + hole * 0.6, hole, hole));
    p.drawRect(QRectF(x, body.bottom() - hole * 1.6, hole, hole));
  }
}

void photoIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const QRectF body = box.adjusted(box.width() * 0.08, box.height() * 0.16, -box.width() * 0.08,
                                   -box.height() * 0.16);
  p.drawRoundedRect(body, 2, 2);
  QPolygonF hills;
  hills << QPointF(body.left() + body.width() * 0.08, body.bottom() - body.height() * 0.14)
        << QPointF(body.left() + body.width() * 0.38, body.top() + body.height() * 0.45)
        << QPointF(body.left() + body.width() * 0.58, body.top() + body.height() * 0.68)
        << QPointF(body.left() + body.width() * 0.72, body.top() + body.height() * 0.55)
        << QPointF(body.right() - body.width() * 0.08, body.bottom() - body.height() * 0.14);
  p.drawPolyline(hills);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // Sized from the height alone, so the sun stays a circle in a wide box.
  const qreal sun = body.height() * 0.18;
  p.drawEllipse(QRectF(body.right() - body.width() * 0.3, body.top() + sun * 0.7, sun, sun));
}

void scissorsIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const qreal w = box.width();
  const qreal h = box.height();
  // The blades mirror each other and cross at about 0.44 of the height, each ending near the
  // finger ring on the opposite side.
  p.drawLine(QPointF(box.left() + w * 0.28, box.top() + h * 0.12),
             QPointF(box.left() + w * 0.62, box.top() + h * 0.62));
  p.drawLine(QPointF(box.right() - w * 0.28, box.top() + h * 0.12),
             QPointF(box.right() - w * 0.62, box.top() + h * 0.62));
  const qreal r = w * 0.14;
  p.drawEllipse(QPointF(box.left() + w * 0.3, box.bottom() - h * 0.22), r, r);
  p.drawEllipse(QPointF(box.right() - w * 0.3, box.bottom() - h * 0.22), r, r);
  p.restore();
}

void starIcon(QPainter& p, const QRectF& box, const QColor& fill, const QColor& outline) {
  p.save();
  QPolygonF star;
  const QPointF c = box.center();
  // The margin of 1 holds the outline's outer half, 0.6, within the box. The box must be more than
  // 2 on its shorter side for a positive radius.
  const qreal r = std::min(box.width(), box.height()) / 2 - 1;
  for (int i = 0; i < 10; ++i) {
    // Ten corners, 36 degrees apart, start at the top and alternate between the full radius and
    // 0.45 of it. A box of 16 gives radii of 7 and 3.15.
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    const qreal radius = i % 2 ? r * 0.45 : r;
    star << QPointF(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
  }
  p.setPen(QPen(outline, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(fill);
  p.drawPolygon(star);
  p.restore();
}

void lockIcon(QPainter& p, const QRectF& box, const QColor& colour) {
  p.save();
  const qreal w = box.width();
  const qreal h = box.height();
  p.setPen(QPen(colour, std::max<qreal>(1.5, w * 0.1)));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(box.left() + w * 0.28, box.top() + h * 0.08, w * 0.44, h * 0.6), 0, 180 * 16);
  // The half circle ends at 0.38 of the height. The legs carry it on to 0.46, just below the
  // body's top edge at 0.44, so no seam shows.
  p.drawLine(QPointF(box.left() + w * 0.28, box.top() + h * 0.38),
             QPointF(box.left() + w * 0.28, box.top() + h * 0.46));
  p.drawLine(QPointF(box.right() - w * 0.28, box.top() + h * 0.38),
             QPointF(box.right() - w * 0.28, box.top() + h * 0.46));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(box.left() + w * 0.16, box.top() + h * 0.44, w * 0.68, h * 0.48), 2, 2);
  p.restore();
}

void paletteIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  p.setPen(QPen(colour, width));
  p.setBrush(Qt::NoBrush);
  const QRectF face = box.adjusted(width, width, -width, -width);
  p.drawEllipse(face);
  p.setPen(Qt::NoPen);
  const QColor dots[] = {kRed, kOrange, kGreen, kBlue};
  const qreal r = face.width() * 0.11;
  const QPointF c = face.center();
  for (int i = 0; i < 4; ++i) {
    // The dots stand at 189, 243, 297 and 351 degrees. With y growing downwards that is an arch
    // over the top, which the 0.08 below lowers a little. Their colours are fixed; the colour
    // argument affects only the outline.
    const qreal a = M_PI * (1.05 + i * 0.3);
    p.setBrush(dots[i]);
    p.drawEllipse(QPointF(c.x() + face.width() * 0.28 * std::cos(a),
                          c.y() + face.height() * 0.28 * std::sin(a) + face.height() * 0.08),
                  r, r);
  }
  p.restore();
}

void musicIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  Line_Pen stroke(p, colour, width);
  const qreal w = box.width();
  const qreal h = box.height();
  QPolygonF stems;
  // One line draws left stem, beam and right stem. The note heads below reach 0.03 of the width
  // past their stems, so they join without a gap.
  stems << QPointF(box.left() + w * 0.38, box.bottom() - h * 0.24)
        << QPointF(box.left() + w * 0.38, box.top() + h * 0.18)
        << QPointF(box.right() - w * 0.16, box.top() + h * 0.1)
        << QPointF(box.right() - w * 0.16, box.bottom() - h * 0.32);
  p.drawPolyline(stems);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QPointF(box.left() + w * 0.28, box.bottom() - h * 0.22), w * 0.13, h * 0.1);
  p.drawEllipse(QPointF(box.right() - w * 0.26, box.bottom() - h * 0.3), w * 0.13, h * 0.1);
}

void microphoneIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.save();
  const qreal w = box.width();
  const qreal h = box.height();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(box.left() + w * 0.36, box.top() + h * 0.08, w * 0.28, h * 0.5),
                    w * 0.14, w * 0.14);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // From 180 degrees, a half turn counter-clockwise passes the bottom, which gives a cradle under
  // the capsule. Its lowest point, at 0.72 of the height, is where the stand begins.
  p.drawArc(QRectF(box.left() + w * 0.24, box.top() + h * 0.2, w * 0.52, h * 0.52), 180 * 16,
            180 * 16);
  p.drawLine(QPointF(box.center().x(), box.top() + h * 0.72),
             QPointF(box.center().x(), box.bottom() - h * 0.1));
  p.drawLine(QPointF(box.left() + w * 0.36, box.bottom() - h * 0.1),
             QPointF(box.right() - w * 0.36, box.bottom() - h * 0.1));
  p.restore();
}

void badge(QPainter& p, const QRectF& box, const QColor& colour, bool error) {
  p.save();
  const qreal s = std::min(box.width(), box.height());
  // The largest square centred in the box, so the badge stays round in a wide or tall one.
  const QRectF b(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(b.adjusted(1, 1, -1, -1));
  if (!error) {
    checkMark(p, QRectF(b.left() + s * 0.15, b.top() + s * 0.12, s * 0.7, s * 0.7), Qt::white,
              s / 10.0);
    // This early way out needs its own restore to match the save above.
    p.restore();
    return;
  }
  p.setBrush(Qt::white);
  // An exclamation mark, drawn without an outline since the pen is still off. For a side of 40 the
  // bar runs from 8 to 24.8 and the dot from 27.2 to 32.
  p.drawRoundedRect(QRectF(b.left() + s * 0.45, b.top() + s * 0.2, s * 0.1, s * 0.42), 2, 2);
  p.drawEllipse(QRectF(b.left() + s * 0.44, b.top() + s * 0.68, s * 0.12, s * 0.12));
  p.restore();
}

void logo(QPainter& p, const QRectF& box) {
  p.save();
  const qreal s = std::min(box.width(), box.height());
  const QRectF b(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawRoundedRect(b, s / 5.0, s / 5.0);
  p.setBrush(Qt::white);
  QPainterPath play;
  // The corners' x values 0.38, 0.74 and 0.38 average 0.5, so the triangle's centre of gravity
  // falls on the middle of the square.
  play.moveTo(b.left() + s * 0.38, b.top() + s * 0.27);
  play.lineTo(b.left() + s * 0.74, b.top() + s * 0.5);
  play.lineTo(b.left() + s * 0.38, b.top() + s * 0.73);
  play.closeSubpath();
  p.drawPath(play);
  p.restore();
}

void spinner(QPainter& p, const QRectF& box, int step, const QColor& colour) {
  p.save();
  const QPointF c = box.center();
  const qreal r = std::min(box.width(), box.height()) / 2;
  const qreal width = std::max<qreal>(1.5, r * 0.18);
  for (int i = 0; i < 12; ++i) {
    // How many steps ago spoke i was the leading one. Adding 12 keeps the remainder from going
    // negative: at step 0, spoke 11 gives 1. Steps 0 to 11 make one full turn, so an animation of
    // 12 frames loops without a jump.
    const int age = (step - i + 12) % 12;
    QColor spoke = colour;
    // Spokes fade by an eighth per step down to a floor of 0.15, reached at age 7. At step 2,
    // spoke 2 is opaque, spoke 1 has 0.875 and spoke 3, with age 11, the floor.
    spoke.setAlphaF(std::max(0.15, 1.0 - age / 8.0));
    p.setPen(QPen(spoke, width, Qt::SolidLine, Qt::RoundCap));
    const qreal a = i * M_PI / 6 - M_PI / 2;
    p.drawLine(QPointF(c.x() + r * 0.5 * std::cos(a), c.y() + r * 0.5 * std::sin(a)),
               QPointF(c.x() + (r - width) * std::cos(a), c.y() + (r - width) * std::sin(a)));
  }
  p.restore();
}

}  // namespace skin
