// Draws the plain skin's pictures at build time: small state strips, icons
// and marks made of shapes, and the effect tabs' titles, written as PNG
// files under the given folder (build/bin). It runs on Qt's offscreen
// platform, so no display is needed; the titles use whatever CJK font the
// machine has (set-up installs one) and are left out without one.
//   aro_skin_painter <output folder>

#include <cstdio>
#include <functional>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

const QColor kBlue(51, 180, 233);
const QColor kDarkBlue(46, 111, 188);
const QColor kGrey(153, 153, 153);
const QColor kLightGrey(214, 219, 226);
const QColor kRed(239, 63, 34);
const QColor kGreen(76, 175, 80);

struct Picture {
  const char* path;
  int width;
  int height;
  std::function<void(QPainter&)> draw;
};

void checkMark(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  path.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
  path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
  path.lineTo(box.left() + box.width() * 0.8, box.top() + box.height() * 0.3);
  p.drawPath(path);
}

void cross(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(box.topLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomLeft());
}

void checkbox(QPainter& p, const QColor& border, const QColor& fill, bool tick) {
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRect(QRectF(0.5, 0.5, 10, 10));
  if (tick) checkMark(p, QRectF(0, 0, 11, 11), Qt::white, 1.6);
}

// A round badge with an exclamation mark (errors) or a tick.
void badge(QPainter& p, int size, const QColor& colour, bool error) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  if (!error) {
    checkMark(p, QRectF(size * 0.15, size * 0.12, size * 0.7, size * 0.7), Qt::white, size / 10.0);
    return;
  }
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(size * 0.45, size * 0.2, size * 0.1, size * 0.42), 2, 2);
  p.drawEllipse(QRectF(size * 0.44, size * 0.68, size * 0.12, size * 0.12));
}

// A 40 x 20 strip of a close or delete button: the normal frame (a round
// fill, none when transparent, and a cross) and the hovered one (red).
void crossStrip(QPainter& p, const QColor& normalFill, const QColor& normalCross) {
  p.setPen(Qt::NoPen);
  p.setBrush(normalFill);
  if (normalFill.alpha() > 0) p.drawEllipse(QRectF(1, 1, 18, 18));
  cross(p, QRectF(6, 6, 8, 8), normalCross, 1.6);
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(QRectF(21, 1, 18, 18));
  cross(p, QRectF(26, 6, 8, 8), Qt::white, 1.6);
}

// A strip of equal frames side by side, one rounded button per frame.
void buttonStrip(QPainter& p, int frameWidth, int height, const std::vector<QColor>& fills) {
  for (size_t i = 0; i < fills.size(); ++i) {
    p.setPen(QPen(fills[i].darker(115), 1));
    p.setBrush(fills[i]);
    p.drawRoundedRect(QRectF(i * frameWidth + 0.5, 0.5, frameWidth - 1, height - 1), 3, 3);
  }
}

// The logo: a play triangle on a rounded blue square.
void logo(QPainter& p, int size) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
  p.setBrush(Qt::white);
  QPainterPath play;
  play.moveTo(size * 0.38, size * 0.27);
  play.lineTo(size * 0.74, size * 0.5);
  play.lineTo(size * 0.38, size * 0.73);
  play.closeSubpath();
  p.drawPath(play);
}

// A tag with a triangle pointing forward (pre-video) or back (post-video).
void themeTag(QPainter& p, bool forward) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 140));
  p.drawRoundedRect(QRectF(0, 0, 47, 22), 4, 4);
  p.setBrush(Qt::white);
  QPainterPath arrow;
  if (forward) {
    arrow.moveTo(18, 5);
    arrow.lineTo(30, 11);
    arrow.lineTo(18, 17);
  } else {
    arrow.moveTo(29, 5);
    arrow.lineTo(17, 11);
    arrow.lineTo(29, 17);
  }
  arrow.closeSubpath();
  p.drawPath(arrow);
}

// True when a font can draw the tab titles.
bool haveTitleFont() {
  static const bool have = !QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty();
  return have;
}

