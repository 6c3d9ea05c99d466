#pragma once
// One player of an audio track: plays one sound file from its timeline start
// until the next item of the track starts, through a small sound filter that
// applies the track's volume (and the music fade-out), and hands out 16-bit
// stereo 44100 Hz frames of 1024 samples.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/filter/sound_converter.h"

struct AVFrame;

namespace mev::svc::multimedia {

class CDecoder;
class CAudioStreamFilter2;

// Kinds of audio track.
enum Audio_Track_Type : int {
  AUDIO_TRACK_MUSIC = 1,
  AUDIO_TRACK_EFFECTS = 2,
  AUDIO_TRACK_VOICE = 3,
};

class CAudioItem {
 public:
  static constexpr int64_t NO_TIME = INT64_MIN;
  // A music item whose source range is longer than this fades out over it.
  static constexpr int64_t MUSIC_FADE_US = 2000000;

  // volume: the owning track's volume, read whenever the filter is built.
  explicit CAudioItem(const std::atomic<float>* volume = nullptr);
  ~CAudioItem();
  CAudioItem(const CAudioItem&) = delete;
  CAudioItem& operator=(const CAudioItem&) = delete;

  // The sound filter text of an item of a track type with that volume and
  // source range. A silent filler is padded with silence so it lasts as long
  // as its place on the track.
  static std::string filter_text(int type, float volume, int64_t source_start_us,
                                 int64_t source_end_us, bool filler = false);

  // Probes the file and takes an opened decoder for its sound; 0 or -1.
  int open(const std::string& file);
  // Builds the sound filter; 0 or a negative error (no filter then).
  int build_filter();
  // Starts playing the source range; 0, or -1 (no filter, no decoder).
  int start();
  void stop();
  // 0 with a frame (time stamp: microseconds of the file), -11, the end of
  // file code, or -1.
  int read(AVFrame* frame);
  // Stops and hands the decoder back.
  void close();

  void mark_dirty() { dirty_ = true; }
  bool dirty() const { return dirty_; }

  // The smaller of the decoder's duration and the item's place on the track.
  int64_t length() const;
  // Stores the source range (microseconds of the file) and the end of this
  // play on the timeline.
  void set_source_range(int64_t start_us, int64_t end_us, int64_t play_end_us);

  void set_type(int type) { type_ = type; }
  int type() const { return type_; }
  void set_item_id(int id) { item_id_ = id; }
  int item_id() const { return item_id_; }
  void set_filler(bool filler) { filler_ = filler; }
  bool filler() const { return filler_; }
  const std::string& file_name() const { return file_name_; }
  void set_timeline_start(int64_t t) { timeline_start_ = t; }
  int64_t timeline_start() const { return timeline_start_; }
  void set_timeline_end(int64_t t) { timeline_end_ = t; }
  int64_t timeline_end() const { return timeline_end_; }
  int64_t source_start() const { return source_start_; }
  int64_t source_end() const { return source_end_; }
  int64_t play_end() const { return play_end_; }
  bool ended() const;
  bool has_filter() const { return filter_ != nullptr; }
  const Audio_Params& output_params() const { return output_params_; }
  // The text the filter was last built with.
  const std::string& last_filter_text() const { return last_filter_text_; }

 private:
  const std::atomic<float>* volume_;
  CDecoder* decoder_ = nullptr;
  std::unique_ptr<CAudioStreamFilter2> filter_;
  Sound_Converter converter_;  // into the format filter_ was built for
  int64_t source_start_ = NO_TIME;
  int64_t source_end_ = NO_TIME;
  int64_t play_end_ = NO_TIME;
  mutable std::mutex ended_lock_;
  bool ended_ = false;
  int type_ = AUDIO_TRACK_MUSIC;
  std::string file_name_;
  int64_t timeline_start_ = 0;
  int64_t timeline_end_ = 0;
  int item_id_ = 0;
  bool filler_ = false;
  int64_t played_us_ = 0;
  Audio_Params output_params_;
  std::atomic<bool> dirty_{true};
  std::string last_filter_text_;
};

}  // namespace mev::svc::multimedia
