#pragma once
// The pack's look: one palette, one font and a few motifs drawn as paths,
// so that every tile, sticker, border and clip of the pack belongs to the
// same set. Motifs are drawn into a rectangle and scale with it.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace effectpack::design {

// The palette: soft, warm colours with one dark ink.
inline const QColor coral{0xF4, 0x7C, 0x7C};
inline const QColor peach{0xF7, 0xB2, 0x67};
inline const QColor sun{0xF9, 0xD5, 0x6E};
inline const QColor mint{0x7E, 0xD6, 0xA5};
inline const QColor sky{0x6C, 0xC3, 0xF0};
inline const QColor lavender{0xA2, 0x9B, 0xFE};
inline const QColor rose{0xF7, 0x8F, 0xB3};
inline const QColor ink{0x3D, 0x3D, 0x4E};
inline const QColor cream{0xFF, 0xF8, 0xEE};

// A lighter form of colour for backgrounds (amount 0..1 towards white).
QColor tint(const QColor& colour, double amount);

// Loads the pack's font once; its family name.
QString font_family();
void set_font_file(const QString& path);

// A painter on image with antialiasing for shapes, text and pictures.
void prepare(QPainter& painter);
// A transparent picture of that size.
QImage transparent(int width, int height);

// Motifs, each filling rect.
QPainterPath heart(const QRectF& rect);
QPainterPath star(const QRectF& rect, int points = 5, double inner = 0.45);
void draw_balloon(QPainter& p, const QRectF& rect, const QColor& colour);
void draw_crown(QPainter& p, const QRectF& rect);
void draw_rainbow(QPainter& p, const QRectF& rect);
void draw_note(QPainter& p, const QRectF& rect, const QColor& colour);
void draw_sun(QPainter& p, const QRectF& rect, double turn = 0);
void draw_cloud(QPainter& p, const QRectF& rect, const QColor& colour);
void draw_butterfly(QPainter& p, const QRectF& rect, double flap = 1);
void draw_bell(QPainter& p, const QRectF& rect);
void draw_popper(QPainter& p, const QRectF& rect);
void draw_drum(QPainter& p, const QRectF& rect);
void draw_wand(QPainter& p, const QRectF& rect);
void draw_plane(QPainter& p, const QRectF& rect, double angle_deg = 0);
void draw_flower(QPainter& p, const QRectF& rect, const QColor& petals);
// A shape filled with colour and outlined in white, as every sticker is.
void fill_outlined(QPainter& p, const QPainterPath& path, const QColor& colour, double outline);

// The two sample pictures that tiles show effects on: a sunny landscape
// (day) and a sea under clouds (sea).
QImage day_scene(int width, int height);
QImage sea_scene(int width, int height);

// A tile picture: a rounded square in a light tint of colour.
QImage tile_background(int side, const QColor& colour);
// image scaled into a square tile of side with a margin, centred.
void draw_centred(QPainter& p, const QImage& image, const QRectF& into);

}  // namespace effectpack::design
