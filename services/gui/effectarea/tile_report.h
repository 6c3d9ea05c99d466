#pragma once
// The plain records an effect tile carries and reports: the tile kinds, the
// mouse operation codes, the report a tile hands to its panel while it emits,
// and the overlay record every effect tile keeps by value.

#include <QString>

class QResourceWndBase;

// The kind a tile keeps and reports; the play window dispatches on it.
// Kind 9 is reserved for the output size, which no tile has.
enum TileKind : int {
  TileTheme = 1,
  TileColourFilter = 2,
  TileBorder = 3,
  TileSubtitle = 5,
  TileAnimation = 6,
  TileDecoration = 7,
  TileSoundEffect = 8,
  TileOutputSize = 9,
  TileTransition = 17,  // also the no-transition tile
  TileNoTheme = 18,
  TileNoBorder = 19,
  TileNoColourFilter = 20,
};

// Mouse operations a tile reports.
enum TileOperation : int {
  TileLeftPress = 0,
  TileLeftRelease = 1,
  TileMove = 2,
  TileLeftDrag = 3,
  TileOtherPress = 8,
  TileOtherRelease = 9,
};

// Lives on the emitting tile's stack for the duration of the emission only:
// receivers connected directly read it; anything queued takes a copy.
struct TileReport {
  bool selects = false;  // with operation 1: move the panel's selection mark here
  int kind = 0;
  int operation = 0;
  QResourceWndBase* tile = nullptr;
};

// Overlay type codes of the engine and the codes of the other tiles.
enum OverlayCode : int {
  OverlayCodeTheme = 1,
  OverlayCodeNoTransition = 21,
  OverlayCodeFilterOrTransition = 100,
  OverlayCodeBorder = 300,
  OverlayCodeSubtitle = 510,
  OverlayCodeAnimation = 520,
  OverlayCodeSoundEffect = 530,
  OverlayCodeDecoration = 550,
};

// What an effect tile carries (a value; copied member by member). A default
// record has zero numbers and empty texts.
struct OverlayInfo {
  int effectCode = 0;
  int limit = 0;
  QString uuid;
  QString logoFile;  // the four overlay kinds only
  QString name;      // decoration: its name; subtitle, animation, sound: logo path
  int duration = 0;
  double overlayWidth = 0;
  double secondValue = 0;  // subtitles: font size; animations: overlay width
  QString text;            // subtitles: the text; theme, border, filter, transition: logo path
  QString overlayFile;
  QString fontFile;   // subtitles only
  QString fontColor;  // subtitles only
};

// What an owner of the effect area reports to the effect container, and the
// container onwards to the play window. Tile reports travel with event 0.
enum ResourceWndEvent : int {
  ResourceApplied = 0,       // with a TileReport: a tile was pressed, released or moved
  ResourceVolume = 1,        // open the volume dialog
  ResourceRelay = 2,         // hand the record to the container (GuiCmd 35)
  ResourceRestart = 3,       // the effect type changed: restart the preview
  ResourceThemeRemoved = 4,  // a theme's materials were removed (data: its ThemeInfo)
  ResourcePause = 6,
  ResourcePlay = 7,
  ResourceCrop = 8,         // with a record: a crop command
  ResourceShowPicture = 9,  // show the picture at the last position
};

// What the music owner reports with events 0, 1, 6 and 7: a report of kind 4
// (music), then six zeros where a crop command keeps its numbers, then the
// value: 1 music applied, -1 music removed, 0 otherwise.
struct MusicReport {
  TileReport report{false, 4, 1, nullptr};
  int unused[6] = {0, 0, 0, 0, 0, 0};
  int value = 0;
};
