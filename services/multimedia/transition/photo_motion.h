#pragma once
// The slow zoom or pan over the first 41 pictures of a photo that has a
// transition.

namespace cv {
class Mat;
}

namespace mev::svc::multimedia {

constexpr int PHOTO_MOTION_FRAMES = 41;
constexpr int PHOTO_MOTION_MODES = 5;  // 0 zoom in, 1 zoom out, 2 pan right,
                                       // 3 pan down-right, 4 pan down

// The picture of photo (BGRA) in motion mode at frame n (1..41): a crop
// resized back to the photo's size. False (result untouched) when the photo
// gets no motion: narrower than 201 pixels, n or mode out of range, or a
// crop that does not fit inside the photo.
bool photo_motion(const cv::Mat& photo, int mode, int n, cv::Mat& result);

}  // namespace mev::svc::multimedia
