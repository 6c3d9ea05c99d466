/*
 * Encodes a source's pictures and sound into one output file. open_output() picks the container
 * and its streams, init_streams() opens the encoders and writes the header, and start() runs the
 * pass on a thread of its own. That thread starts a second one to read frames into a bounded
 * queue, and itself converts, encodes and muxes them. queue_lock_ guards the queue and its done
 * flags, control_lock_ the stop request and running_lock_ the running flag. The data stays under a
 * temporary name until the trailer is written and no stop is pending.
 */
#include "services/multimedia/encoder/encoder_engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/log/log_manager.h"
#include "services/multimedia/encoder/encode_source.h"
#include "services/multimedia/media/frame_pool.h"
#include "services/multimedia/media/give_back_memory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mev::svc::multimedia {

// One stream of the output with its encoder and the state that keeps its time
// stamps steady.
struct Output_Stream {
  int index = 0;
  AVStream* stream = nullptr;
  const AVCodec* encoder = nullptr;
  AVCodecContext* codec = nullptr;
  // Subtracted from sync_pts wherever the stream's length so far is measured.
  int64_t first_pts = 0;
  // The dts handed to the muxer last, which write_packet() uses as the floor for the next one;
  // AV_NOPTS_VALUE until a packet has gone out.
  int64_t last_mux_dts = AV_NOPTS_VALUE;
  AVDictionary* encoder_opts = nullptr;
  AVDictionary* resample_opts = nullptr;
  AVDictionary* other_opts = nullptr;
  AVRational forced_aspect{0, 0};
  AVRational frame_rate{0, 0};
  int top_field_first = -1;
  // Limits the picture stream: encode_video() gives video_copies() what is left of it after
  // frame_count.
  int64_t max_frames = INT64_MAX;
  int64_t frame_count = 0;
  int64_t sync_pts = 0;  // in the encoder's time base
  bool finished = false;

  // Pictures that do not match the encoder's size or format are converted.
  SwsContext* scaler = nullptr;
  AVFrame* scaled = nullptr;
  // The last picture written, repeated in slots a late picture leaves empty.
  AVFrame* previous = nullptr;
  // Sound is converted to the encoder's sample format and cut into frames of
  // its frame size.
  SwrContext* resampler = nullptr;
  AVFrame* converted = nullptr;
  AVFrame* chunk = nullptr;
  AVAudioFifo* fifo = nullptr;
  // The time of the oldest sample waiting in the fifo, counted in samples.
  int64_t fifo_pts = AV_NOPTS_VALUE;

  AVPacket* packet = nullptr;

  // Also runs for a stream that create_stream() gave up half made, with pointers still null. The
  // AVStream is not freed here because it belongs to the output context.
  ~Output_Stream() {
    av_dict_free(&encoder_opts);
    av_dict_free(&resample_opts);
    av_dict_free(&other_opts);
    avcodec_free_context(&codec);
    sws_freeContext(scaler);
    av_frame_free(&scaled);
    av_frame_free(&previous);
    swr_free(&resampler);
    av_frame_free(&converted);
    av_frame_free(&chunk);
    if (fifo) av_audio_fifo_free(fifo);
    av_packet_free(&packet);
  }
};

namespace {

std::string error_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_make_error_string(text, sizeof(text), error);
  return text;
}

bool is_video(const Output_Stream& ost) { return ost.codec->codec_type == AVMEDIA_TYPE_VIDEO; }

void remove_file(const std::string& name) {
  if (name.empty()) return;
  std::error_code ec;
  // The error_code form keeps a file that is already gone, or cannot be deleted, from throwing.
  std::filesystem::remove(name, ec);
}

}  // namespace

CEncoderEngine::CEncoderEngine() = default;

CEncoderEngine::~CEncoderEngine() {
  stop();
  cleanup();
}

void CEncoderEngine::set_source(Encode_Source* source) { source_ = source; }

void CEncoderEngine::set_report(Report report) { report_ = std::move(report); }

bool CEncoderEngine::running() const {
  std::lock_guard<std::mutex> guard(running_lock_);
  return running_;
}

