#pragma once
// The play window's own record of one applied effect, built from an effect
// tile's report (overlay tiles go straight to the overlay edit box instead):
// what was applied and how, the theme's videos and the material link.

#include <string>

#include <QtGlobal>

#include "services/gui/effectarea/tile_report.h"

// An effect material: its uuid, the theme's pre-video and post-video files
// and the id used for the material link.
struct EffectMaterial {
  std::wstring uuid;
  std::wstring preVideo;
  std::wstring postVideo;
  int id = 0;
  std::wstring linkText;
};

struct EffectPanelEvent {
  bool applied = false;
  int operation = 0;
  int state = 0;  // 1: switched on
  qint64 value1 = 0;
  qint64 value2 = 0;
  EffectMaterial* material = nullptr;
  int music = -1;  // 0 or more when the music effect carries music
};

// The data of GuiCmd 20 (a link to the material centre).
struct GuiMaterialLink {
  int id = 0;
  std::wstring text;
};
