/*
 * Paints the pack's pictures with QPainter, taking positions and line widths from the size asked
 * for, so one drawing serves both a full picture and a tile. The sticker, border, caption and
 * theme functions each create an image, prepare a painter and switch on the kind. The logo
 * functions call those same painters at a larger size and shrink the result into a tile of
 * kLogoSide pixels. Nothing is kept between calls: motion comes only from the phase or time passed
 * in, and the scattered shapes come from a fixed formula, so frames of one animation fit together.
 */
#include "tools/effectpack/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "tools/effectpack/design.h"

namespace effectpack::art {
namespace {

using namespace design;

// The fraction is taken off at each edge, by width and height separately: 0.04 of a 640 x 160 box
// removes 25.6 px left and right but 6.4 px above and below.
QRectF inset(const QRectF& r, double fraction) {
  const double dx = r.width() * fraction;
  const double dy = r.height() * fraction;
  return r.adjusted(dx, dy, -dx, -dy);
}

// Fast at first, then slowing: 0.5 gives 0.875. The clamp lets callers pass a time before the
// start or after the end, as theme_card does, and get exactly 0 or 1.
double ease_out(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return 1 - std::pow(1 - x, 3);
}

// A fixed scatter of points for confetti, stars and the like.
double scatter(int i, int salt) {
  // The fraction left after a large multiplication looks random yet repeats for the same i and
  // salt, so a shape keeps its place from frame to frame. Callers use a different salt for each
  // property. Subtracting the floor keeps negative values in range too: -0.25 becomes 0.75.
  const double v = std::sin(i * 12.9898 + salt * 78.233) * 43758.5453;
  return v - std::floor(v);
}

QFont font_px(double pixels, bool bold = false) {
  QFont font(font_family());
  // Qt accepts only pixel sizes above 0, so a very small picture still gets a 1 px font.
  font.setPixelSize(std::max(1, static_cast<int>(pixels)));
  font.setBold(bold);
  return font;
}

// Three hearts fall a third of a loop apart. Position, sway and tilt all return to their start at
// phase 1, so the loop has no jump.
void falling_hearts(QPainter& p, const QRectF& r, double phase) {
  const QColor colours[3] = {coral, rose, peach};
  for (int i = 0; i < 3; ++i) {
    const double y = std::fmod(phase + i / 3.0, 1.0);
    const double x = 0.18 + i * 0.3 + 0.06 * std::sin((phase + i * 0.3) * 2 * M_PI);
    const double s = r.width() * (0.3 - 0.04 * i);
    // The travel is the height plus the heart's own size: at y = 0 the box sits just above the
    // area and at y = 1 just below it, so the wrap happens out of sight.
    const QRectF box(r.left() + r.width() * x - s / 2, r.top() + (r.height() + s) * y - s, s, s);
    p.save();
    // Moves the origin to the heart's centre and back, so that it tilts in place instead of
    // swinging round the image corner.
    p.translate(box.center());
    p.rotate(18 * std::sin((phase * 2 + i) * M_PI));
    p.translate(-box.center());
    // Fades in over the first 15% of the fall and out over the last: y = 0.06 and y = 0.94 both
    // give 0.4.
    p.setOpacity(y < 0.15 ? y / 0.15 : y > 0.85 ? (1 - y) / 0.15 : 1);
    fill_outlined(p, heart(box), colours[i], s * 0.06);
    p.restore();
  }
}

void twinkle(QPainter& p, const QRectF& r, double phase) {
  const QPointF spots[4] = {{0.3, 0.3}, {0.72, 0.26}, {0.5, 0.62}, {0.22, 0.76}};
  const QColor colours[4] = {sun, peach, coral, lavender};
  for (int i = 0; i < 4; ++i) {
    // Swings between 0.1 and 1, so a star shrinks but does not vanish. The stars are a quarter
    // loop apart: at phase 0 they stand at 0.55, 1, 0.55 and 0.1.
    const double pulse = 0.55 + 0.45 * std::sin((phase + i * 0.25) * 2 * M_PI);
    const double s = r.width() * (i == 2 ? 0.56 : 0.4) * pulse;
    const QPointF c(r.left() + r.width() * spots[i].x(), r.top() + r.height() * spots[i].y());
    fill_outlined(p, star(QRectF(c - QPointF(s / 2, s / 2), QSizeF(s, s)), 4, 0.32), colours[i],
                  s * 0.05);
  }
}

}  // namespace

// Only falling_hearts, twinkle and butterfly read the phase; the other kinds give the same picture
// at any phase.
QImage sticker(Sticker kind, int side, double phase) {
  QImage image = transparent(side, side);
  QPainter p(&image);
  prepare(p);
  // The margin leaves room round the shape for its outline: at side 200 it is 12 px and the
  // outline 6 px.
  const QRectF r = inset(QRectF(0, 0, side, side), 0.06);
  const double outline = side * 0.03;
  switch (kind) {
    case Sticker::heart: fill_outlined(p, heart(r), coral, outline); break;
    case Sticker::star: fill_outlined(p, star(r), sun, outline); break;
    case Sticker::rainbow: draw_rainbow(p, r); break;
    case Sticker::crown: draw_crown(p, inset(r, 0.05)); break;
    case Sticker::balloons:
      draw_balloon(
          p, QRectF(r.left(), r.top() + r.height() * 0.12, r.width() * 0.5, r.height() * 0.88),
          sky);
      // Overlaps the first balloon between 42% and 50% of the width, so being drawn second puts it
      // in front.
      draw_balloon(p, QRectF(r.left() + r.width() * 0.42, r.top(), r.width() * 0.55, r.height()),
                   coral);
      break;
    case Sticker::note: draw_note(p, inset(r, 0.05), lavender); break;
    case Sticker::bell: draw_bell(p, r); break;
    case Sticker::popper: draw_popper(p, r); break;
    case Sticker::drum: draw_drum(p, r); break;
    case Sticker::wand: draw_wand(p, r); break;
    case Sticker::falling_hearts: falling_hearts(p, r, phase); break;
    case Sticker::twinkle: twinkle(p, r, phase); break;
    case Sticker::balloon:
      draw_balloon(p, QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.6, r.height()),
                   mint);
      break;
    case Sticker::butterfly:
      // The absolute cosine runs 1, 0, 1 over a loop, so this argument goes from 1 down to 0.35
      // and back. Without fabs the loop would end at -0.3 and jump.
      draw_butterfly(p, inset(r, 0.05), 0.35 + 0.65 * std::fabs(std::cos(phase * M_PI)));
      break;
  }
  return image;
}

