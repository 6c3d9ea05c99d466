#pragma once
// The skin painter's drawing kit: the skin's colours, the record of one
// picture, and the shapes and captions the pictures are made of. Every
// picture is drawn with shapes and the machine's own fonts only.

#include <functional>
#include <vector>

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace skin {

const QColor kBlue(51, 180, 233);
const QColor kBlueHover(71, 194, 243);
const QColor kBluePressed(41, 160, 213);
const QColor kDarkBlue(46, 111, 188);
const QColor kNavy(63, 83, 116);
const QColor kNavyHover(88, 112, 150);
const QColor kGrey(153, 153, 153);
const QColor kDarkGrey(102, 102, 102);
const QColor kLightGrey(214, 219, 226);
const QColor kPale(244, 247, 250);
const QColor kDisabled(200, 200, 200);
const QColor kRed(239, 63, 34);
const QColor kGreen(76, 175, 80);
const QColor kOrange(245, 166, 35);

// One picture: its path under the program's folder, its size and how to
// draw it. A picture with more than one frame is an animation (GIF); the
// frame index is handed to the drawing.
struct Picture {
  const char* path;
  int width;
  int height;
  std::function<void(QPainter&, int frame)> draw;
  int frames = 1;
};

// A still picture.
Picture still(const char* path, int width, int height, std::function<void(QPainter&)> draw);

// The font the captions are written in: the machine's Chinese font when it
// has one, pixel sized.
QFont captionFont(int pixelSize, bool bold = false);

// A caption centred (or aligned by flags) in a box.
void caption(QPainter& p, const QRectF& box, const QString& text, int pixelSize,
             const QColor& colour, bool bold = false, int flags = Qt::AlignCenter);
inline void caption(QPainter& p, const QRectF& box, const char* utf8, int pixelSize,
                    const QColor& colour, bool bold = false, int flags = Qt::AlignCenter) {
  caption(p, box, QString::fromUtf8(utf8), pixelSize, colour, bold, flags);
}

// Shapes drawn into a box.
void checkMark(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void cross(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void chevron(QPainter& p, const QRectF& box, const QColor& colour, qreal width, int direction);
void triangle(QPainter& p, const QRectF& box, const QColor& colour, int direction);
void plus(QPainter& p, const QRectF& box, const QColor& colour, qreal width);

// A rounded box with a pointer: the triangle from `from` over `tip` to
// `to`, joined to the box.
QPainterPath pointedBox(const QRectF& body, qreal radius, const QPointF& from, const QPointF& tip,
                        const QPointF& to);

// A filled rounded button face with a one-pixel border one shade darker.
void buttonFace(QPainter& p, const QRectF& box, const QColor& fill, qreal radius = 3);

// Frames side by side, each a rounded button face of its colour.
void buttonStrip(QPainter& p, int frameWidth, int height, const std::vector<QColor>& fills,
                 qreal radius = 3);

// A strip of frames of the same drawing in a colour per frame.
void iconStrip(QPainter& p, int frameWidth, const std::vector<QColor>& colours,
               const std::function<void(QPainter&, const QRectF&, const QColor&)>& icon);

// Pictures of people and things, drawn into a box in one colour.
void personIcon(QPainter& p, const QRectF& box, const QColor& colour);
void gearIcon(QPainter& p, const QRectF& box, const QColor& colour);
void arrowUpIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void arrowDownIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void refreshIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void bubbleIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
// A ring with a sign in it ("?" for help, "i" for about).
void circledSign(QPainter& p, const QRectF& box, const QColor& colour, qreal width,
                 const char* sign);
void playIcon(QPainter& p, const QRectF& box, const QColor& colour);
void pauseIcon(QPainter& p, const QRectF& box, const QColor& colour);
void trashIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void pencilIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void folderIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void clockIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void rotateIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width, bool clockwise);
void speakerIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void filmIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void photoIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void scissorsIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void starIcon(QPainter& p, const QRectF& box, const QColor& fill, const QColor& outline);
void lockIcon(QPainter& p, const QRectF& box, const QColor& colour);
void paletteIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void musicIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
void microphoneIcon(QPainter& p, const QRectF& box, const QColor& colour, qreal width);

// A round badge with an exclamation mark (errors) or a tick.
void badge(QPainter& p, const QRectF& box, const QColor& colour, bool error);

// The program's logo: a play triangle on a rounded blue square.
void logo(QPainter& p, const QRectF& box);

// A round spinner of twelve spokes, the lit one at the given step.
void spinner(QPainter& p, const QRectF& box, int step, const QColor& colour);

}  // namespace skin