// Refused while a pass runs. It first lets go of the output opened before, which deletes that
// one's temporary file if it was never finished. When a later step fails, what was built so far
// stays until the next open_output() or cleanup().
int CEncoderEngine::open_output(const std::string& file, bool video, bool audio) {
  if (running()) return -1;
  release_output();
  file_ = file;
  if (file.empty()) return -1;

  int r = avformat_alloc_output_context2(&output_, nullptr, nullptr, file.c_str());
  if (r < 0 || !output_) {
    bo_log(bo::common::LM_ERROR, "CEncoderEngine::open_output: no container for %s: %s\n",
           file.c_str(), error_text(r).c_str());
    return r < 0 ? r : -1;
  }
  // INT64_MAX stands for no recording limit, here and in the length checks.
  if (recording_time_us_ != INT64_MAX) output_->duration = recording_time_us_;

  const AVOutputFormat* format = output_->oformat;
  video_sync_ = video_sync_for_format(format->flags);
  if (video && format->video_codec != AV_CODEC_ID_NONE) {
    if ((r = create_stream(AVMEDIA_TYPE_VIDEO)) < 0) return r;
    has_video_ = true;
  }
  if (audio && format->audio_codec != AV_CODEC_ID_NONE) {
    if ((r = create_stream(AVMEDIA_TYPE_AUDIO)) < 0) return r;
    has_audio_ = true;
  }

  if ((format->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(file.c_str())) return -1;
  if (!(format->flags & AVFMT_NOFILE)) {
    // The data goes to a temporary name first: a file under the final name is
    // always a complete one.
    write_name_ = file + TEMPORARY_SUFFIX;
    r = avio_open2(&output_->pb, write_name_.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (r < 0) {
      bo_log(bo::common::LM_ERROR, "CEncoderEngine::open_output: cannot open %s: %s\n",
             write_name_.c_str(), error_text(r).c_str());
      write_name_.clear();
      return r;
    }
  }
  // A null value removes the entry from the dictionary.
  if (recording_time_us_ != INT64_MAX) av_dict_set(&output_->metadata, "duration", nullptr, 0);
  av_dict_set(&output_->metadata, "creation_time", nullptr, 0);
  return 0;
}

// A missing encoder is no failure yet: the codec context can be allocated without one, and
// init_streams() looks for the encoder again and answers EINVAL if there is still none.
int CEncoderEngine::create_stream(int media_type) {
  const auto type = static_cast<AVMediaType>(media_type);
  AVStream* stream = avformat_new_stream(output_, nullptr);
  if (!stream) return AVERROR(ENOMEM);
  auto ost = std::make_unique<Output_Stream>();
  ost->index = static_cast<int>(output_->nb_streams) - 1;
  ost->stream = stream;
  const AVCodecID id = av_guess_codec(output_->oformat, nullptr, file_.c_str(), nullptr, type);
  ost->encoder = avcodec_find_encoder(id);
  ost->codec = avcodec_alloc_context3(ost->encoder);
  ost->packet = av_packet_alloc();
  if (!ost->codec || !ost->packet) return AVERROR(ENOMEM);
  ost->codec->codec_type = type;
  ost->codec->codec_id = id;
  // Such containers keep the codec's headers in their own header rather than in the packets. The
  // flag has to be set before avcodec_open2(), which produces those headers.
  if (output_->oformat->flags & AVFMT_GLOBALHEADER)
    ost->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (ost->encoder && ost->encoder->type == AVMEDIA_TYPE_AUDIO &&
      av_get_bits_per_sample(ost->encoder->id) == 24)
    av_dict_set(&ost->resample_opts, "output_sample_bits", "24", 0);
  if (type == AVMEDIA_TYPE_VIDEO) {
    stream->sample_aspect_ratio = ost->codec->sample_aspect_ratio;
    ost->top_field_first = -1;
  }
  streams_.push_back(std::move(ost));
  return 0;
}

// Needs an output from open_output() and no running pass. A null frame rate, aspect ratio or sound
// format keeps the value set before, while width and height are always replaced.
int CEncoderEngine::init_streams(const AVRational* frame_rate,
                                 const AVRational* sample_aspect_ratio, int width, int height,
                                 const Audio_Params* audio) {
  if (!output_ || running()) return -1;
  if (frame_rate) frame_rate_ = *frame_rate;
  if (sample_aspect_ratio) sample_aspect_ratio_ = *sample_aspect_ratio;
  width_ = width;
  height_ = height;
  if (audio) audio_ = *audio;

  for (auto& ost : streams_) {
    if (!ost->encoder) ost->encoder = avcodec_find_encoder(ost->codec->codec_id);
    if (!ost->encoder) return AVERROR(EINVAL);
    int r = -1;
    if (ost->codec->codec_type == AVMEDIA_TYPE_AUDIO)
      r = init_audio(*ost);
    else if (ost->codec->codec_type == AVMEDIA_TYPE_VIDEO)
      r = init_video(*ost);
    if (r < 0) return r;
  }
  // The streams are opened in a second loop, and the header follows only after all of them, since
  // it describes each stream from the parameters its opened encoder settled on.
  for (auto& ost : streams_) {
    if (!av_dict_get(ost->encoder_opts, "threads", nullptr, 0))
      av_dict_set(&ost->encoder_opts, "threads", "auto", 0);
    int r = avcodec_open2(ost->codec, ost->encoder, &ost->encoder_opts);
    if (r < 0) {
      bo_log(bo::common::LM_ERROR, "CEncoderEngine::init_streams: cannot open encoder %s: %s\n",
             ost->encoder->name, error_text(r).c_str());
      return r;
    }
    if ((r = avcodec_parameters_from_context(ost->stream->codecpar, ost->codec)) < 0) return r;
    // This is only a proposal: the muxer may choose another time base while writing the header.
    // That is why send_frame() reads the stream's time base anew for each packet.
    ost->stream->time_base = ost->codec->time_base;
    if (is_video(*ost)) ost->stream->avg_frame_rate = ost->frame_rate;
  }
  int r = avformat_write_header(output_, nullptr);
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CEncoderEngine::init_streams: cannot write the header: %s\n",
           error_text(r).c_str());
    return r;
  }
  header_written_ = true;
  return 0;
}

