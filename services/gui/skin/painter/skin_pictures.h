#pragma once
// The skin's pictures, by the part of the program that shows them.

#include <vector>

#include "services/gui/skin/painter/skin_kit.h"

namespace skin {

// The shell: navigation bar, menus, dialogs and the widget kit.
void addFramePictures(std::vector<Picture>& out);
// The editing workspace, the embellish screen, the effect panels and the
// material centre.
void addEditingPictures(std::vector<Picture>& out);
// The works manager and the upload screens.
void addWorksPictures(std::vector<Picture>& out);

}  // namespace skin
