/*
 * Drives the engine through its dispatcher and judges the results from outside. Requests go in as
 * JSON text, while the notifications that answer them later are stored by record in one locked
 * list. A caller notes sent_count before a request and then polls find_sent from that index, so
 * older messages are not mistaken for the answer. The other half reads media files back through
 * libavformat and libavcodec, with decode_all as the shared loop for the readers that need
 * pictures or samples.
 */
#include "tests/services/multimedia/e2e/e2e_support.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/reply_writer.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace aro::test::e2e {

namespace mm = mev::svc::multimedia;
using namespace std::chrono_literals;

namespace {

// Both texts are copied, so an entry stays valid after the sender's buffers are gone.
struct Sent {
  std::string target;
  std::wstring payload;
};

// Guards g_sent, which record may extend while a waiting test reads it.
std::mutex g_lock;
std::vector<Sent> g_sent;

// Hands out a copy, so find_sent can run its predicate without holding the lock and without
// holding up record.
std::vector<Sent> sent() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent;
}

using mm::Av_Frame_Ptr;
using mm::Input_Ptr;
using mm::Packet_Ptr;
using Codec_Ptr = mm::Codec_Context_Ptr;

Input_Ptr open_input(const fs::path& file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return nullptr;
  // From here the handle owns the context, so the early return below closes the file too. A failed
  // avformat_open_input has already freed its own.
  Input_Ptr input(format);
  if (avformat_find_stream_info(format, nullptr) < 0) return nullptr;
  return input;
}

Codec_Ptr open_decoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  Codec_Ptr context(avcodec_alloc_context3(codec));
  // The stream's parameters must be in the context before it is opened, since decoders read their
  // setup data then.
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0)
    return nullptr;
  return context;
}

// Decodes every frame of the streams wanted, handing each to take.
bool decode_all(const fs::path& file, bool video, bool audio,
                const std::function<bool(const AVStream&, AVFrame&)>& take) {
  Input_Ptr input = open_input(file);
  if (!input) return false;
  // Runs parallel to the input's streams, with null for those not wanted, so a packet's stream
  // index finds its decoder directly.
  std::vector<Codec_Ptr> codecs;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVMediaType type = input->streams[i]->codecpar->codec_type;
    const bool wanted =
        (type == AVMEDIA_TYPE_VIDEO && video) || (type == AVMEDIA_TYPE_AUDIO && audio);
    codecs.push_back(wanted ? open_decoder(input->streams[i]) : nullptr);
    if (wanted && !codecs.back()) return false;
  }
  Packet_Ptr packet(av_packet_alloc());
  Av_Frame_Ptr frame(av_frame_alloc());
  // Turns false once take declines a frame; this ends the reading loop and makes the final drains
  // below return at once.
  bool more = true;
  auto drain = [&](unsigned index) {
    AVCodecContext* c = codecs[index].get();
    // A negative result means that the decoder wants more input or is at its end; either way this
    // round is over.
    while (more && avcodec_receive_frame(c, frame.get()) >= 0) {
      more = take(*input->streams[index], *frame);
      av_frame_unref(frame.get());
    }
  };
  while (more && av_read_frame(input.get(), packet.get()) >= 0) {
    const auto index = static_cast<unsigned>(packet->stream_index);
    // A stream found only while reading (MPEG-TS) is not decoded.
    if (index < codecs.size() && codecs[index] &&
        avcodec_send_packet(codecs[index].get(), packet.get()) >= 0)
      drain(index);
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < codecs.size(); ++i) {
    if (!codecs[i]) continue;
    // A null packet starts the flush: decoders that reorder pictures still hold the last ones,
    // which would otherwise be missing.
    avcodec_send_packet(codecs[i].get(), nullptr);
    drain(i);
  }
  // True means that the file could be read, not that any frame came; callers check what they
  // gathered.
  return true;
}

}  // namespace