QImage border(Border kind, int w, int h) {
  QImage image = transparent(w, h);
  QPainter p(&image);
  prepare(p);
  const QRectF r(0, 0, w, h);
  // Line and band widths hang on the height alone, so a wider frame does not get thicker edges. At
  // height 360 a unit is 9 px.
  const double unit = h / 40.0;
  QPainterPath frame;
  // A path fills by the odd-even rule unless told otherwise, so a second rectangle added inside
  // this one becomes the opening.
  frame.addRect(r);
  switch (kind) {
    case Border::simple: {
      frame.addRect(r.adjusted(unit * 1.6, unit * 1.6, -unit * 1.6, -unit * 1.6));
      p.fillPath(frame, QColor(255, 255, 255, 245));
      p.setPen(QPen(tint(ink, 0.5), unit * 0.15));
      p.drawRect(r.adjusted(unit * 2.4, unit * 2.4, -unit * 2.4, -unit * 2.4));
      break;
    }
    case Border::polaroid: {
      // The lower edge is three times as deep as the others: 54 px against 18 at height 360.
      frame.addRect(r.adjusted(unit * 2, unit * 2, -unit * 2, -unit * 6));
      p.fillPath(frame, cream);
      p.setPen(QPen(QColor(0, 0, 0, 40), unit * 0.2));
      p.drawRect(r.adjusted(unit * 2, unit * 2, -unit * 2, -unit * 6));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(sun.red(), sun.green(), sun.blue(), 200));
      p.save();
      // The strip of tape is drawn around a moved and tilted origin; the restore puts the dots
      // below back into image coordinates.
      p.translate(w / 2.0, unit * 1.2);
      p.rotate(-3);
      p.drawRect(QRectF(-unit * 5, -unit * 1.2, unit * 10, unit * 2.4));
      p.restore();
      for (int i = 0; i < 3; ++i) {
        p.setBrush(i == 1 ? coral : i == 0 ? sky : mint);
        // The dots stand 10, 7.4 and 4.8 units from the right, halfway up the 6-unit lower edge.
        p.drawEllipse(QPointF(w - unit * (10 - i * 2.6), h - unit * 3), unit * 0.8, unit * 0.8);
      }
      break;
    }
    case Border::rounded: {
      QPainterPath hole;
      hole.addRoundedRect(r.adjusted(unit * 1.2, unit * 1.2, -unit * 1.2, -unit * 1.2), unit * 5,
                          unit * 5);
      // Fills everything outside the rounded opening, including the corner pieces between its
      // curve and the square image edge.
      p.fillPath(frame.subtracted(hole), ink);
      p.setPen(QPen(QColor(255, 255, 255, 90), unit * 0.2));
      p.setBrush(Qt::NoBrush);
      p.drawPath(hole);
      break;
    }
    case Border::film: {
      const double band = unit * 4;
      p.fillRect(QRectF(0, 0, w, band), QColor(0x22, 0x22, 0x2A));
      p.fillRect(QRectF(0, h - band, w, band), QColor(0x22, 0x22, 0x2A));
      p.setPen(Qt::NoPen);
      p.setBrush(cream);
      const double hole = unit * 1.6;
      // Stops while a full hole still fits, so none is cut by the right edge. At height 360 a hole
      // is 14.4 px and the step 28.8 px.
      for (double x = unit; x < w - hole; x += unit * 3.2) {
        p.drawRoundedRect(QRectF(x, (band - hole) / 2, hole, hole), unit * 0.3, unit * 0.3);
        p.drawRoundedRect(QRectF(x, h - band + (band - hole) / 2, hole, hole), unit * 0.3,
                          unit * 0.3);
      }
      break;
    }
    case Border::stars: {
      const QColor colours[3] = {sun, tint(sun, 0.4), peach};
      // The corner number holds two flags: 0 is top left, 1 top right, 2 bottom left, 3 bottom
      // right. Offsets are measured inwards from that corner.
      for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner % 2 == 1;
        const bool bottom = corner >= 2;
        for (int i = 0; i < 5; ++i) {
          // Stars shrink from 4.5 to 1.7 units as they move away from the corner. The corner is
          // also the scatter salt, so the four groups are not mirror images.
          const double s = unit * (4.5 - i * 0.7);
          const double dx = unit * (2 + i * 3.2 + scatter(i, corner) * 1.5);
          const double dy = unit * (2 + (i % 2) * 2.5 + scatter(i, corner + 7) * 2);
          const QPointF c(right ? w - dx : dx, bottom ? h - dy : dy);
          fill_outlined(p, star(QRectF(c - QPointF(s / 2, s / 2), QSizeF(s, s))), colours[i % 3],
                        unit * 0.2);
        }
      }
      break;
    }
    case Border::lace: {
      const double band = unit * 1.4;
      QPainterPath lace;
      lace.addRect(r);
      lace.addRect(r.adjusted(band, band, -band, -band));
      const double bump = unit * 1.1;
      QPainterPath scallops;
      // The step is one diameter, so neighbouring scallops just touch. Their centres lie on the
      // band's inner edge, and the inner half shows as the bump.
      for (double x = 0; x <= w; x += bump * 2) {
        scallops.addEllipse(QPointF(x, band), bump, bump);
        scallops.addEllipse(QPointF(x, h - band), bump, bump);
      }
      for (double y = 0; y <= h; y += bump * 2) {
        scallops.addEllipse(QPointF(band, y), bump, bump);
        scallops.addEllipse(QPointF(w - band, y), bump, bump);
      }
      // The shapes are united first because overlapping parts of a single odd-even path would
      // cancel out and leave gaps.
      p.fillPath(lace.united(scallops), tint(rose, 0.1));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      // Starts half a step in, which puts each dot midway between two scallops.
      for (double x = bump; x <= w; x += bump * 2) {
        p.drawEllipse(QPointF(x, band * 0.45), unit * 0.22, unit * 0.22);
        p.drawEllipse(QPointF(x, h - band * 0.45), unit * 0.22, unit * 0.22);
      }
      break;
    }
  }
  return image;
}

