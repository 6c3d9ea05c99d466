#pragma once
// Why a file cannot become a clip. The window layer is told the reason with
// the clip list ("refusal" of a file that could not be opened), so that it
// can name it.

namespace mev::svc::multimedia {

enum Clip_Refusal : int {
  CLIP_REFUSAL_NONE = 0,
  CLIP_REFUSAL_NOT_MEDIA = 1,          // no picture, video or sound file at all
  CLIP_REFUSAL_DAMAGED = 2,            // a media file of which nothing can be shown
  CLIP_REFUSAL_NO_PICTURE = 3,         // sound alone
  CLIP_REFUSAL_PICTURE_TOO_SMALL = 4,  // too small to be shown in a project
  CLIP_REFUSAL_PICTURE_TOO_LARGE = 5,  // larger than the decoders take
};

}  // namespace mev::svc::multimedia
