#include "services/multimedia/transition/picture_step.h"

#include <algorithm>
#include <limits>

#include "services/multimedia/transition/photo_motion.h"
#include "services/multimedia/transition/picture_convert.h"
#include "services/multimedia/transition/transitions.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace mev::svc::multimedia {

namespace {

// floor(time_us x rate / 1000000), without overflow for any time.
int64_t whole_frames(int64_t time_us, int64_t rate) {
  const __int128 product = static_cast<__int128>(time_us) * rate;
  __int128 q = product / 1000000;
  if (product % 1000000 != 0 && product < 0) --q;
  return static_cast<int64_t>(q);
}

// The transition's step (1..9) at picture n of the k it takes.
int transition_step(int64_t n, int k) {
  if (k >= TRANSITION_FRAMES) return static_cast<int>(n);
  return static_cast<int>((n * TRANSITION_FRAMES + k - 1) / k);
}

}  // namespace

int transition_frames(int64_t length_us, int64_t frames_per_second) {
  if (length_us <= 0 || frames_per_second <= 0) return TRANSITION_FRAMES;
  const int64_t pictures = whole_frames(length_us, frames_per_second);
  return static_cast<int>(std::min<int64_t>(TRANSITION_FRAMES, pictures / 2));
}

int64_t frame_number(int64_t pts_us, int64_t start_us, int64_t frames_per_second) {
  constexpr int64_t no_time = std::numeric_limits<int64_t>::min();
  // A picture without time has no place in the segment's first pictures.
  if (pts_us == no_time || start_us == no_time || frames_per_second <= 0) return 0;
  return whole_frames(pts_us, frames_per_second) - whole_frames(start_us, frames_per_second) + 1;
}

bool picture_step_draws(int64_t n, const Picture_Step_State& state) {
  if (!has_transition(state.fade_id)) return false;
  return (state.blend && n >= 1 && n <= state.transition_frames) ||
         (state.photo && n <= PHOTO_MOTION_FRAMES);
}

int picture_step(AVFrame* frame, int64_t n, Picture_Step_State& state, const cv::Mat& previous) {
  // Outside the transition's pictures (and, for a photo, its motion) the
  // frame already is the picture: it goes on without two conversions.
  if (!picture_step_draws(n, state)) return 0;
  cv::Mat picture;
  if (state.photo) {
    if (state.photo_picture.empty() && frame_to_bgra(frame, state.photo_picture) < 0) {
      av_frame_unref(frame);
      return AVERROR(EAGAIN);
    }
    // Drawn into the segment's own buffer, with room behind its lines for
    // the scaler: a new full-size picture per picture, and its copy, cost
    // more in fresh pages than the drawing itself.
    if (state.drawn.size() != state.photo_picture.size())
      state.drawn = make_bgra_picture(state.photo_picture.cols, state.photo_picture.rows);
    if (!(has_transition(state.fade_id) && n <= PHOTO_MOTION_FRAMES &&
          photo_motion(state.photo_picture, state.motion_mode, static_cast<int>(n), state.drawn)))
      state.photo_picture.copyTo(state.drawn);
    picture = state.drawn;
  } else if (frame_to_bgra(frame, picture) < 0) {
    av_frame_unref(frame);
    return AVERROR(EAGAIN);
  }

  if (state.blend && n >= 1 && n <= state.transition_frames)
    run_transition(state.fade_id, picture, previous, transition_step(n, state.transition_frames));
  picture_to_frame(picture, frame);
  return 0;
}

}  // namespace mev::svc::multimedia
