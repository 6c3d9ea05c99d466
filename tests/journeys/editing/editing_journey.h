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
  // The shown widgets of a selector ("class=QPhotoLoadedWnd") as the strip
  // shows them, left to right: each as a selector of its own (nth counts
  // them in the order they were made, not where they stand).
  std::vector<std::string> left_to_right(const std::string& selector);
};

// The plain colour the middle of a saved picture shows: "red", "green",
// "blue", "yellow", "magenta", or "other".
std::string colour_name(const Picture& picture);

}  // namespace aro::journey
