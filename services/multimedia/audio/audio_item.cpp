/*
 * Turns one sound file into a run of filtered audio frames. A decoder taken in open feeds decoded
 * sound through a format converter into a filter graph, and read pulls finished frames from the
 * end of that graph. The graph is described by a text made from the track type, volume, source
 * range and filler flag, and a dirty flag makes read rebuild it after a change. The calls go open,
 * set the range, start, read repeatedly, then stop or close.
 */
#include "services/multimedia/audio/audio_item.h"

#include <algorithm>
#include <charconv>

#include "common/log/log_manager.h"
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/filter/audio_stream_filter2.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/media_probe.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace mev::svc::multimedia {

namespace {

// "%f" without the locale: six decimals.
std::string fixed6(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

}  // namespace

// Keeps the pointer, not the value, so the volume must outlive the filter builds; null plays at
// 1.0.
CAudioItem::CAudioItem(const std::atomic<float>* volume) : volume_(volume) {}

CAudioItem::~CAudioItem() { close(); }

// Music at volume 0.5 with a range of 0 to 10 s gives
// "volume=0.500000,afade=t=out:st=8.000000:d=2". The fade start is in file time, like the frame
// time stamps. Effects ignore the volume.
std::string CAudioItem::filter_text(int type, float volume, int64_t source_start_us,
                                    int64_t source_end_us, bool filler) {
  std::string text;
  if (type == AUDIO_TRACK_MUSIC) {
    if (volume != 1.0f) text = "volume=" + fixed6(volume);
    if (source_start_us != NO_TIME && source_end_us != NO_TIME &&
        source_end_us - source_start_us > MUSIC_FADE_US) {
      if (!text.empty()) text += ",";
      text += "afade=t=out:st=" + fixed6((source_end_us - MUSIC_FADE_US) / 1e6) + ":d=2";
    }
    // The filler file is short; silence stretches it over its whole place.
    if (filler) {
      if (!text.empty()) text += ",";
      text += "apad";
    }
    if (text.empty()) text = "anull";
    return text;
  }
  if (type == AUDIO_TRACK_VOICE && volume != 1.0f) return "volume=" + fixed6(volume) + ",apad";
  return "apad";
}

int CAudioItem::open(const std::string& file) {
  close();
  file_name_ = file;
  MediaProbe probe;
  Input_Ptr analysed;
  if (probe.probe(file, &analysed) < 0 || !probe.has_audio) {
    bo_log(bo::common::LM_INFO, "CAudioItem::open: no sound in %s\n", file.c_str());
    return -1;
  }
  decoder_ = acquire_decoder(probe, std::move(analysed));
  if (!decoder_) return -1;
  decoder_->set_flags(true, false);
  dirty_ = true;
  return 0;
}

int CAudioItem::build_filter() {
  // Cleared before the volume is read, so a change marked during the build leads to another build
  // at the next read. After a failed build there is no filter, and read returns -1 until something
  // marks the item dirty or start succeeds.
  dirty_ = false;
  filter_.reset();
  if (!decoder_) return -1;
  Audio_Params input;
  decoder_->get_audio_params(&input);
  float volume = volume_ ? volume_->load() : 1.0f;
  last_filter_text_ = filter_text(type_, volume, source_start_, source_end_, filler_);
  auto filter = std::make_unique<CAudioStreamFilter2>(CAudioStreamFilter2::UNLIMITED,
                                                      CAudioStreamFilter2::NO_TIME, &input, 1);
  filter->set_default_output_format();
  int ret = filter->configure(last_filter_text_);
  if (ret < 0) {
    bo_log(bo::common::LM_INFO, "CAudioItem::build_filter: cannot build %s for %s\n",
           last_filter_text_.c_str(), file_name_.c_str());
    return ret;
  }
  filter->set_sink_frame_size();
  filter->output_parameters(output_params_);
  // A file whose sound changes its format part-way keeps this graph.
  converter_.set_target(input);
  filter_ = std::move(filter);
  return 0;
}

int CAudioItem::start() {
  if (!decoder_) return -1;
  // A new pass gets a new filter: the last pass may have left samples queued
  // in it, or run it to its end.
  if (build_filter() < 0) return -1;
  {
    std::lock_guard<std::mutex> guard(ended_lock_);
    ended_ = false;
  }
  dirty_ = false;
  // set_range gets pointers to copies, so the item's own range stays as it was set.
  int64_t start_us = source_start_;
  int64_t end_us = source_end_;
  decoder_->set_flags(true, false);
  decoder_->set_range(&start_us, &end_us);
  played_us_ = 0;
  return decoder_->start() < 0 ? -1 : 0;
}

void CAudioItem::stop() {
  if (decoder_) decoder_->stop();
  std::lock_guard<std::mutex> guard(ended_lock_);
  ended_ = true;
}

bool CAudioItem::ended() const {
  std::lock_guard<std::mutex> guard(ended_lock_);
  return ended_;
}

// Each call decodes at most one frame, so AVERROR(EAGAIN) means call again. Padded graphs go on
// giving silence after the decoder's end.
int CAudioItem::read(AVFrame* frame) {
  if (dirty_ && build_filter() < 0) return -1;
  if (!filter_ || !decoder_) return -1;

  int ret = filter_->pull_frame(frame);
  if (ret < 0) {
    int request = filter_->request_oldest();
    // The request may have made a frame ready, even when it reports the end, so pull once more
    // before giving up.
    if (request >= 0 || request == AVERROR_EOF) {
      ret = filter_->pull_frame(frame);
      if (ret < 0 && request == AVERROR_EOF) return AVERROR_EOF;
    } else if (request != AVERROR(EAGAIN)) {
      return request;
    }
    if (ret < 0) {
      Av_Frame_Ptr decoded(av_frame_alloc());
      if (!decoded) return AVERROR(ENOMEM);
      int got = decoder_->read_audio_frame(decoded.get());
      if (got >= 0) {
        if (converter_.convert(decoded.get()) > 0) filter_->push_frame(0, decoded.get());
      } else if (got != AVERROR(EAGAIN) && decoder_->audio_eof()) {
        filter_->push_eof();
      }
      decoded.reset();
      ret = filter_->pull_frame(frame);
      if (ret < 0) return AVERROR(EAGAIN);
    }
  }

  // Past the end of a short file the padding carries on from the range start.
  int64_t media_us = decoder_->duration();
  // With a 3 s file and a range starting at 5 s, frames are stamped 5 s, then 5.023219 s, as 1024
  // samples at 44100 Hz add 23219 us. An unset start is INT64_MIN, so this is skipped.
  if (media_us != NO_TIME && media_us >= 0 && std::min(media_us, length()) < source_start_) {
    frame->pts = source_start_ + played_us_;
    if (frame->sample_rate > 0)
      played_us_ += int64_t(frame->nb_samples) * 1000000 / frame->sample_rate;
  }
  return 0;
}

void CAudioItem::close() {
  filter_.reset();
  if (decoder_) {
    decoder_->stop();
    decoder_->release();
    // Nulled so that a second close, or the destructor after it, does not release the decoder
    // twice.
    decoder_ = nullptr;
  }
  std::lock_guard<std::mutex> guard(ended_lock_);
  ended_ = true;
}

// A 3 s file in a 10 s place gives 3 s; a filler, or a file of unknown duration, gives 10 s.
int64_t CAudioItem::length() const {
  int64_t place = timeline_end_ - timeline_start_;
  if (filler_ || !decoder_) return place;
  int64_t duration = decoder_->duration();
  if (duration <= 0 || duration == NO_TIME) return place;
  return std::min(duration, place);
}

void CAudioItem::set_source_range(int64_t start_us, int64_t end_us, int64_t play_end_us) {
  // The fade start comes from the range, so a new range needs a new filter; the play end is not in
  // the filter text. The decoder gets the new range at the next start.
  if (start_us != source_start_ || end_us != source_end_) dirty_ = true;
  source_start_ = start_us;
  source_end_ = end_us;
  play_end_ = play_end_us;
}

}  // namespace mev::svc::multimedia
