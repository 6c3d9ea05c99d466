// The window that says a work was saved, met a second time: its buttons
// look as at rest, not as the pointer left them the first time. 再做一个
// leaves an empty screen that offers nothing to cut and names no size.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

class SaveCompletedJourney : public Editing_Journey {
 protected:
  Colour mean_of(const std::string& selector, const std::string& name) {
    const Picture p = read_picture(app().grab(selector, name));
    return p.mean(0, 0, p.width, p.height);
  }
};

TEST_F(SaveCompletedJourney, OpenedAgainItsCloseButtonIsAtRest) {
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().drop("photoWnd_QOperationContainer", {media().colour_image("red.png", "red")});
  app().wait_until("the strip shows the photo",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 1; });
  constexpr const char* kClose = "btnClose_QMvSaveCompletedWnd";

  save_work({}, "first");
  app().hover("btnSaveComplated_QMvSaveCompletedWnd");
  const Colour rest = mean_of(kClose, "close-at-rest");
  app().hover(kClose);
  const Colour hovered = mean_of(kClose, "close-hovered");
  ASSERT_GT(std::abs(hovered.r - rest.r) + std::abs(hovered.g - rest.g), 30)
      << "the close button shows the pointer over it";
  app().click(kClose);
  app().wait_gone("class=QMvSaveCompletedWnd");

  save_work({}, "second");
  const Colour again = mean_of(kClose, "close-again");
  EXPECT_LT(std::abs(again.r - rest.r) + std::abs(again.g - rest.g) + std::abs(again.b - rest.b), 6)
      << "the close button of the new window looks hovered";
}

TEST_F(SaveCompletedJourney, MakingAnotherLeavesNothingToCutAndNoSize) {
  const char* screen = "clipconnectVideoWnd_QOperationContainer";
  const char* cut = "split_QClipConnectVideoContainer";
  app().wait_shown(screen);
  app().drop(screen, {media().clip("walk.mp4")});
  app().wait_until("the clip is on the strip",
                   [&] { return app().find_all("class=QClipRenderWnd").size() == 1; });
  app().wait_until("the preview plays", [&] {
    return app().text("class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=1") != "00:00";
  });
  app().key("Space", screen);
  // The marker inside the clip: 剪切 is offered.
  Click inside;
  inside.x = 60;
  inside.y = 42;
  app().click("class=QClipRenderWnd/class=QClipRenderWidget&nth=1", inside);
  app().wait_until("剪切 is offered", [&] { return app().widget(cut).enabled; });
  // 配乐 转场 尺寸: the size tab names a size for the clip.
  const char* size_tab = "class=QMainEffectTab/class=QCustomizePushButton&nth=2";
  const char* size_x = "QSizePanel/m_LabelXRecommend";
  app().click(size_tab);
  app().wait_until("the size tab names a size",
                   [&] { return !app().find_all(size_x).empty() && !app().text(size_x).empty(); });
  const std::string named_x = app().text(size_x);

  save_work({}, "another");
  app().click("btnDoAgain_QMvSaveCompletedWnd");
  app().wait_gone("top_QMvSaveCompletedWnd");
  app().wait_until("the strip is empty",
                   [&] { return app().find_all("class=QClipRenderWnd").empty(); });
  EXPECT_FALSE(app().widget(cut).enabled);
  app().click(size_tab);
  app().wait_shown("QSizePanel");
  // It names no size now: neither the clip's, nor none as "0 × 0".
  const std::string named = "QSizePanel/text=" + named_x;
  for (const std::string& size :
       {std::string(size_x), std::string("QSizePanel/m_LabelYRecommend"),
        std::string("QSizePanel/m_LabelRecommendX"), named, std::string("QSizePanel/text=0")}) {
    EXPECT_TRUE(app().find_all(size).empty()) << size << " shows\n" << app().screen_text();
  }
}

}  // namespace
}  // namespace aro::journey