int record(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The third argument is the target as narrow text and the fourth the payload as wide text; both
  // must be non-null and end in a zero.
  g_sent.push_back({reinterpret_cast<const char*>(p3), reinterpret_cast<const wchar_t*>(p4)});
  return 0;
}

void clear_sent() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.clear();
}

size_t sent_count() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent.size();
}

std::wstring value(const std::wstring& json, const wchar_t* key) {
  bo::common::Json_Document document;
  // Differs from an empty value, so a check that "error" is empty fails on a broken payload
  // instead of passing.
  if (!document.parse(json)) return L"<not json>";
  return document.get_string(key);
}

std::wstring wide(const fs::path& path) { return bo::common::to_wide(path.string()); }

std::string narrow(const std::wstring& text) { return bo::common::to_utf8_string(text); }

std::wstring json_list_value(const std::wstring& json, const wchar_t* list, const wchar_t* key) {
  bo::common::Json_Document document;
  if (!document.parse(json) || !document.select(list)) return L"";
  return document.item_string(key);
}

bool find_sent(size_t from, const std::string& target,
               const std::function<bool(const std::wstring&)>& pred, std::wstring* payload) {
  // Searches a snapshot; messages that arrive meanwhile are found by the next poll. The index
  // stays meaningful as long as clear_sent is not called in between.
  const std::vector<Sent> all = sent();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].target != target || !pred(all[i].payload)) continue;
    if (payload) *payload = all[i].payload;
    return true;
  }
  return false;
}

// Works in two passes: packets give the times and formats, then a second opening decodes the
// pictures to count them. The times widen what out already holds, so pass a fresh Stream_Figures.
bool read_streams(const fs::path& file, Stream_Figures& out) {
  {
    Input_Ptr input = open_input(file);
    if (!input) return false;
    Packet_Ptr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      const AVStream* stream = input->streams[packet->stream_index];
      const double begin = packet->pts * av_q2d(stream->time_base);
      // With a time base of 1/12800, a packet at 12288 lasting 512 runs from 0.96 s to 1.0 s.
      const double end = (packet->pts + packet->duration) * av_q2d(stream->time_base);
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        out.has_video = true;
        out.video_codec = stream->codecpar->codec_id;
        const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        if (matrix) {
          const double turned = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
          out.rotation = static_cast<int>(std::lround(turned));
        }
        out.width = stream->codecpar->width;
        out.height = stream->codecpar->height;
        // Packets come in decoding order, so the last one read need not be the last one shown;
        // hence the maximum here and the minimum below.
        out.video_s = std::max(out.video_s, end);
        if (out.first_video_s < 0 || begin < out.first_video_s) out.first_video_s = begin;
      } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        out.has_audio = true;
        out.audio_codec = stream->codecpar->codec_id;
        out.audio_s = std::max(out.audio_s, end);
        if (out.first_audio_s < 0 || begin < out.first_audio_s) out.first_audio_s = begin;
      }
      av_packet_unref(packet.get());
    }
  }
  out.pictures = 0;
  return decode_all(file, true, false, [&](const AVStream&, AVFrame&) {
    ++out.pictures;
    return true;
  });
}

double picture_bit_rate(const fs::path& file) {
  Input_Ptr input = open_input(file);
  if (!input) return 0;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return 0;
  const AVRational rate = input->streams[index]->avg_frame_rate;
  Packet_Ptr packet(av_packet_alloc());
  int64_t bytes = 0;
  int pictures = 0;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      bytes += packet->size;
      ++pictures;
    }
    av_packet_unref(packet.get());
  }
  // A rate the container does not state may be 0/0, and an empty stream would divide by zero.
  if (pictures == 0 || rate.num <= 0 || rate.den <= 0) return 0;
  // For example, 50 packets of 100000 bytes in all at 25 pictures a second last 2 s, which gives
  // 400000 bits per second.
  return static_cast<double>(bytes) * 8 * av_q2d(rate) / pictures;
}

