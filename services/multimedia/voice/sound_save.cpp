/*
 * Turns raw 16-bit mono blocks into an MP3 file through FFmpeg. A block goes from the source into
 * input_, from there in frame-sized pieces into frame_buffer_, then through the encoder to the
 * muxer. The calls run open, start, finish: start puts write_frame on a thread, and finish joins
 * it, flushes the encoder and writes the trailer. The FFmpeg objects have no lock, so open refuses
 * while a writer exists and finish joins the writer before it touches them.
 */
#include "services/multimedia/voice/sound_save.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

#include "common/log/log_manager.h"
#include "services/multimedia/voice/voice_recorder.h"

namespace mev::svc::multimedia {
namespace {

std::string error_text(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_make_error_string(text, sizeof(text), err);
  return text;
}

// The encoder takes 16-bit samples packed or planar; for one channel both
// lay the samples out the same way.
AVSampleFormat pick_sample_format(const AVCodec* encoder) {
  // An encoder without a list states no preference; packed 16-bit is tried and avcodec_open2
  // decides.
  if (!encoder->sample_fmts) return AV_SAMPLE_FMT_S16;
  // Two passes let packed win wherever it stands in the list: S16P listed before S16 still gives
  // S16. With neither, the result is NONE and open fails.
  for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  }
  for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16P) return *f;
  }
  return AV_SAMPLE_FMT_NONE;
}

}  // namespace

// 23040 bytes are ten frames of 1152 mono samples at 2304 bytes each; open enlarges the buffer if
// two frames would not fit.
CSoundSave::CSoundSave() : input_(INPUT_BUFFER_BYTES) {}

CSoundSave::~CSoundSave() {
  // Destroying a joinable std::thread terminates the process, so the writer is joined here when
  // the caller did not call finish.
  if (format_ || writer_.joinable()) finish();
}

void CSoundSave::set_block_source(Block_Source source) { source_ = std::move(source); }

int CSoundSave::open(const char* file) {
  // A writer that has left its loop but is not joined still counts as running, so finish must come
  // first.
  if (writer_.joinable()) return AVERROR(EBUSY);
  close_output();
  file_name_ = file ? file : "";
  next_pts_ = 0;
  packet_counter_ = 0;
  frames_encoded_ = 0;
  filled_ = 0;

  // Each failing step below returns through here, which releases the half-built output.
  auto fail = [this](int err, const char* step) {
    bo_log(bo::common::LM_ERROR, "CSoundSave::open: %s: %s\n", step, error_text(err).c_str());
    close_output();
    return err;
  };

  AVFormatContext* output = nullptr;
  int ret = avformat_alloc_output_context2(&output, nullptr, nullptr, file_name_.c_str());
  format_.reset(output);
  if (ret < 0 || !format_) return fail(ret < 0 ? ret : AVERROR(EINVAL), "output format");
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP3);
  if (!encoder) return fail(AVERROR_ENCODER_NOT_FOUND, "MP3 encoder");
  AVSampleFormat sample_format = pick_sample_format(encoder);
  if (sample_format == AV_SAMPLE_FMT_NONE) return fail(AVERROR(EINVAL), "sample format");
  stream_ = avformat_new_stream(format_.get(), nullptr);
  if (!stream_) return fail(AVERROR(ENOMEM), "stream");
  codec_.reset(avcodec_alloc_context3(encoder));
  if (!codec_) return fail(AVERROR(ENOMEM), "encoder context");
  codec_->codec_id = AV_CODEC_ID_MP3;
  codec_->sample_fmt = sample_format;
  codec_->sample_rate = SAMPLE_RATE;
  av_channel_layout_default(&codec_->ch_layout, CHANNELS);
  codec_->bit_rate = int64_t(CHANNELS) * SAMPLE_RATE * 16 / 8;
  codec_->time_base = AVRational{1, SAMPLE_RATE};
  // The encoder reads this flag while opening, so it must be set before avcodec_open2.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ret = avcodec_open2(codec_.get(), encoder, nullptr);
  if (ret < 0) return fail(ret, "open encoder");
  // Copied after the encoder is open, because opening fills in fields such as frame_size and
  // extradata.
  ret = avcodec_parameters_from_context(stream_->codecpar, codec_.get());
  if (ret < 0) return fail(ret, "stream parameters");
  // Only a hint: avformat_write_header may replace it, which is why encode rescales each packet.
  stream_->time_base = codec_->time_base;
  if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    ret = avio_open(&format_->pb, file_name_.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) return fail(ret, "create file");
  }
  ret = avformat_write_header(format_.get(), nullptr);
  if (ret < 0) return fail(ret, "write header");
  // finish writes a trailer only when this is set; FFmpeg allows no trailer without a header.
  header_written_ = true;

  // An encoder that accepts any frame length reports 0 here.
  const int frame_size = codec_->frame_size > 0 ? codec_->frame_size : 1152;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return fail(AVERROR(ENOMEM), "frame");
  frame_->nb_samples = frame_size;
  frame_->format = codec_->sample_fmt;
  frame_->sample_rate = SAMPLE_RATE;
  ret = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
  if (ret < 0) return fail(ret, "frame layout");
  // 1152 mono samples of 2 bytes make 2304 bytes, which is also the piece take_bytes cuts from the
  // input.
  frame_buffer_size_ =
      av_samples_get_buffer_size(nullptr, CHANNELS, frame_size, codec_->sample_fmt, 0);
  if (frame_buffer_size_ <= 0)
    return fail(frame_buffer_size_ < 0 ? frame_buffer_size_ : AVERROR(EINVAL), "frame size");
  frame_buffer_.reset(static_cast<std::uint8_t*>(av_malloc(frame_buffer_size_)));
  if (!frame_buffer_) return fail(AVERROR(ENOMEM), "frame buffer");
  // The frame points into frame_buffer_ without owning it, so take_bytes refills the same memory
  // for each frame and the frame must not be used after the buffer is freed.
  ret = avcodec_fill_audio_frame(frame_.get(), CHANNELS, codec_->sample_fmt, frame_buffer_.get(),
                                 frame_buffer_size_, 0);
  if (ret < 0) return fail(ret, "fill frame");
  // The buffer always holds at least one whole frame besides a remainder.
  if (input_.size() < std::size_t(frame_buffer_size_) * 2)
    input_.resize(std::size_t(frame_buffer_size_) * 2);
  return 0;
}