int CEncoderEngine::init_audio(Output_Stream& ost) {
  AVCodecContext* c = ost.codec;
  if (audio_.sample_rate <= 0 || audio_.channels <= 0) return AVERROR(EINVAL);
  // The sound arrives as signed 16-bit; an encoder that cannot take that
  // format gets its own first format through the resampler.
  auto wanted = static_cast<AVSampleFormat>(audio_.sample_format);
  c->sample_fmt = wanted;
  if (ost.encoder->sample_fmts) {
    c->sample_fmt = ost.encoder->sample_fmts[0];
    for (const AVSampleFormat* f = ost.encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == wanted) c->sample_fmt = wanted;
  }
  c->sample_rate = audio_.sample_rate;
  av_channel_layout_uninit(&c->ch_layout);
  // The mask counts only when it names as many channels as the sound has. A stereo mask with one
  // channel is passed over, and the default layout for one channel, mono, is used.
  if (audio_.channel_layout &&
      av_channel_layout_from_mask(&c->ch_layout, audio_.channel_layout) == 0 &&
      c->ch_layout.nb_channels == audio_.channels) {
  } else {
    av_channel_layout_default(&c->ch_layout, audio_.channels);
  }
  // One tick is one sample, so encode_audio() and send_audio_chunk() can move times on by adding
  // sample counts.
  c->time_base = AVRational{1, audio_.sample_rate};
  return 0;
}

int CEncoderEngine::init_video(Output_Stream& ost) {
  AVCodecContext* c = ost.codec;
  if (frame_rate_.num <= 0 || frame_rate_.den <= 0 || width_ <= 0 || height_ <= 0)
    return AVERROR(EINVAL);
  ost.frame_rate = frame_rate_;
  const AVRational* supported = ost.encoder->supported_framerates;
  // An encoder with a fixed list of rates gets the nearest one. Everything after this uses
  // ost.frame_rate, which can therefore differ from the rate asked for.
  if (supported && supported[0].num)
    ost.frame_rate = supported[av_find_nearest_q_idx(frame_rate_, supported)];
  c->time_base = av_inv_q(ost.frame_rate);
  c->framerate = ost.frame_rate;
  c->width = width_;
  c->height = height_;
  // A forced aspect describes the whole picture and is turned into the shape of one pixel: 16/9 at
  // 1280x720 gives 16/9 * 720/1280 = 1/1.
  const AVRational sar = ost.forced_aspect.num > 0
                             ? av_mul_q(ost.forced_aspect, AVRational{height_, width_})
                             : sample_aspect_ratio_;
  ost.stream->sample_aspect_ratio = sar;
  c->sample_aspect_ratio = sar;
  c->bits_per_raw_sample = 0;
  c->pix_fmt = av_get_pix_fmt("yuv420p");
  c->intra_dc_precision = 0;
  const int mode = source_ ? source_->mode() : 1;
  c->gop_size = ost.frame_rate.num * (mode == 1 ? 2 : 1);
  const int64_t source_rate = source_ ? source_->largest_bit_rate() : 0;
  // c->bit_rate still holds the codec context's default, which comes back unchanged when the rule
  // makes no choice.
  c->bit_rate = video_bit_rate(mode, source_rate, height_, c->bit_rate);
  return 0;
}

// Answers -1 without a source, before init_streams() has written the header, or while a pass runs.
// Each pass needs its output opened anew, because encode_thread() releases it at the end.
int CEncoderEngine::start() {
  if (!source_ || !output_ || !header_written_) return -1;
  {
    std::lock_guard<std::mutex> guard(running_lock_);
    if (running_) return -1;
  }
  // Assigning to a std::thread that is still joinable ends the program, so the finished thread is
  // joined first.
  if (thread_.joinable()) thread_.join();  // a pass that ended by itself
  {
    std::lock_guard<std::mutex> guard(control_lock_);
    // Cleared before the new thread exists; clearing it from inside the thread could wipe out a
    // stop() meant for this very pass.
    stop_ = false;
  }
  progress_count_ = 0;
  {
    std::lock_guard<std::mutex> guard(running_lock_);
    // Set here rather than in the thread, so running() is already true when start() returns.
    running_ = true;
  }
  thread_ = std::thread([this] { encode_thread(); });
  return 0;
}

// Raises the flag first and wakes the waiters after, because their wait conditions test the flag.
// Called from another thread, it returns once the pass has ended. Called from the encode thread,
// for example out of a report, it cannot join itself and returns at once, leaving the pass to wind
// down.
void CEncoderEngine::stop() {
  {
    std::lock_guard<std::mutex> guard(control_lock_);
    stop_ = true;
  }
  // The source is the caller's and may be gone once no encode runs; while
  // one runs, its reader may be waiting on the source's readers.
  if (source_ != nullptr && running()) source_->wake_waiters();
  {
    // Taken so that a reader or an encoder about to wait for the queue sees
    // the stop or gets the wake-up.
    std::lock_guard<std::mutex> guard(queue_lock_);
  }
  queue_cond_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
    return;
  }
  std::unique_lock<std::mutex> lock(running_lock_);
  running_cond_.wait(
      lock, [this] { return !running_ || thread_.get_id() == std::this_thread::get_id(); });
}

