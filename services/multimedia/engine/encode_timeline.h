#pragma once
// The timeline as the encoder part needs it: the frame source the encoder
// pulls from, plus what the encoder is configured with once the output is
// open (which streams it has, the picture format and the mixed sound's
// format). The real timeline is adapted to it; tests use generated material.

#include <functional>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/encoder/encode_source.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace mev::svc::multimedia {

class Encode_Timeline : public Encode_Source {
 public:
  // Whether the positioned range has pictures / sound.
  virtual bool has_video() = 0;
  virtual bool has_audio() = 0;
  // The streams the output file really has (a container may lack one).
  virtual void set_output_streams(bool video, bool audio) = 0;
  // Readies the output (44100 Hz stereo sound when there is sound); 0 or -1.
  virtual int prepare() = 0;
  // Drops the picture kept for transitions.
  virtual void release_last_picture() = 0;

  virtual AVRational frame_rate() = 0;
  virtual AVRational sample_aspect_ratio() = 0;
  virtual int width() = 0;
  virtual int height() = 0;
  virtual Audio_Params output_sound_params() = 0;
};

// Where the encoder part finds the timeline when an encode starts; nullptr
// when there is no timeline that can give material.
using Encode_Timeline_Provider = std::function<Encode_Timeline*()>;

}  // namespace mev::svc::multimedia
