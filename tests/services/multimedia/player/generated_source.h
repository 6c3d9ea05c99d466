#pragma once
// A frame source for the player's tests: numbered pictures whose colour
// tells their number, and a sine tone covering the same span, both with time
// stamps in microseconds. Like the engine's timeline it can hold back the
// end of its pictures until the sound has been taken.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "services/multimedia/player/play_source.h"

struct AVFrame;

namespace aro::test {

struct Generated_Source_Setup {
  int pictures = 10;
  int fps = 25;
  int width = 64;
  int height = 48;
  int64_t range_start_us = 0;
  bool sound = true;
  int sample_rate = 44100;
  int channels = 2;
  int sample_format = 1;  // AV_SAMPLE_FMT_S16
  bool hold_pictures_for_sound = true;
  bool project_end = true;
  bool range_end = false;
  // When set, the project ends here (µs) and a time is near its end within
  // a second of it, as on a timeline; project_end is then not used.
  int64_t project_end_us = -1;
  // Every other picture in RGBA (the others BGRA, the window's format).
  bool alternate_formats = false;
  // The source keeps a reference to every picture it hands out, as a
  // timeline keeps its last picture for a transition.
  bool keep_pictures = false;
  // This picture carries the time of the one before it, as a damaged file's
  // may; and it is held back (none ready yet) until release_held().
  int repeats_time = -1;
  int held_picture = -1;
};

class Generated_Source : public mev::svc::multimedia::Play_Source {
 public:
  explicit Generated_Source(Generated_Source_Setup setup) : setup_(setup) {}

  // Repositions the range to begin at picture first (while the player is idle).
  void seek_to_picture(int first);
  // The held picture may be read from now on.
  void release_held();
  static int picture_number_of(uint32_t argb);

  int start() override;
  int read_video(AVFrame* frame) override;
  int read_audio(AVFrame* frame) override;
  void stop() override;
  bool video_ended() override;
  bool sound_ended() override;
  bool near_project_end(int64_t t_us) override {
    if (setup_.project_end_us < 0) return setup_.project_end;
    return t_us >= setup_.project_end_us - 1000000;
  }
  bool near_range_end(int64_t) override { return setup_.range_end; }
  int active_segment_count() override { return 1; }
  mev::svc::multimedia::Audio_Params output_sound_params() override;
  int64_t range_start_us() override;
  bool has_mixer() override { return false; }

  int pictures_read() const;
  int64_t samples_read() const;
  int64_t samples_total() const;
  int passes() const;
  // Of the pictures kept: how many no longer show their own number, and how
  // many are still referenced by somebody else.
  int spoiled_pictures() const;
  int pictures_held_elsewhere() const;
  ~Generated_Source() override;

 private:
  int64_t picture_time_us(int n) const;

  Generated_Source_Setup setup_;
  mutable std::mutex lock_;
  int first_ = 0;
  int next_picture_ = 0;
  int pictures_read_ = 0;
  int64_t next_sample_ = 0;
  int64_t samples_read_ = 0;
  bool video_ended_ = false;
  bool sound_ended_ = false;
  int passes_ = 0;
  bool released_ = false;
  std::vector<std::pair<int, AVFrame*>> kept_;
};

}  // namespace aro::test