bool CEncoderEngine::stop_requested() {
  std::lock_guard<std::mutex> guard(control_lock_);
  return stop_;
}

// A pass that ended by itself leaves its thread joinable, so it is joined here even when nothing
// runs any more. Only then is the output freed, which that thread was using.
void CEncoderEngine::cleanup() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    if (running()) stop();
    if (thread_.joinable()) thread_.join();
  }
  release_output();
}

void CEncoderEngine::release_output() {
  streams_.clear();
  if (output_) {
    // Closed before remove_file() below, since Windows does not delete a file that is open this
    // way. After finish_file() the pointer is already null and closing does nothing.
    if (!(output_->oformat->flags & AVFMT_NOFILE)) avio_closep(&output_->pb);
    avformat_free_context(output_);
    output_ = nullptr;
  }
  // file_complete_ is set only at the very end of finish_file(), so an output given up at any
  // earlier point loses its temporary file here.
  if (!file_complete_) remove_file(write_name_);
  write_name_.clear();
  file_complete_ = false;
  header_written_ = false;
  has_video_ = false;
  has_audio_ = false;
}

void CEncoderEngine::progress(int64_t pts_us) {
  // One report per PROGRESS_EVERY pictures; the counter is only ever changed
  // from the encode thread.
  if (progress_count_.fetch_add(1) + 1 < PROGRESS_EVERY) return;
  progress_count_ = 0;
  // A first argument of 1 marks progress; encode_thread() sends 0 there for the end of the pass.
  if (report_) report_(1, pts_us, 0);
}

// Runs the whole pass and ends it with one final report, whose error is 0 both for a success and
// for a plain stop. The checks for an empty, short or incomplete output come before finish_file(),
// so a file that fails them never gets its final name.
void CEncoderEngine::encode_thread() {
  int error = 0;
  if (source_->start() < 0) {
    error = -1;
    bo_log(bo::common::LM_ERROR, "CEncoderEngine::encode_thread: the source cannot start\n");
  } else {
    error = encode_pass();
  }
  // Called even when start() failed, so the source sees its stop() on both paths.
  source_->stop();
  if (!error && !stop_requested() && nothing_encoded()) {
    // A source whose material ended at once (a file that cannot be read
    // back) would otherwise leave an empty file reported as a success.
    error = AVERROR(ENODATA);
    bo_log(bo::common::LM_ERROR, "CEncoderEngine::encode_thread: nothing to encode into %s\n",
           file_.c_str());
  } else if (!error && !stop_requested() && (output_short() || material_lost())) {
    error = AVERROR_INVALIDDATA;
  }
  bool stopped = stop_requested();
  if (!error && !stopped) {
    error = finish_file();
    // A positive answer means a stop came in before the file got its name; it counts as a stop,
    // not as an error.
    if (error > 0) {
      error = 0;
      stopped = true;
    }
  }
  // The file is already complete and named at this point and stays on disk; the error only tells
  // that frames were dropped on the way.
  if (!error && !stopped && encode_errors_ > 0) error = first_encode_error_;
  if (stopped && !error)
    bo_log(bo::common::LM_INFO, "CEncoderEngine::encode_thread: stopped, %s deleted\n",
           file_.c_str());
  release_output();  // an incomplete file goes with it
  give_back_memory();
  // Reported after the release, so the receiver finds the file either under its final name or
  // gone. running_ is still true during the call, so a start() made from inside the report is
  // refused.
  if (report_) report_(0, -1, error);
  {
    std::lock_guard<std::mutex> guard(running_lock_);
    running_ = false;
  }
  running_cond_.notify_all();
}

// Runs the reader thread beside the encoding and returns the encoding's result. The queue and its
// flags are reset before the reader exists, so nothing of an earlier pass reaches this one.
int CEncoderEngine::encode_pass() {
  encode_errors_ = 0;
  first_encode_error_ = 0;
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    queue_.clear();
    read_done_ = false;
    read_result_ = 0;
    encode_done_ = false;
  }
  std::thread reader([this] { read_ahead(); });
  const int error = encode_queued();
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    // Set under queue_lock_, so a reader about to wait either sees it or gets the wake-up below.
    // Without the flag and both wake-ups, a reader held by a full queue or by the source would
    // never end and the join would hang.
    encode_done_ = true;
  }
  queue_cond_.notify_all();
  source_->wake_waiters();
  reader.join();
  std::lock_guard<std::mutex> guard(queue_lock_);
  queue_.clear();
  return error;
}

void CEncoderEngine::read_ahead() {
  int result = 0;
  Frame_Ptr holder = take_frame();
  if (!holder) {
    result = AVERROR(ENOMEM);
    bo_log(bo::common::LM_ERROR, "CEncoderEngine::read_ahead: no frame for the reader\n");
  } else {
    result = read_loop(holder->frame);
  }
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    // The flag and the result change under one lock, so encode_queued() cannot see the reading
    // done without its result.
    read_done_ = true;
    read_result_ = result;
  }
  queue_cond_.notify_all();
}

