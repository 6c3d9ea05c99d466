// The first files of a project, added the two ways a person begins: with
// the toolbar's 添加 through the open-file dialog, and by dropping files
// from a file manager. Each editor starts empty, with its start page over
// the workspace; afterwards the strip and the preview show the files.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

struct Editor {
  const char* name;                // for the test's name
  const char* navigation;          // its entry in the navigation bar
  const char* screen;              // its container in the workspace
  const char* start_add;           // the start page's own add button
  const char* strip;               // its strip
  const char* cell;                // a cell of the strip, inside it
  bool hint;                       // the empty strip says how to begin
  const char* total;               // the preview's total time with these files:
  std::vector<std::string> files;  // made by make_files, in this order
};

const Editor kEditors[] = {
    {"Photo",
     "QNavigationWnd_btnDynamicPhoto",
     "photoWnd_QOperationContainer",
     "mv_add_Qinitialise",
     "container_QImagePanel",
     "class=QPhotoLoadedWnd",
     true,
     " / 00:08",
     {"a.jpg", "b.png"}},  // 4 s a picture
    {"Embellish",
     "QNavigationWnd_btnEmbelishVideo",
     "embelishWnd_QOperationContainer",
     "embelishvide_add_Qinitialise",
     "container_QEmbelishVideoPanel",
     "mainCell_panel",
     false,
     " / 00:02",
     {"c.mp4"}},  // one video only
    {"CutAndJoin",
     "QNavigationWnd_btnClipConnectVideo",
     "clipconnectVideoWnd_QOperationContainer",
     "clipconnect_add_Qinitialise",
     "container_QClipConnectPanel",
     "class=QClipRenderWnd",
     true,
     " / 00:06",
     {"c.mp4", "a.jpg"}},  // videos and pictures
};

enum class Way { Toolbar, Drop };

struct Case {
  const Editor* editor;
  Way way;
};

std::string case_text(const Case& c) {
  return std::string(c.editor->name) + (c.way == Way::Toolbar ? "WithTheToolbarAdd" : "ByDropping");
}

std::string case_name(const testing::TestParamInfo<Case>& info) { return case_text(info.param); }

void PrintTo(const Case& c, std::ostream* out) { *out << case_text(c); }

// Works one editor of kEditors.
class EditorJourney : public Journey {
 protected:
  std::vector<fs::path> make_files(const std::vector<std::string>& names) {
    std::vector<fs::path> made;
    for (const std::string& name : names)
      made.push_back(name.ends_with(".mp4") ? media().clip(name) : media().image(name));
    return made;
  }

  static std::string cell(const Editor& e) { return std::string(e.strip) + "/" + e.cell; }
  int cells(const Editor& e) { return static_cast<int>(app().find_all(cell(e)).size()); }

  bool save_enabled(const Editor& e) {
    return app().widget(std::string(e.screen) + "/btnSave_QContainer").enabled;
  }

  void add_with_toolbar(const Editor& e, const std::vector<fs::path>& files) {
    app().click(std::string(e.screen) + "/btnAdd_QContainer");
    app().choose_files(files);
  }

  // The colours on the screen where the empty strip writes its two lines
  // ("请添加图片", "(将图片直接拖进来也行哦!)"): a 400-wide box in its
  // middle, 25 to 68 pixels below its top; 1 once the lines are gone.
  int hint_colours(const Editor& e) {
    const Widget strip = app().widget(e.strip);
    const Picture screen = read_picture(app().screenshot("strip"));
    return screen.colours(strip.x + (strip.width - 400) / 2, strip.y + 25, 400, 43);
  }
};

class AddJourney : public EditorJourney, public testing::WithParamInterface<Case> {};

// A picture of testsrc2 has dozens of colours; an empty cell or a blank
// preview has one or two.
constexpr int kPictureColours = 20;

TEST_P(AddJourney, AddsTheFirstFilesOfAnEmptyProject) {
  const Editor& e = *GetParam().editor;
  const std::vector<fs::path> files = make_files(e.files);
  app().click(e.navigation);
  app().wait_shown(e.screen);
  app().wait_shown(e.start_add);  // empty: its start page shows
  ASSERT_EQ(cells(e), 0);
  if (e.hint) {
    EXPECT_GT(hint_colours(e), 1) << "the empty strip says how to begin";
  }
  // Nothing to save or cut yet: the buttons say so before they are tried.
  EXPECT_FALSE(save_enabled(e)) << "保存视频 of an empty project";
  for (const Widget& split :
       app().find_all(std::string(e.screen) + "/split_QClipConnectVideoContainer"))
    EXPECT_FALSE(split.enabled) << "剪切 of an empty project";

  EXPECT_EQ(app().text(std::string(e.screen) + "/btnAdd_QContainer"), "添加");
  if (GetParam().way == Way::Toolbar) {
    add_with_toolbar(e, files);
  } else {
    app().drop(std::string(e.screen) + "/scrollBar_QCustomizeScrollArea", files);
  }

  app().wait_gone(e.start_add);
  app().wait_gone("class=QProgressWnd");
  const int n = static_cast<int>(files.size());
  app().wait_until("the strip shows " + std::to_string(n) + " cells",
                   [&] { return cells(e) == n; });
  // The total with its "/" escaped, as a selector value.
  const std::string total = std::string(e.total).replace(1, 1, "\\/");
  app().wait_shown("class=QPlayWndFeaturePanel/text=" + total);
  for (int i = 0; i < n; ++i) {
    const std::string nth = cell(e) + "&nth=" + std::to_string(i);
    app().wait_until(nth + " shows its picture",
                     [&] { return app().colours(nth) >= kPictureColours; });
  }
  app().wait_until("the strip no longer asks for files", [&] { return hint_colours(e) == 1; });
  app().wait_until("the preview shows the first picture",
                   [&] { return app().colours("class=CLiveWindow") >= kPictureColours; });
  EXPECT_TRUE(save_enabled(e)) << "保存视频 with files";
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Editor& e : kEditors)
    for (Way w : {Way::Toolbar, Way::Drop}) cases.push_back({&e, w});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Editors, AddJourney, testing::ValuesIn(all_cases()), case_name);

// Emptied again, the photo strip is as it was at the start: it asks for
// pictures, offers nothing to save, and 添加 adds them.
class EmptiedJourney : public EditorJourney {};

TEST_F(EmptiedJourney, ThePhotoStripAsksForPicturesAgainAndTakesThem) {
  const Editor& e = kEditors[0];
  app().click(e.navigation);
  add_with_toolbar(e, make_files(e.files));
  app().wait_until("the strip shows 2 cells", [&] { return cells(e) == 2; });
  app().wait_until("the strip no longer asks for files", [&] { return hint_colours(e) == 1; });

  app().click(std::string(e.screen) + "/btnSelectAll_QContainer");
  app().click(std::string(e.screen) + "/btndelete_QContainer");
  app().wait_until("the strip is empty", [&] { return cells(e) == 0; });
  app().wait_shown(e.start_add);
  app().wait_until("the strip asks for files again", [&] { return hint_colours(e) > 1; });
  EXPECT_FALSE(save_enabled(e)) << "保存视频 of an emptied project";

  add_with_toolbar(e, make_files({"c.png"}));
  app().wait_gone(e.start_add);
  app().wait_until("the strip shows 1 cell", [&] { return cells(e) == 1; });
  app().wait_until("保存视频 is offered again", [&] { return save_enabled(e); });
}

}  // namespace
}  // namespace aro::journey
