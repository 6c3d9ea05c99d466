/*
 * Sends named requests with JSON payloads to a Manager and checks the reply text, its JSON fields
 * or the state the request leaves behind. A table covers the requests on an engine without clips;
 * the other tests call on_init and look at broken payloads, the effect of the mode, the reported
 * output size and the probing of files. Each test has its own Manager, but the requests inside a
 * test share it, so earlier ones can shape later replies.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/media/media_probe.h"
#include "tests/services/multimedia/module/empty_engine.h"
#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/module/manager.h"
#include "tests/services/multimedia/module/module_test_support.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
using aro::test::json_value;
using aro::test::request;

namespace {

using Check = std::function<void(const std::wstring& reply)>;

// One request and what it must answer. Rows with a check leave reply empty and it is not compared;
// in a row without one, an empty reply means that the request must write no text at all.
struct Catalogue_Case {
  const char* name;
  std::wstring payload;
  std::wstring reply;  // the exact reply, unless check is set
  Check check = nullptr;
};

// Builds a check that compares each key's value as text, so numbers are expected in their printed
// form, such as "0.5". The list is captured by value because the check runs long after this call
// has returned.
Check json_keys(std::vector<std::pair<std::wstring, std::wstring>> keys) {
  return [keys](const std::wstring& reply) {
    for (const auto& [key, value] : keys) EXPECT_EQ(json_value(reply, key), value) << key;
  };
}

// Counts the elements of a list in a JSON reply (-1: no such list).
int list_size(const std::wstring& reply, const std::wstring& key) {
  bo::common::Json_Document document;
  if (!document.parse(reply) || !document.select(key)) return -1;
  // select already stands on the first element, so the count starts at 1 and grows with each
  // successful next. The result is therefore -1 or at least 1, never 0.
  int n = 1;
  while (document.next()) ++n;
  return n;
}

// Every request of the catalogue against the engine of an empty project in
// mode 0: the reply text or its shape, and "error" exactly where the
// request cannot take effect.
TEST(RequestCatalogue, EveryRequestAnswersAsAnEmptyProjectDoes) {
  // The rows run from top to bottom on one Manager, so a row that changes the mode or the settings
  // affects those below it. A name may appear in several rows, for instance once for an accepted
  // payload and once for a refused one.
  const std::vector<Catalogue_Case> cases = {
      {"multimedia.play_start", LR"({"clip_id":"1","start_pos":"0","end_pos":"-1"})", L"error"},
      {"multimedia.play_stop", L"", L"confirm"},
      {"multimedia.play_pause", L"", L"confirm"},
      {"multimedia.add_clips", LR"({"count":"1","clips":[{"file_name":"","sort_id":"0"}]})", L""},
      {"multimedia.del_clips", LR"({"clips":[{"id":"5"}]})", L""},
      {"multimedia.del_clips", LR"({"all":"1"})", L""},
      {"multimedia.sort_clips", LR"({"clips":[{"sort_id":"1","id":"5"}]})", L""},
      {"multimedia.split_clip", LR"({"id":"5","pos":"1000"})", L"error"},
      {"multimedia.rotate_clips", LR"({"clips":[{"rotate":"1","id":"5"}]})", L"confirm"},
      {"multimedia.set_images_duration", LR"({"duration":"0","all":"1"})", L""},
      {"multimedia.set_images_duration", LR"({"duration":"2000000","all":"1"})", L"error"},
      {"multimedia.set_volume", LR"({"volume":"0.5","audio_type":"2"})", L""},
      {"multimedia.get_volume", L"", L"",
       json_keys({{L"main", L"1"}, {L"music", L"0.5"}, {L"voice", L"1"}})},
      {"multimedia.set_effects", LR"({"global":"0","effect_name":"color"})", L"confirm"},
      {"multimedia.set_effects", LR"({"global":"1","effect_name":"color"})", L"error"},
      {"multimedia.set_theme_videos", LR"({"uuid":"u","prevideo":"","postvideo":""})", L"",
       [](const std::wstring& reply) {
         EXPECT_EQ(list_size(reply, L"clips"), 1);  // one empty element
         EXPECT_EQ(list_size(reply, L"overlays_from"), -1);
       }},
      {"multimedia.add_overlay", LR"({"effect_type":"510","uuid":"u"})", L"error"},
      {"multimedia.del_overlay", LR"({"id":"4"})", L"error"},
      {"multimedia.set_overlay", LR"({"id":"4","effect_type":"0","text":"hi"})", L"error"},
      {"multimedia.get_overlay_by_mouse", LR"({"time_pos":"0","x":"1","y":"1"})", L""},
      {"multimedia.get_overlays_from", L"", L""},
      {"multimedia.set_clip_trim", LR"({"id":"5","trim_in":"0","trim_out":"10"})", L"error"},
      {"multimedia.encode_start",
       LR"({"start_pos":"0","end_pos":"0","des_file_name":"a.mp4","des_file_path":"/tmp"})",
       L"error"},
      {"multimedia.encode_stop", L"", L"confirm"},
      {"multimedia.clear", L"", L""},
      {"multimedia.start_voice_record", L"", L"", json_keys({{L"error_code", L"-1"}})},
      {"multimedia.stop_voice_record", LR"({"from":"0"})", L"", json_keys({{L"id", L"-1"}})},
      {"multimedia.delete_voice", LR"({"id":"3"})", L"error"},
      {"multimedia.release_pointer", LR"({"pointers":[{"ptr_type":"iplimage","ptr_addr":"4096"}]})",
       L""},
      {"multimedia.get_video_thumbnail", L"not json at all", L""},
      {"multimedia.set_mode", LR"({"mode":"7"})", L""},
      {"multimedia.set_livewindow", LR"({"ptr_addr":"0"})", L""},
      {"multimedia.set_play_win_size", LR"({"win_w":"640","win_h":"360"})", L""},
      {"multimedia.check_effect_in_use", LR"({"uuid":"u"})", L"", json_keys({{L"ret", L"0"}})},
      {"multimedia.get_media_info", LR"({"file_name":""})", L"error"},
      {"multimedia.get_media_info", LR"({"file_name":"/nonexistent/clip.mp4"})", L"error"},
      {"multimedia.set_resolution_info", LR"({"width":"0","height":"720"})", L"error"},
      {"multimedia.set_resolution_info",
       LR"({"width":"1280","height":"720","crap_x":"2","crap_y":"3","ratio_mode":"1","bCrop":"true","bFinished":"false","opportunity":"4"})",
       L"confirm"},
      {"multimedia.set_image_fade", LR"({"fade_id":"3","clip_id":"0"})", L"error"},
      {"multimedia.adjust_overlay_play_size", LR"({"overlay_w":"10.5","font_size":"20"})", L"",
       json_keys({{L"overlay_w", L"10.5"}, {L"font_size", L"20"}})},
      {"multimedia.set_available_transitions", LR"({"fade_list":[]})", L"error"},
      {"multimedia.set_available_transitions", L"{}", L"error"},
      {"multimedia.set_available_transitions", LR"({"fade_list":[{"fade_id":"3"}]})", L""},
      {"multimedia.is_transition_in_use", LR"({"fade_id":"3"})", L"",
       json_keys({{L"is_use", L"false"}})},
      {"multimedia.jump_to_other_mode", LR"({"src_mode":"1","dst_mode":"3"})", L"error"},
      {"multimedia.get_jumped_clip_data", LR"({"mode":"1"})", L"confirm"},
      {"multimedia.get_jumped_effect_data", LR"({"mode":"3"})", L"",
       [](const std::wstring& reply) {
         // The reply carries the mode that was asked for, not the one the manager is in.
         EXPECT_EQ(json_value(reply, L"mode"), L"3");
         EXPECT_EQ(list_size(reply, L"effect_info"), 2);  // music and size
       }},
      {"multimedia.revoke_split", L"", L"",
       [](const std::wstring& reply) { EXPECT_LE(list_size(reply, L"clips"), 0); }},
      // Not in the catalogue, or not a request of this module.
      {"multimedia.clip_seek", L"{}", L"error"},
      {"multimedia.loadcanceled", L"{}", L"error"},
      {"multimedia.PLAY_STOP", L"{}", L"error"},
      {"gui.multimedia.play_stop", L"{}", L"error"},
      {"xmultimedia.play_stop", L"{}", L"error"},
      {"other.play_stop", L"{}", L"error"},
  };
  // The engine without clips or media parts; volume changes apply at once.
  mm::Empty_Engine engine;
  // The engine's parts are handed over directly here, without on_init. The engine is declared
  // before the manager, so it is destroyed after it and outlives its user.
  mm::Manager manager;
  manager.set_engine(engine.concerns());
  for (const Catalogue_Case& c : cases) {
    // Both traces are needed: a name can occur in several rows, so only name and payload together
    // tell which row failed.
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(bo::common::to_utf8_string(c.payload));
    const std::wstring reply = request(manager, c.name, c.payload);
    if (c.check) {
      // The empty key is looked up only to learn whether the reply parses, as json_value answers
      // "<not json>" when it does not. Without this step a row that expects list_size to be -1
      // would also pass on plain text, because list_size gives -1 for that too.
      EXPECT_NE(json_value(reply, L""), L"<not json>") << bo::common::to_utf8_string(reply);
      c.check(reply);
    } else {
      EXPECT_EQ(reply, c.reply);
    }
  }
}

// Requests that read a payload answer "error" when it is not JSON; the
// add request stays silent, and requests without payload keys ignore it.
TEST(RequestCatalogue, UnparsablePayloads) {
  // Requests that have to notice a broken payload. The text sent to them stops right after the
  // colon, so it fails as JSON and not merely for want of a key.
  const char* parsing[] = {
      "multimedia.play_start",
      "multimedia.del_clips",
      "multimedia.sort_clips",
      "multimedia.split_clip",
      "multimedia.rotate_clips",
      "multimedia.set_images_duration",
      "multimedia.set_volume",
      "multimedia.set_effects",
      "multimedia.set_theme_videos",
      "multimedia.add_overlay",
      "multimedia.del_overlay",
      "multimedia.set_overlay",
      "multimedia.get_overlay_by_mouse",
      "multimedia.set_clip_trim",
      "multimedia.encode_start",
      "multimedia.stop_voice_record",
      "multimedia.delete_voice",
      "multimedia.release_pointer",
      "multimedia.set_mode",
      "multimedia.set_livewindow",
      "multimedia.set_play_win_size",
      "multimedia.check_effect_in_use",
      "multimedia.get_media_info",
      "multimedia.set_resolution_info",
      "multimedia.set_image_fade",
      "multimedia.adjust_overlay_play_size",
      "multimedia.set_available_transitions",
      "multimedia.is_transition_in_use",
      "multimedia.jump_to_other_mode",
      "multimedia.get_jumped_clip_data",
      "multimedia.get_jumped_effect_data",
  };
  mm::Manager manager;
  manager.on_init();
  for (const char* name : parsing) {
    EXPECT_EQ(request(manager, name, L"{\"broken\": "), L"error") << name;
  }
  // The empty reply tells the caller nothing about the failed parse, unlike the "error" of the
  // requests above.
  EXPECT_EQ(request(manager, "multimedia.add_clips", L"{\"broken\": "), L"");
  EXPECT_EQ(request(manager, "multimedia.get_video_thumbnail", L"{\"broken\": "), L"");
  EXPECT_EQ(request(manager, "multimedia.play_stop", L"{\"broken\": "), L"confirm");
  EXPECT_EQ(request(manager, "multimedia.encode_stop", L"{\"broken\": "), L"confirm");
}

// Takes one Manager through the modes 1, 2 and 5 and checks how the same kind of request answers
// in them. In mode 1 set_images_duration and set_image_fade can be confirmed, while the table for
// the empty project expects "error" from both. The order matters, because each jump names the mode
// the manager is in at that point as src_mode.
TEST(RequestCatalogue, ModesDecideThePictureRequests) {
  mm::Manager manager;
  manager.on_init();
  // The default picture time is read and set through free functions, not through the manager, so a
  // value left behind could reach tests that run later.
  const auto restore = [] { mm::set_default_picture_duration_us(mm::PICTURE_DURATION_US); };

  // A mode outside 0..5 is ignored: mode 1 stays.
  EXPECT_EQ(request(manager, "multimedia.set_mode", LR"({"mode":"1"})"), L"");
  EXPECT_EQ(request(manager, "multimedia.set_mode", LR"({"mode":"7"})"), L"");
  EXPECT_EQ(manager.control().mode(), 1);

  // With "all" set to 1 the duration, 2500000 microseconds or 2.5 s, becomes the default for
  // pictures, even though this manager has been given no clips.
  EXPECT_EQ(
      request(manager, "multimedia.set_images_duration", LR"({"duration":"2500000","all":"1"})"),
      L"confirm");
  EXPECT_EQ(mm::default_picture_duration_us(), 2500000);
  // Clearing in mode 1 brings the default showing time back.
  EXPECT_EQ(request(manager, "multimedia.clear", L""), L"");
  EXPECT_EQ(mm::default_picture_duration_us(), mm::PICTURE_DURATION_US);

  // Theme videos are accepted without change; other unknown clips fail.
  EXPECT_EQ(request(manager, "multimedia.set_image_fade", LR"({"fade_id":"2","clip_id":"0"})"),
            L"confirm");
  // 2147483647 is the largest signed 32-bit number. It is accepted in the same way as 0, whereas 9
  // below is an ordinary id that no clip has.
  EXPECT_EQ(
      request(manager, "multimedia.set_image_fade", LR"({"fade_id":"2","clip_id":"2147483647"})"),
      L"confirm");
  EXPECT_EQ(request(manager, "multimedia.set_image_fade", LR"({"fade_id":"2","clip_id":"9"})"),
            L"error");

  // Mode 2: the overlay list is written, then the failed removal adds "error".
  EXPECT_EQ(
      request(manager, "multimedia.jump_to_other_mode", LR"({"src_mode":"1","dst_mode":"2"})"),
      L"confirm");
  EXPECT_EQ(manager.control().mode(), 2);
  const std::wstring reply = request(manager, "multimedia.del_overlay", LR"({"id":"8"})");
  // The reply is JSON text with "error" added at its end, so it is checked piecewise and not
  // parsed. The length has to be tested first: with fewer than five characters the subtraction
  // below would wrap around and substr would throw. A bare "error" of exactly five characters
  // fails here as well.
  ASSERT_GT(reply.size(), 5u);
  EXPECT_EQ(reply.substr(reply.size() - 5), L"error");
  EXPECT_NE(reply.find(L"\"overlays_from\""), std::wstring::npos);
  // Mode 2 reports five effects, where the empty-project table finds two for mode 3.
  EXPECT_EQ(list_size(request(manager, "multimedia.get_jumped_effect_data", LR"({"mode":"2"})"),
                      L"effect_info"),
            5);

  EXPECT_EQ(
      request(manager, "multimedia.jump_to_other_mode", LR"({"src_mode":"2","dst_mode":"5"})"),
      L"confirm");
  EXPECT_EQ(manager.control().mode(), 5);
  restore();
}

// What one request sets must come back through another. The effect list is walked twice, first to
// check the names and their order, then to reach the "size" entry and read its fields.
TEST(RequestCatalogue, EffectDataReportsTheLastOutputSize) {
  mm::Manager manager;
  manager.on_init();
  // Some values return in another form: crap_x and crap_y come back as x and y, and bFinished,
  // sent as "1", comes back as "true".
  ASSERT_EQ(
      request(
          manager, "multimedia.set_resolution_info",
          LR"({"width":"1280","height":"720","crap_x":"2","crap_y":"3","ratio_mode":"2","bCrop":"true","bFinished":"1","opportunity":"4"})"),
      L"confirm");
  const std::wstring reply =
      request(manager, "multimedia.get_jumped_effect_data", LR"({"mode":"1"})");
  bo::common::Json_Document document;
  ASSERT_TRUE(document.parse(reply));
  ASSERT_TRUE(document.select(L"effect_info"));
  std::vector<std::wstring> names;
  // The first element is already selected, hence a loop that reads before it steps. The limit of
  // ten ends it even if next kept succeeding; the five names expected never reach it.
  do {
    names.push_back(document.item_string(L"effect_name"));
  } while (document.next() && names.size() < 10);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"theme", L"border", L"color", L"music", L"size"}));
  // Selecting the list again returns to its first element, and four steps from there lead to the
  // fifth, "size".
  ASSERT_TRUE(document.select(L"effect_info"));
  for (int i = 0; i < 4; ++i) document.next();
  EXPECT_EQ(document.item_string(L"width"), L"1280");
  EXPECT_EQ(document.item_string(L"height"), L"720");
  EXPECT_EQ(document.item_string(L"x"), L"2");
  EXPECT_EQ(document.item_string(L"y"), L"3");
  EXPECT_EQ(document.item_string(L"ratio_mode"), L"2");
  EXPECT_EQ(document.item_string(L"bCrop"), L"true");
  EXPECT_EQ(document.item_string(L"bFinished"), L"true");
  EXPECT_EQ(document.item_string(L"opportunity"), L"4");
}

// Writes a small sound file, asks for its media info and expects the length in microseconds: 4000
// samples at 8000 per second last 0.5 s, reported as 500000. The text file shows the other
// outcome: a file that exists but holds no media gets a normal JSON reply with the duration -1,
// while the table above expects "error" for a path that does not exist.
TEST(RequestCatalogue, MediaInfoProbesTheFile) {
  // A 0.5 s mono 16-bit WAV file written by hand.
  const int rate = 8000;
  const int samples = rate / 2;
  std::string wav = "RIFF";
  // WAV numbers are stored with the lowest byte first, whatever the machine. Byte i takes the
  // eight bits from 8 * i upward, so 8000, which is 0x1f40, is written as 40 1f 00 00.
  auto put32 = [&wav](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto put16 = [&wav](uint16_t v) {
    wav += static_cast<char>(v & 0xff);
    wav += static_cast<char>(v >> 8);
  };
  // This size counts all that follows it: 36 bytes for the rest of the header and two bytes per
  // sample, here 36 + 8000 = 8036.
  put32(36 + samples * 2);
  wav += "WAVEfmt ";
  // The format block in its fixed order: its length of 16, PCM, one channel, the sample rate,
  // 16000 bytes per second, 2 bytes per sample frame and 16 bits per sample.
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  wav += "data";
  put32(samples * 2);
  // Silence. The number of bytes has to match the data size written just before, 4000 * 2 = 8000.
  wav.append(samples * 2, '\0');
  const auto folder = aro::test::make_temp_subdir("info");
  // The name holds a blank and a character outside ASCII, so the path must survive the way from
  // wide JSON text to the file system.
  aro::test::write_file(folder / "voice \xe5\xa3\xb0.wav", wav);
  aro::test::write_file(folder / "notes.txt", "not a media file");

  mm::Manager manager;
  manager.on_init();
  const std::wstring path = bo::common::to_wide((folder / "voice \xe5\xa3\xb0.wav").string());
  std::wstring reply =
      request(manager, "multimedia.get_media_info", L"{\"file_name\":\"" + path + L"\"}");
  EXPECT_EQ(json_value(reply, L"file_duration"), L"500000");

  const std::wstring text = bo::common::to_wide((folder / "notes.txt").string());
  reply = request(manager, "multimedia.get_media_info", L"{\"file_name\":\"" + text + L"\"}");
  EXPECT_EQ(json_value(reply, L"file_duration"), L"-1");
}

}  // namespace