// One effect tab: three frames of 76 x 40 (normal, hovered, checked), each
// with the tab's title in white.
Picture effectTab(const char* path, const char* utf8Title, QColor normal, QColor hover) {
  const QString title = QString::fromUtf8(utf8Title);
  return {path, 228, 40, [normal, hover, title](QPainter& p) {
            buttonStrip(p, 76, 40, {normal, hover, normal.darker(125)});
            if (!haveTitleFont()) return;
            QFont font(QFontDatabase().families(QFontDatabase::SimplifiedChinese).first());
            font.setPixelSize(14);
            p.setFont(font);
            p.setPen(Qt::white);
            for (int i = 0; i < 3; ++i)
              p.drawText(QRect(i * 76, 0, 76, 40), Qt::AlignCenter, title);
          }};
}

// The strip's scissors, one 24 x 24 frame each for normal, hovered and
// pressed: two rings and two crossing blades.
void scissors(QPainter& p) {
  const QColor blades[] = {kGrey, kBlue, kDarkBlue};
  for (int i = 0; i < 3; ++i) {
    const qreal x = i * 24;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x + 0.5, 0.5, 23, 23));
    p.setPen(QPen(blades[i], 2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QLineF(x + 7, 5, x + 15, 15));
    p.drawLine(QLineF(x + 17, 5, x + 9, 15));
    p.drawEllipse(QRectF(x + 5, 14, 5, 5));
    p.drawEllipse(QRectF(x + 14, 14, 5, 5));
  }
}

// The cut position's tip: a dark band with a clock face where the label's
// text (drawn from x 36 on) does not go.
void cutDuration(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 190));
  p.drawRoundedRect(QRectF(0, 0, 100, 22), 4, 4);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(11, 4, 14, 14));
  p.drawLine(QLineF(18, 11, 18, 7));
  p.drawLine(QLineF(18, 11, 21, 11));
}

// The "no effect" tile: a struck-through circle on a light square.
void noneTile(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(244, 244, 244));
  p.drawRect(QRectF(0, 0, 80, 80));
  p.setPen(QPen(kGrey, 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(22, 22, 36, 36));
  p.drawLine(QLineF(28.5, 51.5, 51.5, 28.5));
}

// The state marks of the upload tables, 16 x 16: a round mark of the
// state's colour with a white sign.
enum class StateSign { tick, exclamation, clock, arrow, bars, bar, dots, twin };

