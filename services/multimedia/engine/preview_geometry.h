#pragma once
// Where the video is drawn inside the play window.

#include <mutex>

namespace mev::svc::multimedia {

class PreviewGeometry {
 public:
  struct Area {
    int window_w = 1, window_h = 1;
    int area_w = 1, area_h = 1;
    int area_x = 0, area_y = 0;
    int ratio_mode = 1;
  };

  // Ratio modes 2 (4:3) and 3 (1:1) without crop draw a centred area; others
  // fill the window. A zero window size keeps the window.
  void update(int ratio_mode, int window_w, int window_h, bool crop);
  void reset();
  // length x window width / area width.
  float to_output(float length);
  // length x area width / window width.
  double to_play(double length);
  Area area();
  Area previous();

 private:
  std::mutex lock_;
  Area current_;
  Area previous_;
};

}  // namespace mev::svc::multimedia
