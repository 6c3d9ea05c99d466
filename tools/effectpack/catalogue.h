#pragma once
// What the starter pack offers: every item of the nine effect types with
// its category, its name as the program shows it, and what its files are
// made of. The builder turns this into files and catalogue texts.

#include <QString>
#include <vector>

#include "tools/effectpack/artwork.h"
#include "tools/effectpack/colour_lut.h"
#include "tools/effectpack/synth.h"

namespace effectpack {

struct Category {
  const char* id;  // also a folder name: plain ASCII
  QString name;
};

struct Theme_Item {
  const char* key;
  QString name;
  Category category;
  art::Theme look;
  int root_note;  // the key of its opening and closing sound
  const char* filter_key;
  const char* border_key;
  const char* music_key;
};

struct Music_Item {
  const char* key;
  QString name;
  synth::Track (*make)();
};

struct Caption_Item {
  const char* key;
  Category category;
  art::Caption look;
  QString text;
};

struct Sticker_Item {
  const char* key;
  QString name;
  Category category;
  art::Sticker look;
  QColor tile;
  double width = 0.2;  // fraction of the picture's width
  int duration_s = 5;
  bool animated = false;  // a GIF loop rather than a still picture
  // Motion across the picture (animations only).
  int motion = 0;
  double motion_x = 0;
  double motion_y = 0;
  int motion_mode_x = 0;
  int motion_mode_y = 0;
  synth::Track (*sound)() = nullptr;  // sound stickers only
};

struct Border_Item {
  const char* key;
  QString name;
  Category category;
  art::Border look;
};

struct Filter_Item {
  const char* key;
  QString name;
  Category category;
  Grade grade;
  // What follows the look-up table in the filter text ("" for nothing).
  const char* finish;
};

struct Transition_Item {
  int fade_id;
  QString name;
  Category category;
};

std::vector<Theme_Item> themes();
std::vector<Music_Item> music();
std::vector<Caption_Item> captions();
std::vector<Sticker_Item> animations();
std::vector<Sticker_Item> sounds();
std::vector<Sticker_Item> decorations();
std::vector<Border_Item> borders();
std::vector<Filter_Item> filters();
std::vector<Transition_Item> transitions();

// The marker that the engine replaces by a filter's own file.
inline constexpr const char* kFilterFileMarker = "##!!&&";

}  // namespace effectpack