// Asks the picture and sound streams in turn and queues what they give. It answers 0 when both
// have ended or the pass is over, and a negative error when the source fails or stalls.
int CEncoderEngine::read_loop(AVFrame* frame) {
  bool video_ended = true;
  bool audio_ended = true;
  // A kind of stream the output lacks stays marked as ended, so the source is never asked for it.
  for (auto& ost : streams_) (is_video(*ost) ? video_ended : audio_ended) = false;
  // The last time a frame came or the source's readers did some work.
  auto last_progress_at = now_();
  uint64_t progress = source_->reader_progress();
  // Also serves as the stop test of wait_for_progress(), where it runs under the wait's own lock
  // and takes control_lock_ and queue_lock_ inside it. wake_waiters() must therefore not be called
  // with either of these held, or two threads could block each other.
  const auto pass_over = [this] {
    if (stop_requested()) return true;
    std::lock_guard<std::mutex> guard(queue_lock_);
    return encode_done_;
  };

  while (!pass_over()) {
    // A frame, or a stream's end: the source moved on and is asked again.
    bool moved = false;
    for (bool video : {true, false}) {
      bool& ended = video ? video_ended : audio_ended;
      if (ended) continue;
      av_frame_unref(frame);
      const int r = video ? source_->read_video(frame) : source_->read_audio(frame);
      if (r == AVERROR_EOF) {
        ended = true;
        moved = true;
        continue;
      }
      if (r == AVERROR(EAGAIN)) continue;
      if (r < 0) {
        // A source that lost its material would answer this for ever.
        bo_log(bo::common::LM_ERROR, "CEncoderEngine::read_loop: %s source failed: %d\n",
               video ? "picture" : "sound", r);
        return r;
      }
      moved = true;
      if (!queue_frame(frame, video)) return 0;
    }
    if (video_ended && audio_ended) break;
    const auto now = now_();
    // Read after both streams were asked. Work done between this line and the wait below moves the
    // count past progress_now, so that wait ends at once and no wake-up is lost.
    const uint64_t progress_now = source_->reader_progress();
    // Work the readers did meanwhile (the source's own reading included)
    // may have readied something: the source is asked again at once.
    if (moved || progress_now != progress) {
      last_progress_at = now;
      progress = progress_now;
      continue;
    }
    if (now - last_progress_at > std::chrono::milliseconds(stall_timeout_ms_.load())) {
      bo_log(bo::common::LM_ERROR,
             "CEncoderEngine::read_loop: the source gives nothing and its readers do no work\n");
      return AVERROR(ETIMEDOUT);
    }
    // Nothing ready: only the source's readers can change that, so their
    // next work is waited for (a stop ends the wait at once; its bound lets
    // the stall rule above look again).
    source_->wait_for_progress(progress_now, PROGRESS_WAIT, pass_over);
  }
  av_frame_unref(frame);
  return 0;
}

// Hands one frame to the encoding side and blocks while READ_AHEAD frames are waiting, which
// bounds the memory held by a source faster than the encoders. After false the reader stops
// reading.
bool CEncoderEngine::queue_frame(AVFrame* frame, bool video) {
  Read_Frame item{Av_Frame_Ptr(av_frame_alloc()), video};
  if (!item.frame) return false;
  // The source's frame is taken over; one without its own buffers (data
  // the source will write again) is copied.
  if (frame->buf[0]) {
    av_frame_move_ref(item.frame.get(), frame);
  } else if (av_frame_ref(item.frame.get(), frame) < 0) {
    return false;
  }
  std::unique_lock<std::mutex> lock(queue_lock_);
  queue_cond_.wait(
      lock, [this] { return queue_.size() < READ_AHEAD || encode_done_ || stop_requested(); });
  // The wait ends for room as well as for the end of the pass, so the end is tested again; the
  // frame is then dropped with item.
  if (encode_done_ || stop_requested()) return false;
  queue_.push_back(std::move(item));
  lock.unlock();
  queue_cond_.notify_all();
  return true;
}