QImage caption_box(Caption kind, int w, int h) {
  QImage image = transparent(w, h);
  QPainter p(&image);
  prepare(p);
  const QRectF r(0, 0, w, h);
  switch (kind) {
    case Caption::bar: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 190));
      p.drawRoundedRect(inset(r, 0.04), h * 0.3, h * 0.3);
      p.setBrush(coral);
      p.drawRoundedRect(QRectF(r.left() + w * 0.07, r.top() + h * 0.3, w * 0.012, h * 0.4),
                        w * 0.006, w * 0.006);
      break;
    }
    case Caption::bubble: {
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(w * 0.03, h * 0.04, w * 0.94, h * 0.74), h * 0.3, h * 0.3);
      QPainterPath tail;
      tail.moveTo(w * 0.2, h * 0.7);
      tail.lineTo(w * 0.16, h * 0.98);
      tail.lineTo(w * 0.32, h * 0.72);
      tail.closeSubpath();
      p.setPen(QPen(ink, h * 0.035, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::white);
      // The tail starts inside the body, at 0.7 of the height against the body's end at 0.78.
      // Uniting them gives one outline with no line across the join.
      p.drawPath(bubble.united(tail));
      break;
    }
    case Caption::note: {
      p.save();
      p.translate(r.center());
      p.rotate(-1.5);
      p.translate(-r.center());
      const QRectF paper = inset(r, 0.06);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 35));
      // The shadow goes first, so the paper covers all but its right and lower edges.
      p.drawRect(paper.translated(w * 0.008, h * 0.03));
      p.setBrush(tint(sun, 0.35));
      p.drawRect(paper);
      p.setPen(QPen(tint(peach, 0.3), h * 0.012));
      // Rules fall at 30, 52, 74 and 96% of the paper's height.
      for (double y = paper.top() + paper.height() * 0.3; y < paper.bottom();
           y += paper.height() * 0.22)
        p.drawLine(QPointF(paper.left() + w * 0.03, y), QPointF(paper.right() - w * 0.03, y));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(sky.red(), sky.green(), sky.blue(), 170));
      p.drawRect(QRectF(r.center().x() - w * 0.08, paper.top() - h * 0.06, w * 0.16, h * 0.16));
      p.restore();
      break;
    }
    case Caption::ribbon: {
      const double fold = w * 0.08;
      QPainterPath tails;
      for (bool right : {false, true}) {
        // x0 and x1 are the left and right ends of a tail, so inner and outer swap sides between
        // the two. At width 640 a tail is about 82 px long and its notch cuts in about 31 px.
        const double x0 = right ? w - fold * 1.6 : 0;
        const double x1 = right ? w : fold * 1.6;
        const double notch = right ? w - fold * 0.6 : fold * 0.6;
        QPainterPath t;
        t.moveTo(right ? x0 : x1, h * 0.3);
        t.lineTo(right ? x1 : x0, h * 0.3);
        t.lineTo(notch, h * 0.6);
        t.lineTo(right ? x1 : x0, h * 0.9);
        t.lineTo(right ? x0 : x1, h * 0.9);
        t.closeSubpath();
        tails.addPath(t);
      }
      p.setPen(Qt::NoPen);
      p.setBrush(coral.darker(125));
      p.drawPath(tails);
      p.setBrush(coral);
      // Painted after the tails to cover their inner ends; the tails reach lower, to 0.9 of the
      // height against 0.76.
      p.drawRect(QRectF(fold, h * 0.12, w - fold * 2, h * 0.64));
      p.setPen(QPen(tint(coral, 0.5), h * 0.02, Qt::DashLine));
      p.drawLine(QPointF(fold * 1.2, h * 0.2), QPointF(w - fold * 1.2, h * 0.2));
      p.drawLine(QPointF(fold * 1.2, h * 0.68), QPointF(w - fold * 1.2, h * 0.68));
      break;
    }
  }
  return image;
}