std::vector<int64_t> packet_positions(const fs::path& file, bool video) {
  std::vector<int64_t> positions;
  Input_Ptr input = open_input(file);
  if (!input) return positions;
  const int index = av_find_best_stream(
      input.get(), video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  Packet_Ptr packet(av_packet_alloc());
  while (index >= 0 && av_read_frame(input.get(), packet.get()) >= 0) {
    // A negative position means that the demuxer does not know the place, so such a packet is left
    // out.
    if (packet->stream_index == index && packet->pos >= 0) positions.push_back(packet->pos);
    av_packet_unref(packet.get());
  }
  return positions;
}

int damage_sound(const fs::path& file, double from_s, double to_s, bool zeros) {
  struct Place {
    int64_t pos;
    int size;
  };
  // The places are gathered first and the input is closed before the file is opened for writing,
  // so the demuxer does not read bytes being changed.
  std::vector<Place> places;
  {
    Input_Ptr input = open_input(file);
    if (!input) return 0;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Packet_Ptr packet(av_packet_alloc());
    while (index >= 0 && av_read_frame(input.get(), packet.get()) >= 0) {
      const double t = packet->pts * av_q2d(input->streams[index]->time_base);
      if (packet->stream_index == index && packet->pos >= 0 && t >= from_s && t < to_s)
        places.push_back({packet->pos, packet->size});
      av_packet_unref(packet.get());
    }
  }
  std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
  // A fixed start makes the damage the same in each run, so a failure can be repeated.
  uint32_t noise = 0x9e3779b9u;
  for (const Place& place : places) {
    std::string junk(static_cast<size_t>(place.size), '\0');
    for (char& c : junk) {
      if (zeros) break;
      noise = noise * 1664525u + 1013904223u;
      // Takes the top byte, as the low bits of such a generator repeat after short periods.
      c = static_cast<char>(noise >> 24);
    }
    bytes.seekp(place.pos);
    // Writes as many bytes as the packet had, so the file keeps its length and the later positions
    // stay right.
    bytes.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // Zero stands for a failed write as well as for no packet in the stretch, so a caller should
  // expect a positive number.
  return bytes.good() ? static_cast<int>(places.size()) : 0;
}

bool grab_picture(const fs::path& file, double at_s, Gray_Picture& out) {
  std::vector<Gray_Picture> pictures;
  if (!grab_pictures(file, {at_s}, pictures)) return false;
  out = std::move(pictures.front());
  return true;
}

bool grab_pictures(const fs::path& file, const std::vector<double>& at_s,
                   std::vector<Gray_Picture>& out) {
  out.clear();
  const bool read = decode_all(file, true, false, [&](const AVStream& stream, AVFrame& frame) {
    const double t = frame.best_effort_timestamp * av_q2d(stream.time_base);
    // A loop, as one picture may answer several times: with pictures at 0, 0.04 and 0.08 s, the
    // one at 0.04 serves both 0.03 and 0.04. The small margin absorbs rounding in the time base
    // product.
    while (out.size() < at_s.size() && t + 1e-6 >= at_s[out.size()]) {
      Gray_Picture picture;
      picture.width = frame.width;
      picture.height = frame.height;
      picture.time_s = t;
      picture.luma.resize(static_cast<size_t>(frame.width) * frame.height);
      // Copied row by row, because linesize may be larger than the width. The first plane must
      // hold one byte per pixel.
      for (int y = 0; y < frame.height; ++y)
        std::copy_n(frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0], frame.width,
                    picture.luma.begin() + static_cast<ptrdiff_t>(y) * frame.width);
      out.push_back(std::move(picture));
    }
    return out.size() < at_s.size();
  });
  // A time after the last picture makes this false, though out keeps the pictures found before it.
  return read && out.size() == at_s.size();
}

bool find_marks(const fs::path& file, Marks& out) {
  bool white = false;
  // Starts above any usual tenth of a second of samples, so a sound at the very beginning counts
  // as a beep.
  int64_t quiet = 1 << 20;
  return decode_all(file, true, true, [&](const AVStream& stream, AVFrame& frame) {
    const double t = frame.best_effort_timestamp * av_q2d(stream.time_base);
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      const uint8_t luma = frame.data[0][(frame.height / 2) * frame.linesize[0] + frame.width / 2];
      // Just the change from dark to bright is noted, so a flash lasting several pictures gives
      // one entry.
      if (luma > 128 && !white) out.flashes.push_back(t);
      white = luma > 128;
    } else if (frame.format == AV_SAMPLE_FMT_FLTP) {
      // The first channel stands for all. Sound in another sample format adds no beeps, and the
      // result is still true.
      const float* left = reinterpret_cast<const float*>(frame.extended_data[0]);
      for (int i = 0; i < frame.nb_samples; ++i) {
        if (std::fabs(left[i]) > 0.05f) {
          // At 48000 Hz more than 4800 quiet samples must come before a new beep, so the zero
          // crossings within a tone do not split it. Sample 2400 of a frame at 1.0 s gives 1.05 s.
          if (quiet > frame.sample_rate / 10)
            out.beeps.push_back(t + double(i) / frame.sample_rate);
          quiet = 0;
        } else {
          ++quiet;
        }
      }
    }
    return true;
  });
}