int CSoundSave::start() {
  if (!format_ || writer_.joinable()) return -1;
  {
    std::lock_guard<std::mutex> guard(stop_lock_);
    // Reset before the thread exists; a stop left from an earlier run would make the new writer
    // leave at its first empty answer.
    stop_ = false;
  }
  if (!source_) {
    source_ = [](std::vector<std::uint8_t>& block, int wait_ms) {
      return CVoiceRecorder::instance().pop_block(block, wait_ms);
    };
  }
  // The writer reads source_ without a lock, so a source has to be set before this point.
  writer_ = std::thread([this] { write_frame(); });
  return 0;
}

void CSoundSave::request_stop() {
  std::lock_guard<std::mutex> guard(stop_lock_);
  stop_ = true;
}

void CSoundSave::write_frame() {
  std::vector<std::uint8_t> block;
  std::size_t offset = 0;
  for (;;) {
    if (offset >= block.size()) {
      bool stopping;
      {
        std::lock_guard<std::mutex> guard(stop_lock_);
        // Read before the source is asked, so that an empty answer after a seen stop means the
        // queue is drained. In the other order a block queued just before the stop could be left
        // behind.
        stopping = stop_;
      }
      block.clear();
      offset = 0;
      // Once stopping, whatever is still queued is taken without waiting:
      // the capture has ended, so the queue only shrinks.
      if (!source_(block, stopping ? 0 : BLOCK_WAIT_MS) || block.empty()) {
        if (stopping) return;
        continue;
      }
    }
    // A block larger than the free space takes several rounds: 30000 bytes meeting an empty
    // 23040-byte buffer go in as 23040 and then 6960.
    offset += take_bytes(block.data() + offset, block.size() - offset);
  }
}

