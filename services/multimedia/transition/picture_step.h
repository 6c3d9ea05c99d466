#pragma once
// The picture step of a clip segment: photo motion and the picture
// transition, applied to a decoded picture in place.

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "services/multimedia/transition/transitions.h"

struct AVFrame;

namespace mev::svc::multimedia {

// What a segment keeps for its picture step.
struct Picture_Step_State {
  int fade_id = -1;     // transition into the segment; -1 none
  bool photo = false;   // the clip is a still picture
  int motion_mode = 0;  // photo motion, the clip id modulo 5
  // Off for a single picture (a paused preview): the clip shows as it is at
  // that time, without the blend from the picture before it.
  bool blend = true;
  // The pictures the transition takes (transition_frames): its nine steps
  // are spread over them.
  int transition_frames = TRANSITION_FRAMES;
  cv::Mat photo_picture;  // the photo converted once; emptied when the segment rebuilds
  cv::Mat drawn;          // the buffer a photo's pictures are drawn in, kept between them
};

// How many of its first pictures a segment of length_us, at
// frames_per_second, gives its transition: the transition's nine, or half
// of a shorter segment's pictures, so that a short segment still shows
// itself (280 ms at 25 per second: three of its seven). Nine when the
// length or the rate is not known.
int transition_frames(int64_t length_us, int64_t frames_per_second);

// 1-based number of a picture within its segment: whole frames of rate
// frames_per_second from the segment's source start to the picture's time.
int64_t frame_number(int64_t pts_us, int64_t start_us, int64_t frames_per_second);

// Whether the step draws into picture n: photo motion (photos with a
// transition, pictures 1..41) or the transition (its pictures, while
// blending). Other pictures go on as they are.
bool picture_step_draws(int64_t n, const Picture_Step_State& state);

// Runs photo motion and the transition on frame, numbered n, with the
// timeline's previous picture. 0, or -11 when the frame cannot be converted
// (its reference is then released).
int picture_step(AVFrame* frame, int64_t n, Picture_Step_State& state, const cv::Mat& previous);

}  // namespace mev::svc::multimedia
