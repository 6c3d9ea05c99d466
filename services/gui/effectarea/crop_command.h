#pragma once
// What the size owner tells the crop layer over the preview (through the
// play window, as event 8): a record laid out as a TileReport with the
// command code in the place of the kind, followed by five integers.

#include "services/gui/effectarea/tile_report.h"

struct CropCommand {
  TileReport report{false, 0, 1, nullptr};
  int ratioMode = 0;  // 1 16:9, 2 4:3, 3 1:1, else the source ratio width:height
  int width = 0;      // the source picture size
  int height = 0;
  int x = 0;  // code 16: where the stored box goes
  int y = 0;
};

enum CropCode : int {
  CropEditAgain = 10,     // show the box for editing where it was
  CropShowForRatio = 11,  // show the layer for a ratio and a source size
  CropHide = 12,
  CropStore = 13,  // store the box, report it and lock it
  CropLock = 14,
  CropClear = 15,       // empty the stored box and hide the layer
  CropShowStored = 16,  // show a stored box at (x, y) for a ratio and a source size
};