// Takes frames in the order they were read. A stop leaves the rest of the queue unencoded, while a
// reader's error is returned only once the queue is empty, so frames read before the failure are
// still written.
int CEncoderEngine::encode_queued() {
  Output_Stream* video_stream = nullptr;
  Output_Stream* audio_stream = nullptr;
  for (auto& ost : streams_) (is_video(*ost) ? video_stream : audio_stream) = ost.get();
  while (true) {
    Read_Frame item;
    {
      std::unique_lock<std::mutex> lock(queue_lock_);
      queue_cond_.wait(lock, [this] { return !queue_.empty() || read_done_ || stop_requested(); });
      if (stop_requested()) return 0;
      if (queue_.empty()) return read_result_;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // The reader may be waiting for the room just made; it sleeps on the same condition as this
    // side.
    queue_cond_.notify_all();
    Output_Stream* ost = item.video ? video_stream : audio_stream;
    if (ost == nullptr) continue;
    const int w =
        item.video ? encode_video(*ost, item.frame.get()) : encode_audio(*ost, item.frame.get());
    if (w < 0) return w;
  }
}

// When there is a picture stream only pictures count, so an output with sound but no picture is
// taken as empty. Sound decides only in an output without pictures.
bool CEncoderEngine::nothing_encoded() const {
  int64_t pictures = 0;
  int64_t sound = 0;
  for (const auto& ost : streams_) (is_video(*ost) ? pictures : sound) += ost->frame_count;
  return has_video_ ? pictures == 0 : (has_audio_ && sound == 0);
}

// Compares the longest stream with the project's length or the recording limit, whichever is
// smaller; an unknown length of 0 passes. For example, 250 slots at a time base of 1/25 reach
// 10000000 us, which satisfies a listed 10000000 us even if the sound ended sooner.
bool CEncoderEngine::output_short() const {
  int64_t listed_us = std::min(source_->listed_duration_us(), recording_time_us_);
  if (listed_us <= 0) return false;
  int64_t reached_us = 0;
  for (const auto& ost : streams_) {
    reached_us = std::max(reached_us, av_rescale_q(ost->sync_pts - ost->first_pts,
                                                   ost->codec->time_base, AVRational{1, 1000000}));
  }
  if (reached_us + MAX_SHORTFALL_US >= listed_us) return false;
  bo_log(bo::common::LM_ERROR,
         "CEncoderEngine::encode_thread: %s ends at %lld us of the %lld us listed\n", file_.c_str(),
         static_cast<long long>(reached_us), static_cast<long long>(listed_us));
  return true;
}

bool CEncoderEngine::material_lost() const {
  if (!source_->material_lost()) return false;
  bo_log(bo::common::LM_ERROR, "CEncoderEngine::encode_thread: %s lacks material its source lost\n",
         file_.c_str());
  return true;
}

// With a limit of 2000000 us and a time base of 1/25, sync_pts 50 is the first one refused, so
// slots 0 to 49 are written.
bool CEncoderEngine::recording_time_passed(Output_Stream& ost) {
  if (recording_time_us_ == INT64_MAX) return false;
  if (av_compare_ts(ost.sync_pts - ost.first_pts, ost.codec->time_base, recording_time_us_,
                    AVRational{1, 1000000}) >= 0) {
    ost.finished = true;
    return true;
  }
  return false;
}

int CEncoderEngine::encode_video(Output_Stream& ost, AVFrame* frame) {
  AVCodecContext* c = ost.codec;
  // A picture without a time takes the next frame slot.
  if (frame->pts == AV_NOPTS_VALUE)
    frame->pts = av_rescale_q(ost.sync_pts, c->time_base, AVRational{1, 1000000});
  const int64_t pts_us = frame->pts;
  progress(pts_us);
  // The picture's time in frame units, kept fractional for the sync decision.
  const double pts = static_cast<double>(pts_us) * c->time_base.den /
                     (static_cast<double>(c->time_base.num) * 1e6);
  frame->pts = av_rescale_q(pts_us, AVRational{1, 1000000}, c->time_base);
  // This is 1 as long as the time base is the inverse of the frame rate, as init_video() sets it.
  const double duration = 1.0 / (av_q2d(c->time_base) * av_q2d(ost.frame_rate));
  // At 25 frames a second a picture at 100000 us has pts 2.5. With a constant rate and sync_pts 1
  // it goes to slot 3, and slots 1 and 2 repeat the picture before it.
  const Video_Copies plan =
      video_copies(pts, ost.sync_pts, duration, video_sync_, ost.max_frames - ost.frame_count);
  ost.sync_pts = plan.sync_pts;
  if (plan.held + plan.copies == 0) return 0;

  AVFrame* picture = frame;
  if (frame->width != c->width || frame->height != c->height || frame->format != c->pix_fmt) {
    // The scaler is kept from picture to picture and made anew only when the incoming size or
    // format changes.
    ost.scaler = sws_getCachedContext(
        ost.scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        c->width, c->height, c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!ost.scaled) ost.scaled = av_frame_alloc();
    if (!ost.scaler || !ost.scaled) return AVERROR(ENOMEM);
    // Each picture gets a fresh buffer, because the encoder and ost.previous may still hold
    // references to the last one.
    av_frame_unref(ost.scaled);
    ost.scaled->width = c->width;
    ost.scaled->height = c->height;
    ost.scaled->format = c->pix_fmt;
    int r = av_frame_get_buffer(ost.scaled, 0);
    if (r < 0) return r;
    sws_scale(ost.scaler, frame->data, frame->linesize, 0, frame->height, ost.scaled->data,
              ost.scaled->linesize);
    picture = ost.scaled;
  }
  c->field_order = AV_FIELD_PROGRESSIVE;
  picture->quality = c->global_quality;
  // A type left over from decoding would be read by the encoder as a demand for that kind of
  // frame.
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  // Slots before this picture's own go on showing the picture before it.
  AVFrame* before = ost.previous && ost.previous->buf[0] ? ost.previous : picture;
  // Writes one picture into count slots, moving sync_pts on with each. It answers 1 once the
  // recording time is used up, which skips the remaining slots without being an error for the
  // caller.
  const auto write = [&](AVFrame* shown, int count) {
    for (int i = 0; i < count; ++i) {
      shown->pts = ost.sync_pts;
      if (recording_time_passed(ost)) return 1;
      const int r = send_frame(ost, shown);
      if (r < 0) return r;
      ++ost.sync_pts;
      ++ost.frame_count;
    }
    return 0;
  };
  // The first picture has none before it and fills the earlier slots itself: at a constant rate, a
  // first picture in slot 3 is written in slots 0 to 3.
  int r = write(before, plan.held);
  if (r == 0) r = write(picture, plan.copies);
  if (r < 0) return r;
  // The held slots can use up the last frames allowed. This picture was then never written and
  // must not become the previous one.
  if (plan.copies == 0) return 0;
  if (!ost.previous) ost.previous = av_frame_alloc();
  if (!ost.previous) return AVERROR(ENOMEM);
  av_frame_unref(ost.previous);
  if ((r = av_frame_ref(ost.previous, picture)) < 0) return r;
  return 0;
}

// Converts the sound to the encoder's format, collects it in the fifo and sends it on in frames of
// the size the encoder asks for. Samples that do not fill a frame wait for the next call or for
// finish_file().
int CEncoderEngine::encode_audio(Output_Stream& ost, AVFrame* frame) {
  AVCodecContext* c = ost.codec;
  if (frame->pts == AV_NOPTS_VALUE)
    frame->pts = ost.sync_pts;
  else
    frame->pts = av_rescale_q(frame->pts, AVRational{1, 1000000}, c->time_base);
  // The end of this sound, in samples: 1024 samples at 1000000 us and 44100 Hz start at 44100 and
  // end at 45124.
  ost.sync_pts = frame->pts + frame->nb_samples;

  if (!ost.converted) ost.converted = av_frame_alloc();
  // The size is only a starting one, as writing to the fifo enlarges it when needed.
  if (!ost.fifo)
    ost.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels,
                                   std::max(c->frame_size, 1024) * 2);
  if (!ost.converted || !ost.fifo) return AVERROR(ENOMEM);
  av_frame_unref(ost.converted);
  ost.converted->format = c->sample_fmt;
  ost.converted->sample_rate = c->sample_rate;
  av_channel_layout_copy(&ost.converted->ch_layout, &c->ch_layout);
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0) {
    av_channel_layout_uninit(&frame->ch_layout);
    av_channel_layout_default(&frame->ch_layout, audio_.channels);
  }
  if (!frame->sample_rate) frame->sample_rate = audio_.sample_rate;
  // Set up once, from the first frame's format. A later frame in another format makes
  // swr_convert_frame() fail and is dropped below.
  if (!ost.resampler) {
    int r = swr_alloc_set_opts2(&ost.resampler, &c->ch_layout, c->sample_fmt, c->sample_rate,
                                &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                frame->sample_rate, 0, nullptr);
    if (r < 0) return r;
    // The options have to be in place before swr_init(), which reads them.
    av_opt_set_dict(ost.resampler, &ost.resample_opts);
    if ((r = swr_init(ost.resampler)) < 0) return r;
  }
  int r = swr_convert_frame(ost.resampler, ost.converted, frame);
  if (r < 0) {
    // A frame that cannot be converted is dropped, as an encoding error.
    if (!encode_errors_++) first_encode_error_ = r;
    return 0;
  }
  // Only an empty fifo takes over the frame's time; otherwise the waiting samples keep theirs.
  // With a frame size of 1024, 1500 samples at time 0 give one chunk at 0 and leave 476 starting
  // at 1024.
  if (av_audio_fifo_size(ost.fifo) == 0) ost.fifo_pts = frame->pts;
  r = av_audio_fifo_write(ost.fifo, reinterpret_cast<void**>(ost.converted->extended_data),
                          ost.converted->nb_samples);
  if (r < 0) return r;
  // An encoder without a frame size of its own takes each converted frame whole, so nothing is
  // left waiting.
  const int frame_size = c->frame_size > 0 ? c->frame_size : ost.converted->nb_samples;
  while (frame_size > 0 && av_audio_fifo_size(ost.fifo) >= frame_size) {
    if ((r = send_audio_chunk(ost, frame_size)) < 0) return r;
  }
  return 0;
}

