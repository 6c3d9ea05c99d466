// The whole engine behind the module's dispatcher: a project of several
// kinds of clips with a transition, a subtitle and music is encoded to a
// file and played into a frame receiver.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/media/itransfer_live.h"
#include "common/text/text_convert.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"
#include "services/multimedia/timeline/timeline.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Sent {
  std::string target;
  std::wstring payload;
};

std::mutex g_lock;
std::vector<Sent> g_sent;

int record(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.push_back({reinterpret_cast<const char*>(p3), reinterpret_cast<const wchar_t*>(p4)});
  return 0;
}

std::vector<Sent> sent() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent;
}

std::wstring value(const std::wstring& json, const wchar_t* key) {
  bo::common::Json_Document document;
  if (!document.parse(json)) return L"<not json>";
  return document.get_string(key);
}

std::wstring wide(const fs::path& path) { return bo::common::to_wide(path.string()); }

// The first message to target after `from` whose payload satisfies pred.
bool find_sent(size_t from, const std::string& target,
               const std::function<bool(const std::wstring&)>& pred, std::wstring* payload) {
  const std::vector<Sent> all = sent();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].target != target || !pred(all[i].payload)) continue;
    if (payload) *payload = all[i].payload;
    return true;
  }
  return false;
}

class Receiver : public ITransferLive {
 public:
  void transferFrame(QImage* image, int* time) override {
    const int64_t t = static_cast<int64_t>(static_cast<uint32_t>(time[0])) |
                      (static_cast<int64_t>(time[1]) << 32);
    std::lock_guard<std::mutex> guard(lock_);
    if (image && !image->isNull()) times_.push_back(t);
  }
  std::vector<int64_t> times() {
    std::lock_guard<std::mutex> guard(lock_);
    return times_;
  }

 private:
  std::mutex lock_;
  std::vector<int64_t> times_;
};

struct Stream_Figures {
  bool has_video = false;
  bool has_audio = false;
  AVCodecID video_codec = AV_CODEC_ID_NONE;
  AVCodecID audio_codec = AV_CODEC_ID_NONE;
  double video_s = 0;  // the end of the last picture
  double audio_s = 0;  // the end of the last sound packet
};

// Reads every packet of the file and notes where each stream ends.
bool read_streams(const fs::path& file, Stream_Figures& out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    const double end = (packet->pts + packet->duration) * av_q2d(stream->time_base);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      out.has_video = true;
      out.video_codec = stream->codecpar->codec_id;
      out.video_s = std::max(out.video_s, end);
    } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      out.has_audio = true;
      out.audio_codec = stream->codecpar->codec_id;
      out.audio_s = std::max(out.audio_s, end);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return true;
}

// Where the flashes (bright middle of the picture) and the beeps (loud
// sound after a quiet stretch) begin in an encoded file, in seconds.
struct Marks {
  std::vector<double> flashes;
  std::vector<double> beeps;
};

bool find_marks(const fs::path& file, Marks& out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) return false;
  using Codec_Ptr = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;
  std::vector<Codec_Ptr> codecs;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodec* codec = avcodec_find_decoder(format->streams[i]->codecpar->codec_id);
    codecs.emplace_back(codec ? avcodec_alloc_context3(codec) : nullptr,
                        [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!codecs.back() ||
        avcodec_parameters_to_context(codecs.back().get(), format->streams[i]->codecpar) < 0 ||
        avcodec_open2(codecs.back().get(), codec, nullptr) < 0)
      return false;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool white = false;
  int64_t quiet = 1 << 20;
  auto take = [&](unsigned index) {
    AVCodecContext* c = codecs[index].get();
    const double base = av_q2d(format->streams[index]->time_base);
    while (avcodec_receive_frame(c, frame) >= 0) {
      const double t = frame->best_effort_timestamp * base;
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        const uint8_t luma =
            frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2];
        if (luma > 128 && !white) out.flashes.push_back(t);
        white = luma > 128;
      } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
        const float* left = reinterpret_cast<const float*>(frame->extended_data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
          if (std::fabs(left[i]) > 0.05f) {
            if (quiet > frame->sample_rate / 10)
              out.beeps.push_back(t + double(i) / frame->sample_rate);
            quiet = 0;
          } else {
            ++quiet;
          }
        }
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    const unsigned index = static_cast<unsigned>(packet->stream_index);
    if (avcodec_send_packet(codecs[index].get(), packet) >= 0) take(index);
    av_packet_unref(packet);
  }
  for (unsigned i = 0; i < codecs.size(); ++i) {
    avcodec_send_packet(codecs[i].get(), nullptr);
    take(i);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  return true;
}

double nearest(const std::vector<double>& list, double t) {
  double best = 1e9;
  for (double v : list)
    if (std::fabs(v - t) < std::fabs(best - t)) best = v;
  return best;
}

fs::path fixture(const std::string& name, const std::function<bool(const fs::path&)>& make) {
  return aro::test::cached_fixture(name, make);
}

