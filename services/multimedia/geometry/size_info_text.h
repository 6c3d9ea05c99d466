#pragma once
// The output-size choices offered to the window layer: for each aspect-ratio
// mode, with and without crop, the largest and the smallest output size the
// user may pick. The text goes out as "gui.timeline.resolution_info".

#include <string>

namespace mev::svc::multimedia {

// Ratios of the ratio indexes 1 to 3 (16:9, 4:3, 1:1); index 0 keeps the
// reference video's own shape.
inline constexpr float SIZE_CHOICE_RATIOS[4] = {0.0f, 1.7777778f, 1.3333334f, 1.0f};

// JSON object {"default_w", "default_h", "b_src_ratio", "size_info": [...]}
// for the timeline mode and the reference video size; every value a text.
std::wstring size_info_text(int mode, int video_width, int video_height);

}  // namespace mev::svc::multimedia
