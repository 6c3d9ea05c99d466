#pragma once
// The overlay requests of the embellish screen: subtitles (510),
// animations (520), sound effects (530) and decorations (550) are drawn by
// the multimedia engine; these builders ask it to add, change, scale, find
// and delete them, and read its answers. Each blocks the calling (UI)
// thread until the engine has answered. Numbers are written without the
// locale; texts go as they are (the engine escapes them for its filters).

#include <string>

#include <QColor>
#include <QString>
#include <QtGlobal>

struct EffectInfo;

struct OverlayPlacement {
  int id = 0;
  int effectType = 0;
  double fontSize = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  qint64 from = 0;
  qint64 duration = 0;
  QString fontColor;
  QString text;
  QString overlayFile;
  QString fontFile;
};

// "multimedia.add_overlay"; the answer text (the new id as a decimal text).
std::wstring addOverlay(const QString& uuid, int effectCode, const EffectInfo* record);
// The id an add answer names; 0 for a text that is not a whole number.
int overlayIdFromAnswer(const std::wstring& answer);
std::wstring setOverlay(const OverlayPlacement& placement);
std::wstring delOverlay(int id);
// Both values scaled to the preview by the engine; unchanged when the
// answer does not parse.
void adjustOverlayPlaySize(double& overlayWidth, double& fontSize);
// The overlay under (x, y) at time; id 0 when there is none.
OverlayPlacement getOverlayByMouse(qint64 time, double x, double y);

// "0x" and two upper-case hex digits each for red, green and blue.
QString colourText(const QColor& colour);
// An invalid colour unless the text is exactly "0x" plus six hex digits.
QColor colourFromText(const QString& text);
