#pragma once
// What the preview journeys share: the play bar as a person works it
// (pause, a click on the bar at a time, the times it shows), the picture
// the preview shows, and what a picture holds of a colour.

#include <functional>
#include <string>

#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {

class Preview_Journey : public Editing_Journey {
 protected:
  static constexpr const char* kPreview = "class=CLiveWindow";
  static constexpr const char* kBar = "class=QPlayProgressBar";

  // Pauses the preview with the bar's pause button, once it plays.
  void pause();
  // Clicks the bar where `seconds` of a work `total_s` long lie.
  void click_bar_at(double seconds, double total_s);
  // Waits until the bar's position reads `text` ("00:05").
  void wait_position(const std::string& text);
  // The preview's picture now.
  Picture preview(const std::string& name);
  // The photo slide-show with these photos, once the strip shows them all.
  void make_photo_show(const std::vector<fs::path>& photos);
  // Marks the boundary before photo `index` and picks the transition tile
  // `tile` of the starter pack's basic ones (0 none, 1 fade from black,
  // 2 blinds).
  void pick_transition(int index, int tile);
};

// The share of a picture's pixels (in the rectangle) that pass test.
double share(const Picture& p, const std::function<bool(const Colour&)>& test, int x = 0, int y = 0,
             int w = -1, int h = -1);
bool reddish(const Colour& c);
bool greenish(const Colour& c);

}  // namespace aro::journey