class Engine_E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_sent.clear();
    }
    // The effect-usage report goes to a local port nobody listens on.
    const fs::path settings = bo::config::deployment_settings_path();
    fs::create_directories(settings.parent_path());
    aro::test::write_file(settings, R"({"product_base": "http://127.0.0.1:1"})");
    bo::config::reload_deployment_settings();
    manager_.set_host_entry(&record);
    mm::set_default_picture_duration_us(1000000);
  }
  void TearDown() override { mm::set_default_picture_duration_us(mm::PICTURE_DURATION_US); }

  std::wstring request(const std::string& name, const std::wstring& payload = L"{}") {
    Memory_Buffer reply;
    manager_.dispatch(name, payload, &reply);
    return mm::reply_text(reply);
  }

  // Adds the files in order through the add worker; the final clip list.
  std::wstring add(const std::vector<fs::path>& files) {
    std::wstring payload = L"{\"count\":\"" + std::to_wstring(files.size()) + L"\",\"clips\":[";
    for (size_t i = 0; i < files.size(); ++i) {
      if (i) payload += L",";
      payload += L"{\"file_name\":\"" + wide(files[i]) + L"\",\"sort_id\":\"" + std::to_wstring(i) +
                 L"\"}";
    }
    payload += L"]}";
    const size_t before = sent().size();
    request("multimedia.add_clips", payload);
    std::wstring list;
    EXPECT_TRUE(aro::test::wait_for(
        [&] {
          return find_sent(
              before, "gui.operationcontainer.add_clip_state",
              [](const std::wstring& p) { return value(p, L"state") == L"1"; }, &list);
        },
        60s));
    return list;
  }

  // The full project: a video with sound, a still picture entered with a
  // transition, a video without sound, a subtitle and music.
  void make_project() {
    aro::test::Clip_Spec with_sound;
    with_sound.width = 160;
    with_sound.height = 120;
    with_sound.duration_s = 2.0;
    with_sound.audio_rate = 48000;
    const fs::path video = fixture("e2e_video.mp4", [&](const fs::path& out) {
      return aro::test::make_clip(out, with_sound);
    });
    const fs::path picture = fixture("e2e_picture.png", [](const fs::path& out) {
      return aro::test::make_image(out, 160, 120);
    });
    aro::test::Clip_Spec silent = with_sound;
    silent.duration_s = 1.0;
    silent.audio_rate = 0;
    const fs::path mute = fixture(
        "e2e_mute.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, silent); });
    aro::test::Clip_Spec tune;
    tune.video_codec.clear();
    tune.duration_s = 1.5;
    const fs::path music = fixture(
        "e2e_music.wav", [&](const fs::path& out) { return aro::test::make_clip(out, tune); });
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(mute.empty());
    ASSERT_FALSE(music.empty());

    const std::wstring list = add({video, picture, mute});
    bo::common::Json_Document document;
    ASSERT_TRUE(document.parse(list));
    ASSERT_TRUE(document.select(L"clips"));
    std::vector<int> ids;
    do {
      ids.push_back(document.item_int(L"id"));
    } while (document.next());
    ASSERT_EQ(ids.size(), 3u);

    EXPECT_EQ(request("multimedia.set_image_fade",
                      L"{\"fade_id\":\"3\",\"clip_id\":\"" + std::to_wstring(ids[1]) + L"\"}"),
              L"confirm");
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (fs::exists(font)) {
      const std::wstring id = request(
          "multimedia.add_overlay",
          L"{\"effect_type\":\"510\",\"uuid\":\"s1\",\"overlay_file_name\":\"" + wide(picture) +
              L"\",\"overlay_w\":\"40\",\"duration\":\"2\",\"font_name\":\"" + wide(font) +
              L"\",\"text\":\"Hello: 'world'\",\"font_size\":\"12\",\"font_color\":\"#ff0000\"}");
      EXPECT_NE(id, L"error");
    }
    if (getenv("NO_MUSIC")) return;
    EXPECT_EQ(request("multimedia.set_effects",
                      L"{\"global\":\"1\",\"effect_name\":\"music\","
                      L"\"uuid\":\"m1\",\"file_path\":\"" +
                          wide(music) + L"\"}"),
              L"confirm");
  }

  std::wstring encode_start(const fs::path& folder, const std::string& name) {
    return request("multimedia.encode_start",
                   L"{\"start_pos\":\"0\",\"end_pos\":\"-1\",\"des_file_name\":\"" +
                       bo::common::to_wide(name) + L"\",\"des_file_path\":\"" + wide(folder) +
                       L"\"}");
  }

  // The final encode state after `from`: state 0 (pts -1 and "error" on a
  // failure).
  bool wait_encode_end(size_t from, std::wstring& payload) {
    return aro::test::wait_for(
        [&] {
          return find_sent(
              from, "gui.livewindow.encode_state",
              [](const std::wstring& p) { return value(p, L"state") == L"0"; }, &payload);
        },
        120s);
  }

  mm::Manager manager_;
};

