/*
 * Works the preview through the program's widgets and measures colours in pictures grabbed from
 * it. Photos must be on the strip before a transition can be picked at one of them. A click on the
 * bar has no wait of its own, so a position check follows it before a picture is judged.
 */
#include "tests/journeys/preview/preview_journey.h"

#include <algorithm>
#include <cmath>

namespace aro::journey {

using namespace std::chrono_literals;

namespace {
// The starter pack comes a few seconds after the first show.
constexpr milliseconds kPackWait{60000};
}  // namespace

void Preview_Journey::pause() {
  app().click("pause_QPlayWndFeaturePanel");
  app().wait_shown("play_QPlayWndFeaturePanel");
}

// Scales to width - 1 so that `total_s` itself lands on the last pixel: 4 s of 6 on a bar 601 wide
// gives x = 400. `total_s` must not be 0.
void Preview_Journey::click_bar_at(double seconds, double total_s) {
  const Widget bar = app().widget(kBar);
  Click at;
  at.x = static_cast<int>(std::lround(seconds / total_s * (bar.width - 1)));
  at.y = bar.height / 2;
  app().click(kBar, at);
}

void Preview_Journey::wait_position(const std::string& text) {
  app().wait_until("the bar reads " + text, [&] {
    return app().text("class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=1") == text;
  });
}

Picture Preview_Journey::preview(const std::string& name) {
  return read_picture(app().grab(kPreview, name));
}

void Preview_Journey::make_photo_show(const std::vector<fs::path>& photos) {
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().click("mv_add_Qinitialise");
  app().choose_files(photos);
  app().wait_until("the strip shows the photos",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == photos.size(); });
}

void Preview_Journey::pick_transition(int index, int tile) {
  // The mark left of the photo opens the transitions.
  app().click("class=QPhotoLoadedWnd&nth=" + std::to_string(index) + "/class=QImageWidget&nth=1");
  // Three tiles must be there before the click, as `tile` goes up to 2.
  app().wait_until(
      "the transitions show",
      [&] {
        return app().find_all("class=QEffectContainer/class=QEffectTransitonsWnd").size() >= 3;
      },
      kPackWait);
  app().click("class=QSubTab/text=基础");
  app().click("class=QEffectContainer/class=QEffectTransitonsWnd&nth=" + std::to_string(tile));
}

double share(const Picture& p, const std::function<bool(const Colour&)>& test, int x, int y, int w,
             int h) {
  if (w < 0) w = p.width - x;
  if (h < 0) h = p.height - y;
  long hits = 0, all = 0;
  for (int j = std::max(0, y); j < std::min(p.height, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(p.width, x + w); ++i, ++all)
      hits += test(p.at(i, j)) ? 1 : 0;
  // An empty rectangle counts as 0, so a check for a small share passes on it.
  return all == 0 ? 0 : static_cast<double>(hits) / static_cast<double>(all);
}

// No pixel passes both tests, and a blend such as (128, 64, 0) passes neither.
bool reddish(const Colour& c) { return c.r > 180 && c.g < 80 && c.b < 80; }
bool greenish(const Colour& c) { return c.g > 90 && c.r < 80 && c.b < 80; }

}  // namespace aro::journey
