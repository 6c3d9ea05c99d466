#pragma once
// What the editing journeys share: saving the work on screen through the
// save dialog and finding the file it made.

#include <filesystem>
#include <map>
#include <string>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {

class Editing_Journey : public Journey {
 protected:
  // Saves through the screen's 保存视频 button and the single-save dialog
  // into `folder` under `name` (the dialog's proposals when empty) and
  // waits until the save-completed window shows and the works database
  // lists the file (works_row). The saved file.
  fs::path save_work(const fs::path& folder = {}, const std::string& name = {});
  // The works database's one row that names the file: its columns, and
  // "table" (the kind of work); throws when no row or several do.
  std::map<std::string, std::string> works_row(const fs::path& saved);
  // The files the program saved into a folder, none half-written.
  std::vector<fs::path> files_in(const fs::path& folder);
};

}  // namespace aro::journey