TEST_F(Engine_E2E, EncodesTheWholeProjectWithPicturesAndSoundTogether) {
  make_project();
  if (HasFatalFailure()) return;
  const int64_t project_us = mm::CTimeline::instance().project_end();
  ASSERT_GT(project_us, 3000000);

  const fs::path folder = aro::test::make_temp_subdir("e2e-encode");
  const size_t before = sent().size();
  ASSERT_EQ(encode_start(folder, "out.mp4"), L"confirm");
  std::wstring final_state;
  ASSERT_TRUE(wait_encode_end(before, final_state));
  EXPECT_EQ(value(final_state, L"error"), L"");

  Stream_Figures figures;
  ASSERT_TRUE(read_streams(folder / "out.mp4", figures));
  EXPECT_TRUE(figures.has_video);
  EXPECT_TRUE(figures.has_audio);
  EXPECT_EQ(figures.video_codec, AV_CODEC_ID_H264);
  EXPECT_EQ(figures.audio_codec, AV_CODEC_ID_AAC);
  const double frame_s = 0.04;
  EXPECT_NEAR(figures.video_s, project_us / 1e6, frame_s);
  EXPECT_NEAR(figures.audio_s, figures.video_s, frame_s);
  RecordProperty("project_s", std::to_string(project_us / 1e6));
  RecordProperty("video_s", std::to_string(figures.video_s));
  RecordProperty("audio_s", std::to_string(figures.audio_s));
}

// A clip flashing and beeping together at every second stays in step
// through the whole engine: each flash of the encoded file lies within one
// frame of its beep.
TEST_F(Engine_E2E, EncodedPicturesAndSoundStayInStep) {
  const fs::path clip = fixture("e2e_flash_beep.mp4", [](const fs::path& out) {
    return aro::test::make_flash_beep(out, 4.0, 25, 48000, 0.2);
  });
  ASSERT_FALSE(clip.empty());
  add({clip});
  const fs::path folder = aro::test::make_temp_subdir("e2e-sync");
  const size_t before = sent().size();
  ASSERT_EQ(encode_start(folder, "sync.mp4"), L"confirm");
  std::wstring final_state;
  ASSERT_TRUE(wait_encode_end(before, final_state));
  EXPECT_EQ(value(final_state, L"error"), L"");

  Marks marks;
  ASSERT_TRUE(find_marks(folder / "sync.mp4", marks));
  ASSERT_GE(marks.flashes.size(), 3u);
  ASSERT_GE(marks.beeps.size(), 3u);
  std::string offsets;
  for (double flash : marks.flashes) {
    const double offset = nearest(marks.beeps, flash) - flash;
    EXPECT_LE(std::fabs(offset), 0.04) << "flash at " << flash;
    offsets += std::to_string(offset) + " ";
  }
  RecordProperty("offsets_s", offsets);
}

TEST_F(Engine_E2E, StopMidEncodeLeavesNoFile) {
  aro::test::Clip_Spec spec;
  spec.width = 320;
  spec.height = 240;
  spec.duration_s = 20.0;
  const fs::path video =
      fixture("e2e_long.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(video.empty());
  add({video});
  const fs::path folder = aro::test::make_temp_subdir("e2e-stop");
  const size_t before = sent().size();
  ASSERT_EQ(encode_start(folder, "stopped.mp4"), L"confirm");
  // Wait for the first progress report, then stop.
  ASSERT_TRUE(aro::test::wait_for(
      [&] {
        return find_sent(
            before, "gui.livewindow.encode_state",
            [](const std::wstring& p) { return value(p, L"state") == L"1"; }, nullptr);
      },
      60s));
  EXPECT_EQ(request("multimedia.encode_stop"), L"confirm");
  EXPECT_FALSE(fs::exists(folder / "stopped.mp4"));
  for (const auto& entry : fs::directory_iterator(folder)) ADD_FAILURE() << entry.path();
}

TEST_F(Engine_E2E, PlaysIntoTheFrameReceiverInTimeOrder) {
  make_project();
  if (HasFatalFailure()) return;
  manager_.backend().init();
  Receiver receiver;
  request(
      "multimedia.set_livewindow",
      L"{\"ptr_addr\":\"" +
          std::to_wstring(reinterpret_cast<std::intptr_t>(static_cast<ITransferLive*>(&receiver))) +
          L"\"}");
  const size_t before = sent().size();
  ASSERT_EQ(request("multimedia.play_start", L"{\"start_pos\":\"0\",\"end_pos\":\"-1\"}"),
            L"confirm");
  std::wstring state;
  ASSERT_TRUE(aro::test::wait_for(
      [&] {
        return find_sent(
            before, "gui.livewindow.play_state",
            [](const std::wstring& p) {
              const std::wstring s = value(p, L"state");
              return s == L"0" || s == L"1";
            },
            &state);
      },
      60s));
  request("multimedia.play_stop");
  request("multimedia.set_livewindow", L"{\"ptr_addr\":\"0\"}");

  const std::vector<int64_t> times = receiver.times();
  ASSERT_GT(times.size(), 10u);
  for (size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i - 1], times[i]) << i;
  EXPECT_GE(times.back(), mm::CTimeline::instance().project_end() - 1000000);
}

}  // namespace