std::size_t CSoundSave::take_bytes(const std::uint8_t* bytes, std::size_t length) {
  // Between calls less than one frame stays in input_, which holds at least two, so there is room
  // for some bytes and write_frame keeps advancing.
  const std::size_t taken = std::min(length, input_.size() - filled_);
  std::memcpy(input_.data() + filled_, bytes, taken);
  filled_ += taken;

  const std::size_t frame_bytes = std::size_t(frame_buffer_size_);
  std::size_t consumed = 0;
  // With 1000 bytes held and 5000 taken, the 6000 bytes give two frames of 2304, and the remaining
  // 1392 move to the front for the next call.
  while (filled_ - consumed >= frame_bytes) {
    std::memcpy(frame_buffer_.get(), input_.data() + consumed, frame_bytes);
    consumed += frame_bytes;
    // Counted in samples: with 1152 to a frame the values run 0, 1152, 2304.
    frame_->pts = next_pts_;
    next_pts_ += frame_->nb_samples;
    encode(frame_.get());
  }
  if (consumed > 0) {
    std::memmove(input_.data(), input_.data() + consumed, filled_ - consumed);
    filled_ -= consumed;
  }
  return taken;
}

void CSoundSave::encode(AVFrame* frame) {
  // A null frame starts draining: the encoder then gives out what it holds and accepts no more
  // frames.
  int ret = avcodec_send_frame(codec_.get(), frame);
  if (ret < 0) {
    if (ret != AVERROR_EOF) {
      bo_log(bo::common::LM_WARNING, "CSoundSave::encode: frame dropped: %s\n",
             error_text(ret).c_str());
    }
    return;
  }
  if (frame) ++frames_encoded_;
  AVPacket* packet = packet_.get();
  // One frame may yield no packet or several. Taking out what is ready keeps the encoder from
  // refusing the next frame with EAGAIN.
  while (avcodec_receive_packet(codec_.get(), packet) >= 0) {
    // Timestamps count samples, so any container keeps the right timing.
    packet->stream_index = stream_->index;
    // In a container that counts milliseconds, sample 1152 becomes 26, since 1152 * 1000 / 44100
    // is about 26.1.
    av_packet_rescale_ts(packet, codec_->time_base, stream_->time_base);
    ret = av_interleaved_write_frame(format_.get(), packet);
    if (ret < 0) {
      bo_log(bo::common::LM_WARNING, "CSoundSave::encode: packet dropped: %s\n",
             error_text(ret).c_str());
    } else {
      ++packet_counter_;
    }
    av_packet_unref(packet);
  }
}

int CSoundSave::finish() {
  if (writer_.joinable()) {
    request_stop();
    // From here on only the calling thread uses the encoder and the packet, so the flush below
    // needs no lock.
    writer_.join();
  }
  if (!format_) return -1;
  int ret = 0;
  if (header_written_) {
    encode(nullptr);  // the frames the encoder still holds
    ret = av_write_trailer(format_.get());
    if (ret < 0) {
      bo_log(bo::common::LM_ERROR, "CSoundSave::finish: %s\n", error_text(ret).c_str());
    }
  }
  close_output();
  return ret;
}

void CSoundSave::close_output() {
  codec_.reset();
  format_.reset();
  // The stream was freed together with format_, so the pointer must not outlive it.
  stream_ = nullptr;
  header_written_ = false;
  frame_.reset();
  packet_.reset();
  frame_buffer_.reset();
  frame_buffer_size_ = 0;
}

int CSoundSave::file_duration(std::string& name, int64_t& duration) {
  name = file_name_;
  // Set before anything can fail, so a caller that ignores the error still gets the name and a
  // zero duration.
  duration = 0;
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return AVERROR(ENOMEM);
  context->flags |= AVFMT_FLAG_NONBLOCK;
  int ret = avformat_open_input(&context, name.c_str(), nullptr, nullptr);
  if (ret < 0) {
    bo_log(bo::common::LM_ERROR, "CSoundSave::file_duration: %s\n", error_text(ret).c_str());
    return ret;  // avformat_open_input freed the context
  }
  const Input_Ptr input(context);
  ret = avformat_find_stream_info(input.get(), nullptr);
  // A duration the container does not tell stays 0 and is not an error.
  if (ret >= 0 && input->duration != AV_NOPTS_VALUE) duration = input->duration;
  return ret < 0 ? ret : 0;
}

int64_t CSoundSave::frames_encoded() const { return frames_encoded_.load(); }

int64_t CSoundSave::packets_written() const { return packet_counter_.load(); }

}  // namespace mev::svc::multimedia