double nearest(const std::vector<double>& list, double t) {
  // An empty list returns this far value, so a closeness check on the result fails.
  double best = 1e9;
  for (double v : list)
    if (std::fabs(v - t) < std::fabs(best - t)) best = v;
  return best;
}

void Frame_Receiver::transferFrame(QImage* image, int* time) {
  // The time comes as two 32-bit halves, low one first. The low half passes through uint32_t to
  // avoid sign extension: -1294967296 with a high half of 0 is 3000000000.
  const int64_t t =
      static_cast<int64_t>(static_cast<uint32_t>(time[0])) | (static_cast<int64_t>(time[1]) << 32);
  if (image == nullptr || image->isNull()) return;
  Shown shown{t, image->width(), image->height(),
              qGray(image->pixel(image->width() / 2, image->height() / 2))};
  // What is not black, on every eighth row.
  int left = image->width();
  // With left at the width and right at -1, an all-black picture leaves right below left and gets
  // width 0. Columns 40 to 279 give 240.
  int right = -1;
  for (int y = 0; y < image->height(); y += 8) {
    for (int x = 0; x < image->width(); ++x) {
      if (qGray(image->pixel(x, y)) <= 24) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  shown.content_width = right >= left ? right - left + 1 : 0;
  // Taken after the pixel scan, so a test reading the list waits no longer than the append.
  std::lock_guard<std::mutex> guard(lock_);
  shown_.push_back(shown);
}

std::vector<Frame_Receiver::Shown> Frame_Receiver::shown() {
  std::lock_guard<std::mutex> guard(lock_);
  return shown_;
}

std::vector<int64_t> Frame_Receiver::times() {
  std::vector<int64_t> times;
  // Goes through shown() for the lock; holding lock_ here as well would deadlock, as std::mutex is
  // not recursive.
  for (const Shown& picture : shown()) times.push_back(picture.time_us);
  return times;
}

void Engine_Test::SetUp() {
  if (!ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  clear_sent();
  // The effect-usage report goes to a local port nobody listens on.
  const fs::path settings = bo::config::deployment_settings_path();
  fs::create_directories(settings.parent_path());
  write_file(settings, R"({"product_base": "http://127.0.0.1:1"})");
  bo::config::reload_deployment_settings();
  // The entry is set and the settings are reloaded before on_init, so the engine starts with both
  // in place.
  manager_.set_host_entry(&record);
  manager_.on_init();
  mm::set_default_picture_duration_us(1000000);
}

void Engine_Test::TearDown() {
  // Also runs after a skipped SetUp, when on_init was not called.
  manager_.on_stop();
  mm::set_default_picture_duration_us(mm::PICTURE_DURATION_US);
}

void Engine_Test::set_receiver(bool on) {
  // Cast to the interface first, so that the number is the address of the ITransferLive part,
  // whatever the layout of Frame_Receiver. Zero detaches the receiver.
  const auto address = on ? reinterpret_cast<std::intptr_t>(static_cast<ITransferLive*>(&receiver_))
                          : std::intptr_t{0};
  request("multimedia.set_livewindow", L"{\"ptr_addr\":\"" + std::to_wstring(address) + L"\"}");
}

std::wstring Engine_Test::request(const std::string& name, const std::wstring& payload) {
  Memory_Buffer reply;
  manager_.dispatch(name, payload, &reply);
  return mm::reply_text(reply);
}

std::wstring Engine_Test::add(const std::vector<fs::path>& files) {
  std::wstring payload = L"{\"count\":\"" + std::to_wstring(files.size()) + L"\",\"clips\":[";
  for (size_t i = 0; i < files.size(); ++i) {
    if (i) payload += L",";
    payload +=
        L"{\"file_name\":\"" + wide(files[i]) + L"\",\"sort_id\":\"" + std::to_wstring(i) + L"\"}";
  }
  payload += L"]}";
  // Counted before the request, or a state sent before the request returns would be missed.
  const size_t before = sent_count();
  request("multimedia.add_clips", payload);
  std::wstring list;
  // On a timeout the test is marked failed but goes on with an empty list, from which ids_of
  // yields no ids.
  EXPECT_TRUE(wait_for(
      [&] {
        return find_sent(
            before, "gui.operationcontainer.add_clip_state",
            [](const std::wstring& p) { return value(p, L"state") == L"1"; }, &list);
      },
      60s));
  return list;
}

std::vector<int> Engine_Test::ids_of(const std::wstring& list) {
  std::vector<int> ids;
  bo::common::Json_Document document;
  if (!document.parse(list) || !document.select(L"clips")) return ids;
  do {
    ids.push_back(document.item_int(L"id"));
  } while (document.next());
  return ids;
}

std::wstring Engine_Test::encode_start(const fs::path& folder, const std::string& name,
                                       int64_t start_us, int64_t end_us) {
  return request("multimedia.encode_start", L"{\"start_pos\":\"" + std::to_wstring(start_us) +
                                                L"\",\"end_pos\":\"" + std::to_wstring(end_us) +
                                                L"\",\"des_file_name\":\"" +
                                                bo::common::to_wide(name) +
                                                L"\",\"des_file_path\":\"" + wide(folder) + L"\"}");
}

bool Engine_Test::wait_encode_end(size_t from, std::wstring& payload) {
  return wait_for(
      [&] {
        return find_sent(
            from, "gui.livewindow.encode_state",
            [](const std::wstring& p) { return value(p, L"state") == L"0"; }, &payload);
      },
      120s);
}

bool Engine_Test::play_whole() {
  set_receiver(true);
  const size_t before = sent_count();
  bool ended = false;
  if (request("multimedia.play_start", L"{\"start_pos\":\"0\",\"end_pos\":\"-1\"}") == L"confirm") {
    ended = wait_for(
        [&] {
          return find_sent(
              before, "gui.livewindow.play_state",
              [](const std::wstring& p) {
                // Either state counts as the end of the play.
                const std::wstring s = value(p, L"state");
                return s == L"0" || s == L"1";
              },
              nullptr);
        },
        60s);
  }
  // Sent even if the play was refused or timed out, and before the receiver is detached, so the
  // next test step starts from a stopped player.
  request("multimedia.play_stop");
  set_receiver(false);
  return ended;
}

std::wstring Engine_Test::encode(const fs::path& folder, const std::string& name, int64_t start_us,
                                 int64_t end_us) {
  const size_t before = sent_count();
  if (encode_start(folder, name, start_us, end_us) != L"confirm") return L"";
  std::wstring final_state;
  // An empty result means a refused start or no end within the bound; an encode that fails still
  // returns its payload, with "error" set.
  if (!wait_encode_end(before, final_state)) return L"";
  return final_state;
}

}  // namespace aro::test::e2e