// The form must stay "0x" plus six hex digits, since caption_logo drops the first two characters
// and reads the rest as hex.
QString caption_text_colour(Caption kind) {
  switch (kind) {
    case Caption::bar: return QStringLiteral("0xFFFFFF");
    case Caption::bubble: return QStringLiteral("0x3D3D4E");
    case Caption::note: return QStringLiteral("0x8A5A2B");
    case Caption::ribbon: return QStringLiteral("0xFFFFFF");
  }
  return QStringLiteral("0xFFFFFF");
}

// The values fill Theme_Look by position: top, bottom, accent, title, line, closing.
Theme_Look theme_look(Theme kind) {
  switch (kind) {
    case Theme::birthday:
      return {coral,
              peach,
              sun,
              QStringLiteral("生日快乐"),
              QStringLiteral("今天是特别的一天"),
              QStringLiteral("谢谢你们的祝福")};
    case Theme::travel:
      return {sky,
              tint(mint, 0.2),
              Qt::white,
              QStringLiteral("旅行日记"),
              QStringLiteral("出发，去看更大的世界"),
              QStringLiteral("下一站，再见")};
    case Theme::family:
      return {tint(rose, 0.15),
              tint(peach, 0.55),
              coral,
              QStringLiteral("温馨时光"),
              QStringLiteral("家是最温暖的地方"),
              QStringLiteral("愿时光温柔以待")};
    case Theme::youth:
      return {QColor(0x5B, 0x54, 0xC9),
              lavender,
              sun,
              QStringLiteral("青春纪念"),
              QStringLiteral("致我们闪闪发光的日子"),
              QStringLiteral("青春不散场")};
  }
  return {};
}

