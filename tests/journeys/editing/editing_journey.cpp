/*
 * Drives the program's save dialog and checks the result from three sides: the file on disk, its
 * row in the works database and its probed duration. save_work runs the whole path and relies on
 * works_row, which searches the database anew on each call. The other helpers list a folder, order
 * widgets by position and reduce a picture to a colour name. Failed checks throw Journey_Error.
 */
#include "tests/journeys/editing/editing_journey.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

namespace aro::journey {

std::vector<fs::path> Editing_Journey::files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error code, a folder that can't be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
  // Directory order is unspecified; sorting lets callers compare the whole list.
  std::sort(files.begin(), files.end());
  return files;
}

fs::path Editing_Journey::save_work(const fs::path& folder, const std::string& given_name) {
  app().click("btnSave_QContainer");
  app().wait_shown("btnOK_buttom");
  const std::vector<Widget> fields = app().find_all("class=QPhotoSaveWnd/class=QLineEdit");
  if (fields.size() != 2) throw Journey_Error("the save dialog shows no name and folder");
  if (!given_name.empty()) app().type_into("class=QPhotoSaveWnd/class=QLineEdit&nth=0", given_name);
  // The fields were read before any typing, so fields[0] still holds the dialog's proposed name.
  const std::string name = given_name.empty() ? fields[0].text : given_name;
  if (!folder.empty()) {
    app().click("class=QPhotoSaveWnd/text=更改路径");
    app().choose_files({folder});
    app().wait_text("class=QPhotoSaveWnd/class=QLineEdit&nth=1", folder.string());
  }
  // Read back from the dialog, so the path is right for a chosen folder and for the proposed one.
  const fs::path target = fs::path(app().text("class=QPhotoSaveWnd/class=QLineEdit&nth=1"));
  const fs::path saved = target / (name + ".mp4");
  app().click("btnOK_buttom");
  app().wait_shown("top_QMvSaveCompletedWnd", std::chrono::seconds(60));
  app().wait_until("the saved file is there", [&] { return fs::exists(saved); });
  // The works list shows what the database holds: the row comes with the
  // save, named as the person named the work.
  std::map<std::string, std::string> row;
  // works_row throws while the row is missing; catching that turns it into another try. Several
  // matching rows are retried the same way.
  app().wait_until("the works database lists " + saved.string(), [&] {
    try {
      row = works_row(saved);
      return true;
    } catch (const Journey_Error&) {
      return false;
    }
  });
  if (row.at("file_name") != name)
    throw Journey_Error("the works database names the work \"" + row.at("file_name") +
                        "\", not \"" + name + "\"");
  if (row.at("file_size") != std::to_string(fs::file_size(saved)))
    throw Journey_Error("the works database gives " + row.at("file_size") + " bytes for " +
                        saved.string() + " of " + std::to_string(fs::file_size(saved)));
  // The length the list shows (microseconds), as the file plays.
  const double listed_s = std::stod(row.at("file_duration")) / 1e6;
  const double plays_s = probe(saved).duration_s;
  // A listed 4000000 is 4.0 s, so a file playing 4.3 s passes and one playing 4.6 s fails.
  if (std::abs(listed_s - plays_s) > 0.5)
    throw Journey_Error("the works database gives " + std::to_string(listed_s) + " s for " +
                        saved.string() + ", which plays " + std::to_string(plays_s) + " s");
  return saved;
}

std::vector<std::string> Editing_Journey::left_to_right(const std::string& selector) {
  const std::vector<Widget> found = app().find_all(selector);
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices, not widgets, because nth needs the original position: x values 200, 0, 100 give
  // nth=1, nth=2, nth=0.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return found[a].x < found[b].x; });
  std::vector<std::string> selectors;
  for (size_t i : order) selectors.push_back(selector + "&nth=" + std::to_string(i));
  return selectors;
}

std::string colour_name(const Picture& picture) {
  const Colour c =
      picture.mean(picture.width / 3, picture.height / 3, picture.width / 3, picture.height / 3);
  auto high = [](double v) { return v > 160; };
  auto low = [](double v) { return v < 90; };
  if (high(c.r) && high(c.g) && low(c.b)) return "yellow";
  if (high(c.r) && low(c.g) && high(c.b)) return "magenta";
  if (high(c.r) && low(c.g) && low(c.b)) return "red";
  // Green needs only more than 90, so (0, 128, 0) counts; the other colours need above 160 in
  // their bright channels.
  if (low(c.r) && c.g > 90 && low(c.b)) return "green";
  if (low(c.r) && low(c.g) && high(c.b)) return "blue";
  return "other";
}

std::map<std::string, std::string> Editing_Journey::works_row(const fs::path& saved) {
  const fs::path db = app().data_folder() / "Aro" / "saved" / "Works.db";
  if (!fs::exists(db)) throw Journey_Error("no works database at " + db.string());
  std::vector<std::map<std::string, std::string>> found;
  for (const char* table :
       {"photos_mv", "embelish_video", "clip_video", "connect_video", "clipconnect_video"}) {
    for (auto& row : query_rows(db, std::string("SELECT * FROM ") + table)) {
      // Paths are compared as written, so another spelling of the same file does not match.
      if (fs::path(row["file_path"]) != saved) continue;
      row["table"] = table;
      found.push_back(row);
    }
  }
  if (found.size() != 1)
    throw Journey_Error(std::to_string(found.size()) + " rows of the works database name " +
                        saved.string());
  return found.front();
}

}  // namespace aro::journey