void stateMark(QPainter& p, const QColor& colour, StateSign sign) {
  if (sign == StateSign::tick || sign == StateSign::exclamation) {
    badge(p, 16, colour, sign == StateSign::exclamation);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  const QPen white(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(white);
  p.setBrush(Qt::NoBrush);
  switch (sign) {
    case StateSign::clock:
      p.drawLine(QLineF(8, 8, 8, 4.5));
      p.drawLine(QLineF(8, 8, 10.5, 9.5));
      break;
    case StateSign::arrow:
      p.drawLine(QLineF(8, 12, 8, 4.5));
      p.drawLine(QLineF(5, 7.5, 8, 4.5));
      p.drawLine(QLineF(11, 7.5, 8, 4.5));
      break;
    case StateSign::bars:
      p.drawLine(QLineF(6.5, 5, 6.5, 11));
      p.drawLine(QLineF(9.5, 5, 9.5, 11));
      break;
    case StateSign::bar: p.drawLine(QLineF(4.5, 8, 11.5, 8)); break;
    case StateSign::dots:
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      for (const qreal x : {4.5, 8.0, 11.5}) p.drawEllipse(QPointF(x, 8), 1.2, 1.2);
      break;
    case StateSign::twin:
      p.setPen(QPen(Qt::white, 1.2));
      p.drawRect(QRectF(4.5, 4.5, 5, 5));
      p.drawRect(QRectF(6.5, 6.5, 5, 5));
      break;
    default: break;
  }
}

Picture statePicture(const char* path, const QColor& colour, StateSign sign) {
  return {path, 16, 16, [colour, sign](QPainter& p) { stateMark(p, colour, sign); }};
}

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> list = {
      // Warning box check box and its icons.
      {"res/frame/button/checkbox_normal.png", 11, 11,
       [](QPainter& p) { checkbox(p, kGrey, Qt::white, false); }},
      {"res/frame/button/checkbox_selected.png", 11, 11,
       [](QPainter& p) { checkbox(p, kBlue, kBlue, true); }},
      {"res/frame/button/checkbox_disable.png", 11, 11,
       [](QPainter& p) { checkbox(p, kLightGrey, QColor(240, 240, 240), false); }},
      {"res/frame/misc/error_tip.png", 40, 40, [](QPainter& p) { badge(p, 40, kRed, true); }},
      {"res/setting/settings_icon_ok.png", 40, 40,
       [](QPainter& p) { badge(p, 40, kGreen, false); }},
      // Play bar handle: normal left, hovered right.
      {"res/frame/misc/controlbar_icon_progress_slider.png", 32, 16,
       [](QPainter& p) {
         p.setPen(QPen(kBlue, 2));
         p.setBrush(Qt::white);
         p.drawEllipse(QRectF(2, 2, 12, 12));
         p.setBrush(kBlue);
         p.drawEllipse(QRectF(18, 2, 12, 12));
       }},
      // Scroll bar arrows (drawn zero wide by the strips, kept for others).
      {"res/frame/scrollbar/up.png", 9, 9,
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(kGrey);
         p.drawPolygon(QPolygonF({QPointF(4.5, 2), QPointF(8, 7), QPointF(1, 7)}));
       }},
      {"res/frame/scrollbar/down.png", 9, 9,
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(kGrey);
         p.drawPolygon(QPolygonF({QPointF(1, 2), QPointF(8, 2), QPointF(4.5, 7)}));
       }},
      // Time tip: 13-pixel caps, a 16-pixel middle piece with the pointer.
      {"res/frame/misc/white_tips_bg.png", 46, 30,
       [](QPainter& p) {
         QPainterPath tip;
         tip.addRoundedRect(QRectF(0.5, 0.5, 45, 23), 4, 4);
         QPainterPath pointer;
         pointer.moveTo(17, 23);
         pointer.lineTo(23, 29);
         pointer.lineTo(29, 23);
         pointer.closeSubpath();
         p.setPen(QPen(kLightGrey, 1));
         p.setBrush(Qt::white);
         p.drawPath(tip.united(pointer));
       }},
      // Close button of dialogs: normal, hovered.
      {"res/frame/button/btn_close.png", 40, 20,
       [](QPainter& p) { crossStrip(p, Qt::transparent, kGrey); }},
      // Title-bar close button of the dialogs (style sheet pictures).
      {"res/frame/button/dialog_close.png", 12, 12,
       [](QPainter& p) { cross(p, QRectF(1.5, 1.5, 9, 9), kGrey, 1.6); }},
      {"res/frame/button/dialog_close_hover.png", 12, 12,
       [](QPainter& p) { cross(p, QRectF(1.5, 1.5, 9, 9), Qt::white, 1.6); }},
      // Round close button of the dialogs without a title bar.
      {"res/frame/button/round_btn_close.png", 40, 20,
       [](QPainter& p) { crossStrip(p, QColor(200, 200, 200), Qt::white); }},
      // Red bubble of field checks: the arrow lies in columns 18 to 29 of
      // the bottom 11 rows.
      {"res/frame/misc/red_tips_bg.png", 48, 42,
       [](QPainter& p) {
         QPainterPath bubble;
         bubble.addRoundedRect(QRectF(0, 0, 48, 32), 5, 5);
         QPainterPath arrow;
         arrow.moveTo(18, 31);
         arrow.lineTo(23.5, 41);
         arrow.lineTo(30, 31);
         arrow.closeSubpath();
         p.setPen(Qt::NoPen);
         p.setBrush(kRed);
         p.drawPath(bubble.united(arrow));
       }},
      // Plain text button: normal, hovered, disabled.
      {"res/frame/button/s_button.png", 180, 26,
       [](QPainter& p) {
         buttonStrip(p, 60, 26, {Qt::white, QColor(232, 246, 252), QColor(240, 240, 240)});
       }},
      // Delete button of the strip cells: normal left, hovered right.
      {"res/frame/button/btn_delete.png", 40, 20,
       [](QPainter& p) { crossStrip(p, QColor(0, 0, 0, 120), Qt::white); }},
      {"res/frame/effectpanel/img_border.png", 84, 84,
       [](QPainter& p) {
         p.setPen(QPen(kLightGrey, 1));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(0.5, 0.5, 83, 83));
       }},
      {"res/frame/effectpanel/none.png", 80, 80, noneTile},
      {"res/frame/button/btn_cut.png", 72, 24, scissors},
      {"res/frame/button/cut_duration.png", 100, 22, cutDuration},
      {"res/setting/settings_logo.png", 64, 64, [](QPainter& p) { logo(p, 64); }},
      {"res/frame/logo32.png", 32, 32, [](QPainter& p) { logo(p, 32); }},
      {"res/setting/menu_item_down.png", 10, 26,
       [](QPainter& p) { p.fillRect(QRect(0, 0, 10, 26), QColor(232, 246, 252)); }},
      {"res/frame/misc/shadow.png", 50, 50,
       [](QPainter& p) { p.fillRect(QRect(0, 0, 50, 50), Qt::white); }},
      // Theme and transition marks of the strip cells.
      {"skin/mv/pre.png", 47, 22, [](QPainter& p) { themeTag(p, true); }},
      {"skin/mv/post.png", 47, 22, [](QPainter& p) { themeTag(p, false); }},
      {"skin/mv/transiton.png", 22, 16,
       [](QPainter& p) {
         p.setPen(QPen(kBlue, 1));
         p.setBrush(QColor(51, 180, 233, 90));
         p.drawRect(QRectF(1.5, 1.5, 11, 11));
         p.setBrush(kBlue);
         p.drawRect(QRectF(8.5, 3.5, 11, 11));
       }},
      {"skin/mv/nopicture.png", 100, 56,
       [](QPainter& p) { p.fillRect(QRect(0, 0, 100, 56), QColor(230, 230, 230)); }},
      {"skin/mv/nopicturefirst.png", 100, 56,
       [](QPainter& p) { p.fillRect(QRect(0, 0, 100, 56), QColor(220, 220, 220)); }},
      // Effect tabs: normal, hovered, checked; each in its tab's colours.
      effectTab("skin/mv/theme.png", "主题", QColor(248, 119, 119), QColor(255, 137, 137)),
      effectTab("skin/mv/music.png", "配乐", QColor(90, 202, 248), QColor(108, 212, 255)),
      effectTab("skin/mv/subtitle.png", "字幕", QColor(241, 179, 119), QColor(245, 196, 196)),
      effectTab("skin/mv/animation.png", "动画", QColor(154, 171, 236), QColor(179, 193, 244)),
      effectTab("skin/mv/sound.png", "音效", QColor(190, 182, 110), QColor(209, 203, 149)),
      effectTab("skin/mv/decoration.png", "饰品", QColor(139, 191, 234), QColor(150, 207, 255)),
      effectTab("skin/mv/border.png", "边框", QColor(116, 206, 119), QColor(139, 218, 141)),
      effectTab("skin/mv/filter.png", "滤镜", QColor(236, 132, 216), QColor(242, 156, 225)),
      effectTab("skin/mv/transitons.png", "转场", QColor(236, 132, 216), QColor(242, 126, 225)),
      effectTab("skin/mv/size.png", "尺寸", QColor(100, 202, 193), QColor(104, 212, 203)),
      // Upload table states (the row delegate picks them by state key).
      statePicture("res/upload/upload_state/normal.png", kGreen, StateSign::tick),
      statePicture("res/upload/upload_state/checking.png", QColor(245, 166, 35), StateSign::clock),
      statePicture("res/upload/upload_state/encoding.png", kDarkBlue, StateSign::dots),
      statePicture("res/upload/upload_state/blocked.png", kRed, StateSign::bar),
      statePicture("res/upload/upload_state/uploading.png", kBlue, StateSign::arrow),
      statePicture("res/upload/upload_state/paused.png", kGrey, StateSign::bars),
      statePicture("res/upload/upload_state/wait.png", kGrey, StateSign::clock),
      statePicture("res/upload/upload_state/hashing.png", kBlue, StateSign::dots),
      statePicture("res/upload/upload_state/error.png", kRed, StateSign::exclamation),
      statePicture("res/upload/upload_state/repeated.png", QColor(245, 166, 35), StateSign::twin),
      statePicture("res/upload/upload_state/processing.png", kGrey, StateSign::dots),
      // Music list rows: normal, hovered, selected bands of 30 pixels.
      {"skin/music/bg.png", 300, 90,
       [](QPainter& p) {
         p.fillRect(QRect(0, 0, 300, 30), QColor(250, 250, 250));
         p.fillRect(QRect(0, 30, 300, 30), QColor(232, 246, 252));
         p.fillRect(QRect(0, 60, 300, 30), QColor(210, 236, 250));
       }},
  };
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: aro_skin_painter <output folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (const Picture& picture : pictures()) {
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      picture.draw(painter);
    }
    const QString path = root + '/' + QString::fromLatin1(picture.path);
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "aro_skin_painter: cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