QImage theme_card(Theme kind, bool opening, double t, double length, int w, int h) {
  const Theme_Look look = theme_look(kind);
  // A new QImage starts with undefined pixels; the gradient covers the whole card before anything
  // else is drawn.
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  prepare(p);
  const QRectF r(0, 0, w, h);
  const double m = std::min(w, h);
  QLinearGradient fill(0, 0, 0, h);
  fill.setColorAt(0, look.top);
  fill.setColorAt(1, look.bottom);
  p.fillRect(r, fill);
  // Progress through the card, 0 to 1, which drives all the motion below. The length must not be
  // 0.
  const double u = t / length;

  switch (kind) {
    case Theme::birthday: {
      const QColor bits[5] = {sun, Qt::white, sky, mint, lavender};
      for (int i = 0; i < 46; ++i) {
        const double x = scatter(i, 1) * w;
        // Each piece falls by 35 to 65% of the height during the card and re-enters at the top
        // when it passes the bottom.
        const double y = std::fmod(scatter(i, 2) + u * (0.35 + 0.3 * scatter(i, 3)), 1.0) * h;
        p.save();
        p.translate(x, y);
        p.rotate(360 * (scatter(i, 4) + u * (scatter(i, 5) - 0.5) * 2));
        p.setPen(Qt::NoPen);
        p.setBrush(bits[i % 5]);
        p.drawRect(QRectF(-m * 0.012, -m * 0.006, m * 0.024, m * 0.012));
        p.restore();
      }
      // Positive values are lower on the card. The opening starts half a height down and settles
      // at u = 1 / 1.4, about 0.71; the closing drifts up by a fifth of the height.
      const double rise = opening ? (1 - ease_out(u * 1.4)) * h * 0.5 : -u * h * 0.2;
      draw_balloon(p, QRectF(w * 0.06, h * 0.42 + rise, m * 0.2, m * 0.38), sky);
      draw_balloon(p, QRectF(w * 0.14, h * 0.5 + rise * 1.2, m * 0.18, m * 0.34), sun);
      draw_balloon(p, QRectF(w * 0.8, h * 0.44 + rise * 1.1, m * 0.2, m * 0.38), lavender);
      break;
    }
    case Theme::travel: {
      for (int i = 0; i < 3; ++i) {
        // Wrapping at 1.2 and taking off 0.2 gives -0.2 to 1, so a cloud that leaves on the right
        // comes back from beyond the left edge. The third drifts three times as fast as the first.
        const double x = std::fmod(scatter(i, 9) + u * 0.08 * (i + 1), 1.2) - 0.2;
        draw_cloud(p, QRectF(x * w, h * (0.05 + 0.1 * i), m * 0.32, m * 0.14),
                   QColor(255, 255, 255, 200 - i * 40));
      }
      QPainterPath route;
      route.moveTo(w * 0.05, h * 0.8);
      route.cubicTo(w * 0.3, h * 0.55, w * 0.45, h * 0.95, w * 0.7, h * 0.62);
      route.cubicTo(w * 0.8, h * 0.5, w * 0.88, h * 0.42, w * 0.95, h * 0.3);
      const double along = opening ? ease_out(u * 1.2) : 1.0;
      p.setPen(QPen(QColor(255, 255, 255, 220), m * 0.008, Qt::DashLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      QPainterPath shown;
      const int steps = 60;
      // Redraws the route from samples up to the part already travelled: along = 0.5 joins points
      // 0 to 30. Point 0 is always reached, so the path has its start before any lineTo.
      for (int i = 0; i <= steps * along; ++i) {
        const QPointF pt = route.pointAtPercent(static_cast<double>(i) / steps);
        if (i == 0)
          shown.moveTo(pt);
        else
          shown.lineTo(pt);
      }
      p.drawPath(shown);
      const double at_pos = std::clamp(along, 0.01, 0.99);
      const QPointF plane = route.pointAtPercent(at_pos);
      // Path angles in Qt grow counter-clockwise, while a painter's rotation grows clockwise,
      // hence the minus.
      const double angle = -route.angleAtPercent(at_pos);
      draw_plane(p, QRectF(plane - QPointF(m * 0.07, m * 0.07), QSizeF(m * 0.14, m * 0.14)),
                 angle + 10);
      break;
    }
    case Theme::family: {
      const QColor colours[3] = {coral, rose, Qt::white};
      for (int i = 0; i < 14; ++i) {
        const double s = m * (0.04 + 0.05 * scatter(i, 11));
        const double x = scatter(i, 12) * w;
        // The remainder grows with u and is subtracted, so hearts rise from 1.1 to -0.1 of the
        // height, then start again below the card.
        const double y = h * (1.1 - std::fmod(scatter(i, 13) + u * 0.3, 1.2));
        p.save();
        p.setOpacity(0.35 + 0.5 * scatter(i, 14));
        fill_outlined(p, heart(QRectF(x, y, s, s)), colours[i % 3], 0);
        p.restore();
      }
      break;
    }
    case Theme::youth: {
      for (int i = 0; i < 40; ++i) {
        const double s = m * (0.015 + 0.035 * scatter(i, 21));
        // Runs three pulses per card, each star starting at its own point. The opacity below stays
        // between 0.3 and 1.
        const double pulse = 0.5 + 0.5 * std::sin((u * 3 + scatter(i, 22)) * 2 * M_PI);
        const QPointF c(scatter(i, 23) * w, scatter(i, 24) * h);
        p.save();
        p.setOpacity(0.3 + 0.7 * pulse);
        fill_outlined(p, star(QRectF(c - QPointF(s / 2, s / 2), QSizeF(s, s)), 4, 0.3),
                      i % 4 == 0 ? sun : Qt::white, 0);
        p.restore();
      }
      break;
    }
  }

  // The opening title appears between u = 0.15 and 0.55, the closing words within the first third.
  const double show = opening ? ease_out((u - 0.15) * 2.5) : ease_out(u * 3);
  // The closing words hold until u = 0.75 and then fade: at 0.9 the factor is 0.4.
  const double fade = opening ? 1.0 : std::clamp((1 - u) * 4, 0.0, 1.0);
  const QString main = opening ? look.title : look.closing;
  const QColor text_colour = kind == Theme::family ? ink : QColor(Qt::white);
  p.save();
  p.setOpacity(show * fade);
  // With the origin at the text's centre, the scale from 0.85 to 1 grows it evenly to both sides.
  p.translate(w / 2.0, h * 0.46);
  const double grow = 0.85 + 0.15 * show;
  p.scale(grow, grow);
  p.setFont(font_px(m * (opening ? 0.15 : 0.11), true));
  const QRectF line_box(-w / 2.0, -m * 0.12, w, m * 0.24);
  p.setPen(QColor(0, 0, 0, 50));
  p.drawText(line_box.translated(m * 0.006, m * 0.008), Qt::AlignCenter, main);
  p.setPen(text_colour);
  p.drawText(line_box, Qt::AlignCenter, main);
  p.restore();
  if (opening) {
    // Starts at u = 0.4 and ends near 0.73, after the title. The same value fades the line in,
    // lifts it into place and widens the accent stroke from the middle.
    const double sub = ease_out((u - 0.4) * 3);
    p.save();
    p.setOpacity(sub);
    p.setFont(font_px(m * 0.05));
    p.setPen(text_colour);
    p.drawText(QRectF(0, h * 0.58 + (1 - sub) * m * 0.03, w, m * 0.08), Qt::AlignCenter, look.line);
    p.setPen(QPen(look.accent, m * 0.006, Qt::SolidLine, Qt::RoundCap));
    const double half = w * 0.08 * sub;
    p.drawLine(QPointF(w / 2.0 - half, h * 0.58), QPointF(w / 2.0 + half, h * 0.58));
    p.restore();
  }
  return image;
}

QImage rounded_logo(const QImage& picture) {
  QImage logo = transparent(kLogoSide, kLogoSide);
  QPainter p(&logo);
  prepare(p);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, kLogoSide, kLogoSide), kLogoSide * 0.12, kLogoSide * 0.12);
  p.setClipPath(clip);
  // Stretches the picture to a square, so callers pass square ones to avoid distortion. The clip
  // must be set before this and leaves the corners transparent.
  p.drawImage(QRectF(0, 0, kLogoSide, kLogoSide), picture);
  return logo;
}

