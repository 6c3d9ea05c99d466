#pragma once
// Every picture of the pack, drawn by code in the look of design.h: the
// stickers of decorations, animations and sound stickers, the border
// frames, the subtitle boxes, the theme cards and the tile pictures
// (logos) of every kind of item.

#include <QColor>
#include <QImage>
#include <QString>

namespace effectpack::art {

enum class Sticker {
  heart,
  star,
  rainbow,
  crown,
  balloons,
  note,
  bell,
  popper,
  drum,
  wand,
  falling_hearts,
  twinkle,
  balloon,
  butterfly,
};
// phase 0..1 runs an animated sticker through one loop.
QImage sticker(Sticker kind, int side, double phase = 0);

enum class Border { simple, polaroid, rounded, film, stars, lace };
QImage border(Border kind, int width, int height);

enum class Caption { bar, bubble, note, ribbon };
QImage caption_box(Caption kind, int width, int height);
// The colour a caption's text is drawn in, as the engine takes it.
QString caption_text_colour(Caption kind);

struct Theme_Look {
  QColor top;
  QColor bottom;
  QColor accent;
  QString title;
  QString line;
  QString closing;
};
enum class Theme { birthday, travel, family, youth };
Theme_Look theme_look(Theme kind);
// A picture of the theme's opening (or closing) card at t of length
// seconds.
QImage theme_card(Theme kind, bool opening, double t, double length, int width, int height);

// Tile pictures, side x side.
constexpr int kLogoSide = 80;
QImage sticker_logo(Sticker kind, const QColor& tint);
QImage border_logo(Border kind);
QImage caption_logo(Caption kind);
QImage theme_logo(Theme kind);
// picture with the tiles' rounded corners.
QImage rounded_logo(const QImage& picture);

}  // namespace effectpack::art