int CEncoderEngine::send_audio_chunk(Output_Stream& ost, int samples) {
  AVCodecContext* c = ost.codec;
  if (!ost.chunk) ost.chunk = av_frame_alloc();
  if (!ost.chunk) return AVERROR(ENOMEM);
  av_frame_unref(ost.chunk);
  const int wanted = c->frame_size > 0 ? c->frame_size : samples;
  const bool small_last =
      c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  // If 300 samples remain of a 1024 frame, an encoder that takes a short last frame gets 300;
  // another gets 1024, of which the last 724 are silence.
  ost.chunk->nb_samples = samples < wanted && !small_last ? wanted : samples;
  ost.chunk->format = c->sample_fmt;
  ost.chunk->sample_rate = c->sample_rate;
  av_channel_layout_copy(&ost.chunk->ch_layout, &c->ch_layout);
  int r = av_frame_get_buffer(ost.chunk, 0);
  if (r < 0) return r;
  if (ost.chunk->nb_samples > samples)
    av_samples_set_silence(ost.chunk->extended_data, samples, ost.chunk->nb_samples - samples,
                           c->ch_layout.nb_channels, c->sample_fmt);
  r = av_audio_fifo_read(ost.fifo, reinterpret_cast<void**>(ost.chunk->extended_data), samples);
  if (r < 0) return r;
  ost.chunk->pts = ost.fifo_pts;
  ost.fifo_pts += samples;
  // Tested after the samples have left the fifo. Returning before the read would keep the fifo
  // full and the loop in encode_audio() would never end.
  if (recording_time_passed(ost)) return 0;
  ++ost.frame_count;
  return send_frame(ost, ost.chunk);
}

