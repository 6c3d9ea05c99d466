#pragma once
// What the editing journeys share: saving the work on screen through the
// save dialog and finding the file it made.

#include <filesystem>
#include <string>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {

class Editing_Journey : public Journey {
 protected:
  // Saves through the screen's 保存视频 button and the single-save dialog
  // into `folder` under `name` (the dialog's proposals when empty) and
  // waits until the save-completed window shows. The saved file.
  fs::path save_work(const fs::path& folder = {}, const std::string& name = {});
  // The files the program saved into a folder, none half-written.
  std::vector<fs::path> files_in(const fs::path& folder);
};

}  // namespace aro::journey
