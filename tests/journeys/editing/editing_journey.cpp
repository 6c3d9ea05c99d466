#include "tests/journeys/editing/editing_journey.h"

#include <algorithm>
#include <system_error>

namespace aro::journey {

std::vector<fs::path> Editing_Journey::files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

fs::path Editing_Journey::save_work(const fs::path& folder, const std::string& given_name) {
  app().click("btnSave_QContainer");
  app().wait_shown("btnOK_buttom");
  const std::vector<Widget> fields = app().find_all("class=QPhotoSaveWnd/class=QLineEdit");
  if (fields.size() != 2) throw Journey_Error("the save dialog shows no name and folder");
  if (!given_name.empty()) app().type_into("class=QPhotoSaveWnd/class=QLineEdit&nth=0", given_name);
  const std::string name = given_name.empty() ? fields[0].text : given_name;
  if (!folder.empty()) {
    app().click("class=QPhotoSaveWnd/text=更改路径");
    app().choose_files({folder});
    app().wait_text("class=QPhotoSaveWnd/class=QLineEdit&nth=1", folder.string());
  }
  const fs::path target = fs::path(app().text("class=QPhotoSaveWnd/class=QLineEdit&nth=1"));
  const fs::path saved = target / (name + ".mp4");
  app().click("btnOK_buttom");
  app().wait_shown("top_QMvSaveCompletedWnd", std::chrono::seconds(60));
  app().wait_until("the saved file is there", [&] { return fs::exists(saved); });
  return saved;
}

}  // namespace aro::journey