// Gives the encoder one frame and writes every packet it has ready, which may be none or several
// since encoders hold frames back. A null frame tells the encoder that no more will come, and the
// loop then empties it.
int CEncoderEngine::send_frame(Output_Stream& ost, AVFrame* frame) {
  AVCodecContext* c = ost.codec;
  int r = avcodec_send_frame(c, frame);
  if (r < 0 && r != AVERROR_EOF) {
    // A frame the encoder refuses is dropped; the file goes on, but the
    // encode is not reported as a success.
    bo_log(bo::common::LM_WARNING, "CEncoderEngine::send_frame: %s\n", error_text(r).c_str());
    if (!encode_errors_++) first_encode_error_ = r;
    return 0;
  }
  AVPacket* packet = ost.packet;
  while ((r = avcodec_receive_packet(c, packet)) >= 0) {
    // libx264 leaves the duration 0, and the muxer would then cut the last
    // frame short.
    if (packet->duration <= 0 && is_video(ost)) packet->duration = 1;
    // The encoder counts in its own time base and the file in the stream's: 3 in units of 1/25
    // becomes 1536 in units of 1/12800.
    av_packet_rescale_ts(packet, c->time_base, ost.stream->time_base);
    const int w = write_packet(ost, packet);
    if (w < 0) return w;
  }
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
  if (!encode_errors_++) first_encode_error_ = r;
  return 0;
}

int CEncoderEngine::write_packet(Output_Stream& ost, AVPacket* packet) {
  const int flags = output_->oformat->flags;
  if (!(flags & AVFMT_NOTIMESTAMPS) && packet->dts != AV_NOPTS_VALUE &&
      ost.last_mux_dts != AV_NOPTS_VALUE) {
    // Keeps dts rising, or at least not falling where the container allows equal ones. After dts
    // 10, a packet with dts 10 and pts 12 goes out with dts 11 and pts 12; with pts 10, both
    // become 11.
    const int64_t bound = ost.last_mux_dts + ((flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
    if (packet->dts < bound) {
      if (packet->pts >= packet->dts) packet->pts = std::max(packet->pts, bound);
      packet->dts = bound;
    }
  }
  ost.last_mux_dts = packet->dts;
  packet->stream_index = ost.index;
  const int r = av_interleaved_write_frame(output_, packet);  // takes the packet's data
  // The I/O layer buffers its writes, so an error such as a full disk may show only in pb->error
  // while the muxer reports success.
  if (r < 0 || (output_->pb && output_->pb->error < 0)) {
    const int error = r < 0 ? r : output_->pb->error;
    bo_log(bo::common::LM_ERROR, "CEncoderEngine::write_packet: %s\n", error_text(error).c_str());
    return error;
  }
  return 0;
}

// Empties the fifos and encoders, writes the trailer and gives the file its final name, in that
// order. It answers 0 when done, 1 when a stop came before the naming, and a negative error
// otherwise.
int CEncoderEngine::finish_file() {
  int r = 0;
  for (auto& ost : streams_) {
    AVCodecContext* c = ost->codec;
    if (!is_video(*ost)) {
      // encode_audio() has already sent on all the samples of such an encoder, so its fifo holds
      // no rest.
      if (c->frame_size <= 1) continue;
      const int left = ost->fifo ? av_audio_fifo_size(ost->fifo) : 0;
      if (left > 0 && (r = send_audio_chunk(*ost, left)) < 0) return r;
    }
    if ((r = send_frame(*ost, nullptr)) < 0) return r;
  }
  if ((r = av_write_trailer(output_)) < 0) {
    bo_log(bo::common::LM_ERROR, "CEncoderEngine::finish_file: trailer: %s\n",
           error_text(r).c_str());
    return r;
  }
  for (auto& ost : streams_) ost->finished = true;
  if (output_->pb && !(output_->oformat->flags & AVFMT_NOFILE)) {
    // Flushed and closed before the renaming, so that a late write error is found while the file
    // still has its temporary name.
    avio_flush(output_->pb);
    if (output_->pb->error < 0) return output_->pb->error;
    if ((r = avio_closep(&output_->pb)) < 0) return r;
  }
  if (!write_name_.empty()) {
    // The file gets its name only while no stop is pending, so a user stop
    // that arrives while the file is being finished still deletes it.
    std::lock_guard<std::mutex> guard(control_lock_);
    if (stop_) return 1;
    std::error_code ec;
    // An older file under the final name is replaced only here, so it survives a pass that fails
    // or is stopped.
    std::filesystem::rename(write_name_, file_, ec);
    if (ec) {
      bo_log(bo::common::LM_ERROR, "CEncoderEngine::finish_file: cannot name %s: %s\n",
             file_.c_str(), ec.message().c_str());
      return AVERROR(ec.value());
    }
  }
  // From here on release_output() no longer deletes anything.
  file_complete_ = true;
  return 0;
}

}  // namespace mev::svc::multimedia
