#pragma once
// The 45 picture transitions: the first nine pictures of a clip are blended
// from the previous picture into the new one. Pictures are BGRA (CV_8UC4).

namespace cv {
class Mat;
}

namespace mev::svc::multimedia {

constexpr int TRANSITION_COUNT = 45;
// Pictures 1..9 of a segment take part; from the 10th on the clip shows alone.
constexpr int TRANSITION_FRAMES = 9;

// True for a fade id with an entry in the table (0..44); -1 means none.
bool has_transition(int fade_id);

// Draws transition fade_id at frame n (1..9) into picture, the new picture;
// previous is the picture shown before (empty, or of another size, when
// there is none: the transition then starts from an almost black picture).
// picture may be replaced by a new matrix. Other ids and frame numbers leave
// it unchanged. Always 0.
int run_transition(int fade_id, cv::Mat& picture, const cv::Mat& previous, int n);

}  // namespace mev::svc::multimedia