QImage sticker_logo(Sticker kind, const QColor& colour) {
  QImage logo = tile_background(kLogoSide, colour);
  QPainter p(&logo);
  prepare(p);
  // At phase 0 the first falling heart is fully transparent. At 0.45 the three stand at about
  // 0.45, 0.78 and 0.12 of the fall, so all can be seen.
  const double phase = kind == Sticker::twinkle ? 0.2 : kind == Sticker::falling_hearts ? 0.45 : 0;
  draw_centred(p, sticker(kind, 256, phase), QRectF(10, 10, kLogoSide - 20, kLogoSide - 20));
  return logo;
}

QImage border_logo(Border kind) {
  QImage logo = tile_background(kLogoSide, ink);
  QPainter p(&logo);
  prepare(p);
  // 72 x 40.5 has the 16:9 shape of both the scene and the border below, so neither is distorted.
  const QRectF frame(4, 17.5, 72, 40.5);
  p.drawImage(frame, day_scene(288, 162));
  p.drawImage(frame, border(kind, 640, 360));
  return logo;
}

QImage caption_logo(Caption kind) {
  QImage scene = day_scene(320, 320);
  QPainter p(&scene);
  prepare(p);
  // The box keeps the 4:1 shape of the 640 x 160 caption. The whole scene is later reduced from
  // 320 to 80 px, which is why the font is as large as 40.
  const QRectF box(8, 176, 304, 76);
  p.drawImage(box, caption_box(kind, 640, 160));
  p.setFont(font_px(40, true));
  bool ok = false;
  // Six digits leave the alpha byte at 0, but fromRgb ignores it and the colour is opaque.
  p.setPen(QColor::fromRgb(caption_text_colour(kind).mid(2).toUInt(&ok, 16)));
  // The bubble's body ends at 0.78 of the height, so the lower 22% is cut off to centre the words
  // on the body and not on the tail.
  p.drawText(kind == Caption::bubble ? box.adjusted(0, 0, 0, -box.height() * 0.22) : box,
             Qt::AlignCenter, QStringLiteral("字幕"));
  // Painting on the scene ends before rounded_logo reads it.
  p.end();
  return rounded_logo(scene);
}

// At 2.6 of 3 seconds u is about 0.87, when both the title and the line below it have fully
// appeared.
QImage theme_logo(Theme kind) { return rounded_logo(theme_card(kind, true, 2.6, 3.0, 320, 320)); }

}  // namespace effectpack::art
