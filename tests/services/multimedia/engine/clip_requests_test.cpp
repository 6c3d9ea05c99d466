/*
 * Drives the multimedia module as its host would: named requests with JSON payloads go through the
 * manager, and the tests check the reply text, the messages sent to the host and the engine's own
 * clip list. Messages reach record(), which stores them in g_sent, and tests note the length of
 * that list before a request to find what it sent. The clips are generated fixtures, so the tests
 * are skipped without the ffmpeg tool. Thumbnails travel as addresses, and the pointer registry's
 * count shows whether each was handed back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/clip/clip.h"
#include "services/multimedia/engine/media_engine2.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/pointer_registry.h"
#include "services/multimedia/module/reply_writer.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

struct Sent {
  std::string target;
  std::wstring payload;
};

// Guards g_sent, since the add worker's messages can arrive while a test is reading. Both are at
// file scope because record() is passed as a plain function and has no object to store into.
std::mutex g_lock;
std::vector<Sent> g_sent;

// Copies both texts into strings of its own, so the stored messages don't depend on how long the
// sender keeps its buffers. The third argument carries the target's name and the fourth the wide
// JSON payload.
int record(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.push_back({reinterpret_cast<const char*>(p3), reinterpret_cast<const wchar_t*>(p4)});
  return 0;
}

std::wstring value(const std::wstring& json, const wchar_t* key) {
  bo::common::Json_Document document;
  // A marker instead of an empty string, so that a payload that fails to parse can't pass for an
  // empty value.
  if (!document.parse(json)) return L"<not json>";
  return document.get_string(key);
}

// Returns a copy, so callers can walk it without the lock while more messages arrive. Within a
// test g_sent only grows, which keeps an index taken earlier valid.
std::vector<Sent> sent() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent;
}

// Only the name is given to the cache as a key, so a name must keep one length throughout:
// engine_a.mp4 is 2.0 seconds wherever it is used.
fs::path video(const std::string& name, double seconds) {
  return aro::test::cached_fixture(name, [seconds](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.width = 160;
    spec.height = 120;
    spec.duration_s = seconds;
    return aro::test::make_clip(out, spec);
  });
}

fs::path picture() {
  return aro::test::cached_fixture("engine_picture.png", [](const fs::path& out) {
    return aro::test::make_image(out, 160, 120);
  });
}

std::wstring wide(const fs::path& path) { return bo::common::to_wide(path.string()); }

struct Entry {
  int id = 0, sort_id = 0, fade_id = 0;
  int64_t from = 0, end = 0, duration = 0, thumbnail = 0;
  std::wstring duration_text;
};

// Reads a named list out of a reply or message. Text that doesn't parse and a missing list both
// give an empty result, so tests check the size before indexing.
std::vector<Entry> entries(const std::wstring& json, const wchar_t* list) {
  std::vector<Entry> out;
  bo::common::Json_Document document;
  if (!document.parse(json) || !document.select(list)) return out;
  do {
    Entry e;
    e.id = document.item_int(L"id");
    e.sort_id = document.item_int(L"sort_id");
    e.fade_id = document.item_int(L"fade_id");
    e.from = document.item_int64(L"from");
    e.end = document.item_int64(L"end");
    e.duration = document.item_int64(L"duration");
    e.thumbnail = document.item_int64(L"thumbnail_addr");
    // The duration is read as text as well as a number, because an empty duration, as a broken
    // file has, can't be told from 0 in the number alone.
    e.duration_text = document.item_string(L"duration");
    // Drops an item without an id but keeps one whose id is the text "0", which is what the
    // theme's opening video carries.
    if (e.id != 0 || !document.item_string(L"id").empty()) out.push_back(e);
  } while (document.next());
  return out;
}

class Engine_Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_sent.clear();
    }
    // The host entry is set before on_init(), so that messages sent during start-up are recorded
    // too.
    manager_.set_host_entry(&record);
    manager_.on_init();
    // The default showing time is shared by the whole process and set_images_duration can change
    // it, so each test starts from the same value.
    mm::set_default_picture_duration_us(mm::PICTURE_DURATION_US);
  }
  // GoogleTest also calls this after a skip in SetUp(), when on_init() has not run.
  void TearDown() override { manager_.on_stop(); }

  // The cast is unchecked and holds only while the manager's control object is a MediaEngine2.
  mm::MediaEngine2& engine() { return static_cast<mm::MediaEngine2&>(manager_.control()); }

  std::wstring request(const std::string& name, const std::wstring& payload = L"{}") {
    Memory_Buffer reply;
    manager_.dispatch(name, payload, &reply);
    return mm::reply_text(reply);
  }

  // Adds files through the add worker and waits for the final list.
  std::vector<Entry> add(const std::vector<std::wstring>& files, int count) {
    std::wstring payload = L"{\"count\":\"" + std::to_wstring(count) + L"\",\"clips\":[";
    for (size_t i = 0; i < files.size(); ++i) {
      if (i) payload += L",";
      payload +=
          L"{\"file_name\":\"" + files[i] + L"\",\"sort_id\":\"" + std::to_wstring(i) + L"\"}";
    }
    payload += L"]}";
    // Taken before the request, since the worker may send its first message before dispatch()
    // returns. Starting the search here also keeps the final list of an earlier add from being
    // taken for this one.
    const size_t before = sent().size();
    EXPECT_EQ(request("multimedia.add_clips", payload), L"");
    std::wstring list;
    // State "1" marks the final list and state "0" mere progress. If none comes within 60 seconds,
    // list stays empty and so does the result, which the caller's size check then catches.
    EXPECT_TRUE(aro::test::wait_for(
        [&] {
          const std::vector<Sent> all = sent();
          for (size_t i = before; i < all.size(); ++i) {
            if (all[i].target == "gui.operationcontainer.add_clip_state" &&
                value(all[i].payload, L"state") == L"1") {
              list = all[i].payload;
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(60)));
    return entries(list, L"clips");
  }

  mm::Manager manager_;
};

}  // namespace

TEST_F(Engine_Requests, AddingReportsProgressLayoutAndTheList) {
  const fs::path dir = aro::test::make_temp_subdir("add");
  aro::test::write_file(dir / "broken.mp4", "no movie in here\n");
  request("multimedia.set_mode", L"{\"mode\":\"5\"}");
  // The registry is shared by the process, so the test compares against this starting count
  // instead of expecting zero.
  const size_t outstanding = mm::Pointer_Registry::instance().outstanding();

  const std::vector<Entry> list = add({wide(video("engine_a.mp4", 2.0)), wide(dir / "missing.mp4"),
                                       wide(dir / "broken.mp4"), wide(picture())},
                                      4);
  // Four files were asked for, but the missing one gets no entry at all. The broken one does get
  // an entry, with id -1 and no duration, so the caller can tell which file failed.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_GT(list[0].id, 1);
  EXPECT_NEAR(static_cast<double>(list[0].duration), 2000000.0, 100000.0);
  EXPECT_NE(list[0].thumbnail, 0);
  EXPECT_EQ(list[1].id, -1);
  // The sort_id is the file's place in the request, so the missing file's 1 is left out and the
  // broken file keeps 2.
  EXPECT_EQ(list[1].sort_id, 2);
  EXPECT_TRUE(list[1].duration_text.empty());
  EXPECT_GT(list[2].id, 1);
  EXPECT_EQ(list[2].duration, 4000000);

  // Progress for each existing file (95 x n / 4), the size choices once the
  // new clips are laid out, then 100 and the list.
  std::vector<std::wstring> order;
  // Turns the messages into short words so that their order can be compared in one go. The divisor
  // is the requested count of 4, though only three files exist: 95 / 4 gives 23, 190 / 4 gives 47
  // and 285 / 4 gives 71, all rounded down.
  for (const Sent& s : sent()) {
    if (s.target == "gui.timeline.resolution_info") {
      order.push_back(L"resolution");
    } else if (value(s.payload, L"state") == L"0") {
      order.push_back(value(s.payload, L"progress"));
    } else {
      order.push_back(L"list");
    }
  }
  EXPECT_EQ(order,
            (std::vector<std::wstring>{L"23", L"47", L"71", L"resolution", L"100", L"list"}));

  const std::vector<mm::Clip_Entry> clips = engine().clip_entries();
  // The broken file is listed in the answer but never placed on the timeline, so the picture
  // starts right where the video ends.
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].from_us, 0);
  EXPECT_EQ(clips[1].from_us, clips[0].end_us);
  EXPECT_EQ(clips[1].end_us - clips[1].from_us, 4000000);

  // The thumbnails come back once each.
  EXPECT_EQ(mm::Pointer_Registry::instance().outstanding(), outstanding + 2);
  // The two records use different capitals in ptr_type on purpose: both spellings have to be
  // accepted for the count to return to its start.
  const std::wstring release = L"{\"pointers\":[{\"ptr_type\":\"iplimage\",\"ptr_addr\":\"" +
                               std::to_wstring(list[0].thumbnail) +
                               L"\"},{\"ptr_type\":\"IplImage\",\"ptr_addr\":\"" +
                               std::to_wstring(list[2].thumbnail) + L"\"}]}";
  EXPECT_EQ(request("multimedia.release_pointer", release), L"");
  EXPECT_EQ(mm::Pointer_Registry::instance().outstanding(), outstanding);
}

// Every answer that carries thumbnails hands out records of its own: the
// window layer hands each back once it has copied it, so an address in one
// answer is never sent again in a later one (split, revoke and the jumped
// clip list included), and each comes back exactly once.
TEST_F(Engine_Requests, EveryAnswerHandsOutFreshThumbnails) {
  request("multimedia.set_mode", L"{\"mode\":\"5\"}");
  mm::Pointer_Registry& registry = mm::Pointer_Registry::instance();
  const size_t outstanding = registry.outstanding();
  std::vector<int64_t> sent_addresses;
  size_t released = 0;  // sent_addresses[0, released) were handed back
  // A record handed back is freed, and the allocator may place a later
  // record at its address: only addresses still out must not come again.
  // A freed record sent again fails the registry's counts below.
  auto take = [&sent_addresses, &released](const std::vector<Entry>& list) {
    for (const Entry& e : list) {
      EXPECT_NE(e.thumbnail, 0) << "clip " << e.id;
      EXPECT_EQ(std::count(sent_addresses.begin() + static_cast<std::ptrdiff_t>(released),
                           sent_addresses.end(), e.thumbnail),
                0)
          << "address sent again";
      sent_addresses.push_back(e.thumbnail);
    }
  };
  // The reply is only "confirm", and the clips come in a message. It is read straight after the
  // request without waiting, so it has to be sent before the request returns.
  auto jumped = [this] {
    const size_t before = sent().size();
    EXPECT_EQ(request("multimedia.get_jumped_clip_data", L"{\"mode\":\"5\"}"), L"confirm");
    const std::vector<Sent> all = sent();
    return before < all.size() ? entries(all[before].payload, L"clips") : std::vector<Entry>();
  };
  auto release_all = [&] {
    for (int64_t address : sent_addresses) {
      request("multimedia.release_pointer",
              L"{\"pointers\":[{\"ptr_type\":\"iplimage\","
              L"\"ptr_addr\":\"" +
                  std::to_wstring(address) + L"\"}]}");
    }
    // Moves the start of the range that take() searches past the addresses just handed back.
    released = sent_addresses.size();
  };

  const std::vector<Entry> added = add({wide(video("engine_a.mp4", 2.0))}, 1);
  ASSERT_EQ(added.size(), 1u);
  take(added);
  // The window layer hands the added clip's thumbnail back at once.
  release_all();
  // The first thumbnail is already gone here, so this list needs a new record. Each later step
  // takes thumbnails again without releasing any, which makes a reused address show up.
  take(jumped());
  const std::vector<Entry> halves =
      entries(request("multimedia.split_clip",
                      L"{\"id\":\"" + std::to_wstring(added[0].id) + L"\",\"pos\":\"1000000\"}"),
              L"clips");
  ASSERT_EQ(halves.size(), 2u);
  take(halves);
  take(jumped());
  const std::vector<Entry> restored = entries(request("multimedia.revoke_split"), L"clips");
  ASSERT_EQ(restored.size(), 1u);
  take(restored);
  take(jumped());
  // The minus 1 is for the added clip's thumbnail, which was handed back above but is still in
  // sent_addresses.
  EXPECT_EQ(registry.outstanding(), outstanding + sent_addresses.size() - 1);

  // Every address still out comes back once.
  for (size_t i = 1; i < sent_addresses.size(); ++i) {
    EXPECT_TRUE(registry.take_back(L"iplimage", sent_addresses[i])) << i;
  }
  EXPECT_EQ(registry.outstanding(), outstanding);
}

// Takes one timeline of two videos and a picture through splitting, trimming, timing, sorting and
// deleting. Each step starts from what the previous one left, so moving or removing a step changes
// the numbers expected further down.
TEST_F(Engine_Requests, ClipRequests) {
  request("multimedia.set_mode", L"{\"mode\":\"5\"}");
  const std::vector<Entry> added =
      add({wide(video("engine_a.mp4", 2.0)), wide(video("engine_b.mp4", 2.0)), wide(picture())}, 3);
  ASSERT_EQ(added.size(), 3u);
  const int a = added[0].id, b = added[1].id, pic = added[2].id;
  const std::vector<mm::Clip_Entry> before = engine().clip_entries();
  auto id_text = [](int id) { return std::to_wstring(id); };
  // Refers to the snapshot in before, not to the engine's live list, so the original times stay at
  // hand after the clip has been split.
  const mm::Clip_Entry& b_clip = before[1];

  struct Split_Case {
    int id;
    int64_t pos;
  } refused[] = {{b, b_clip.from_us}, {b, b_clip.end_us}, {12345, 500000}};
  for (const Split_Case& c : refused) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(request("multimedia.split_clip", L"{\"id\":\"" + id_text(c.id) + L"\",\"pos\":\"" +
                                                   std::to_wstring(c.pos) + L"\"}"),
              L"error");
  }
  EXPECT_EQ(engine().clip_entries().size(), 3u);

  // Split, then undo: everything as before.
  const int64_t cut = b_clip.from_us + 500000;
  const std::vector<Entry> halves =
      entries(request("multimedia.split_clip", L"{\"id\":\"" + id_text(b) + L"\",\"pos\":\"" +
                                                   std::to_wstring(cut) + L"\"}"),
              L"clips");
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(halves[0].from, b_clip.from_us);
  EXPECT_EQ(halves[0].end, cut);
  EXPECT_EQ(halves[1].from, cut);
  EXPECT_EQ(halves[1].end, b_clip.end_us);
  EXPECT_EQ(halves[1].fade_id, -1);  // no transition stays none at the cut
  // The second half takes a place of its own, so the picture behind it moves from sort_id 2 to 3.
  EXPECT_EQ(engine().clip_entries().back().sort_id, 3);
  // Resorting other clips keeps the undo.
  request("multimedia.sort_clips",
          L"{\"clips\":[{\"sort_id\":\"0\",\"id\":\"" + id_text(a) + L"\"}]}");
  const std::vector<Entry> restored = entries(request("multimedia.revoke_split"), L"clips");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].id, b);
  EXPECT_EQ(restored[0].sort_id, 1);
  // Compares every clip and not just the restored one, because the split had also renumbered the
  // picture.
  const std::vector<mm::Clip_Entry> after = engine().clip_entries();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].sort_id, before[i].sort_id);
    EXPECT_EQ(after[i].from_us, before[i].from_us);
    EXPECT_EQ(after[i].end_us, before[i].end_us);
  }
  // The undo is used up by the first revoke, so a second one answers no clips.
  EXPECT_TRUE(entries(request("multimedia.revoke_split"), L"clips").empty());

  // An undo whose half is gone does nothing.
  const std::vector<Entry> again =
      entries(request("multimedia.split_clip", L"{\"id\":\"" + id_text(b) + L"\",\"pos\":\"" +
                                                   std::to_wstring(cut) + L"\"}"),
              L"clips");
  ASSERT_EQ(again.size(), 2u);
  request("multimedia.del_clips", L"{\"clips\":[{\"id\":\"" + id_text(again[1].id) + L"\"}]}");
  EXPECT_TRUE(entries(request("multimedia.revoke_split"), L"clips").empty());
  // Three clips remain: the first video, the front half of the second and the picture. The failed
  // undo has not stretched the front half back into a second copy.
  EXPECT_EQ(engine().clip_entries().size(), 3u);

  // Trims: a reversed range is refused, a good one moves the later clips.
  const std::wstring reversed =
      request("multimedia.set_clip_trim",
              L"{\"id\":\"" + id_text(a) + L"\",\"trim_in\":\"1500000\",\"trim_out\":\"500000\"}");
  EXPECT_EQ(reversed, L"error");
  // A negative trim_in is accepted and counts as the clip's start: from -5 to 1000000 the clip
  // ends at 1000000, and the next one begins there.
  EXPECT_EQ(
      request("multimedia.set_clip_trim",
              L"{\"id\":\"" + id_text(a) + L"\",\"trim_in\":\"-5\",\"trim_out\":\"1000000\"}"),
      L"");
  EXPECT_EQ(engine().clip_entries()[0].end_us, 1000000);
  EXPECT_EQ(engine().clip_entries()[1].from_us, 1000000);

  // Showing times: a video among the listed clips refuses all of them.
  const std::wstring list_both = L"{\"duration\":\"2000000\",\"clips\":[{\"id\":\"" + id_text(a) +
                                 L"\"},{\"id\":\"" + id_text(pic) + L"\"}]}";
  EXPECT_EQ(request("multimedia.set_images_duration", list_both), L"error");
  EXPECT_EQ(engine().clip_entries().back().end_us - engine().clip_entries().back().from_us,
            4000000);
  const std::wstring times =
      request("multimedia.set_images_duration",
              L"{\"duration\":\"2000000\",\"clips\":[{\"id\":\"" + id_text(pic) + L"\"}]}");
  const std::vector<Entry> time_list = entries(times, L"clips_time_info");
  // The answer lists the times of all three clips, not just the one that was changed, since a new
  // length can move the others.
  ASSERT_EQ(time_list.size(), 3u);
  EXPECT_EQ(engine().clip_entries().back().end_us - engine().clip_entries().back().from_us,
            2000000);

  // Order and transitions.
  request("multimedia.sort_clips",
          L"{\"clips\":[{\"sort_id\":\"-1\",\"id\":\"" + id_text(pic) + L"\"}]}");
  EXPECT_EQ(engine().clip_entries()[0].id, pic);
  EXPECT_EQ(engine().clip_entries()[1].from_us, 2000000);
  EXPECT_EQ(request("multimedia.set_image_fade",
                    L"{\"fade_id\":\"7\",\"clip_id\":\"" + id_text(pic) + L"\"}"),
            L"confirm");
  EXPECT_EQ(value(request("multimedia.is_transition_in_use", L"{\"fade_id\":\"7\"}"), L"is_use"),
            L"true");
  // An unknown clip id such as 99 is refused, while 0 is accepted although no clip here has that
  // id.
  EXPECT_EQ(request("multimedia.set_image_fade", L"{\"fade_id\":\"7\",\"clip_id\":\"99\"}"),
            L"error");
  EXPECT_EQ(request("multimedia.set_image_fade", L"{\"fade_id\":\"7\",\"clip_id\":\"0\"}"),
            L"confirm");
  EXPECT_EQ(request("multimedia.rotate_clips",
                    L"{\"clips\":[{\"rotate\":\"-1\",\"id\":\"" + id_text(pic) + L"\"}]}"),
            L"confirm");

  // Deleting answers the remaining clips' times.
  const std::vector<Entry> left =
      entries(request("multimedia.del_clips", L"{\"clips\":[{\"id\":\"" + id_text(pic) + L"\"}]}"),
              L"clips_time_info");
  ASSERT_EQ(left.size(), 2u);
  // The picture was first, so removing it has to pull the remaining clips back to the start of the
  // timeline.
  EXPECT_EQ(engine().clip_entries()[0].from_us, 0);
}

// Clearing the project must also drop the stored split. Otherwise the later revoke could bring a
// clip back into an empty timeline.
TEST_F(Engine_Requests, UndoDoesNotOutliveClear) {
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  const std::vector<Entry> added = add({wide(video("engine_a.mp4", 2.0)), wide(picture())}, 2);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(entries(request("multimedia.split_clip", L"{\"id\":\"" + std::to_wstring(added[0].id) +
                                                         L"\",\"pos\":\"700000\"}"),
                    L"clips")
                .size(),
            2u);
  EXPECT_EQ(request("multimedia.set_images_duration", L"{\"duration\":\"3000000\",\"all\":\"1\"}"),
            L"error");  // a video is among all the clips
  EXPECT_EQ(request("multimedia.clear"), L"");
  EXPECT_TRUE(engine().clip_entries().empty());
  EXPECT_TRUE(entries(request("multimedia.revoke_split"), L"clips").empty());
  EXPECT_TRUE(engine().clip_entries().empty());

  // With only a picture left, "all" succeeds and also changes the default showing time for later
  // pictures. Clearing sets that default back to 4 seconds.
  add({wide(picture())}, 1);
  EXPECT_EQ(request("multimedia.set_images_duration", L"{\"duration\":\"3000000\",\"all\":\"1\"}"),
            L"confirm");
  EXPECT_EQ(mm::default_picture_duration_us(), 3000000);
  request("multimedia.clear");
  EXPECT_EQ(mm::default_picture_duration_us(), 4000000);
}

// Covers the move between mode 1, where clips are listed singly, and mode 2, where everything
// between the opening and closing videos becomes one clip. Going back has to bring the single
// clips back in their old order.
TEST_F(Engine_Requests, EmbellishModeJumps) {
  // An empty project only changes the mode.
  EXPECT_EQ(request("multimedia.jump_to_other_mode", L"{\"src_mode\":\"1\",\"dst_mode\":\"2\"}"),
            L"confirm");
  EXPECT_EQ(engine().mode(), 2);
  EXPECT_TRUE(engine().clip_entries().empty());
  request("multimedia.jump_to_other_mode", L"{\"src_mode\":\"2\",\"dst_mode\":\"1\"}");
  EXPECT_EQ(engine().mode(), 1);

  const std::wstring theme =
      L"{\"uuid\":\"t1\",\"prevideo_name\":\"Open\",\"postvideo_name\":"
      L"\"Close\",\"prevideo\":\"" +
      wide(video("engine_open.mp4", 3.0)) + L"\",\"postvideo\":\"" +
      wide(video("engine_close.mp4", 1.0)) + L"\"}";
  const std::vector<Entry> theme_clips =
      entries(request("multimedia.set_theme_videos", theme), L"clips");
  ASSERT_EQ(theme_clips.size(), 2u);
  // The theme's videos have fixed ids at the two ends of the range, 0 for the opening and the
  // largest 32-bit int for the closing, which keeps them apart from the ids of added clips.
  EXPECT_EQ(theme_clips[0].id, 0);
  EXPECT_EQ(theme_clips[1].id, 2147483647);
  const std::vector<Entry> added = add({wide(video("engine_a.mp4", 2.0)), wide(picture())}, 2);
  ASSERT_EQ(added.size(), 2u);
  const std::vector<mm::Clip_Entry> four = engine().clip_entries();
  ASSERT_EQ(four.size(), 4u);
  // These two positions bound the added clips, and the joined clip must fill exactly this stretch.
  const int64_t opening_end = four[0].end_us;
  const int64_t closing_start = four[3].from_us;

  EXPECT_EQ(request("multimedia.jump_to_other_mode", L"{\"src_mode\":\"1\",\"dst_mode\":\"2\"}"),
            L"confirm");
  const std::vector<mm::Clip_Entry> main = engine().clip_entries();
  ASSERT_EQ(main.size(), 3u);
  EXPECT_EQ(main[1].id, 1);
  EXPECT_EQ(main[1].sort_id, 1);
  EXPECT_EQ(main[1].from_us, opening_end);
  EXPECT_EQ(main[1].end_us, closing_start);
  // Passing true reads the list set aside by the jump. It holds the four single clips while mode 2
  // is active and is empty again once they have been put back.
  EXPECT_EQ(engine().clip_entries(true).size(), 4u);

  const size_t before = sent().size();
  EXPECT_EQ(request("multimedia.get_jumped_clip_data", L"{\"mode\":\"2\"}"), L"confirm");
  const std::vector<Sent> all = sent();
  // Exactly two messages are expected, the clip list first and the size choices after it.
  ASSERT_EQ(all.size(), before + 2);
  EXPECT_EQ(all[before].target, "gui.operationcontainer.add_clip_state");
  const std::vector<Entry> jumped = entries(all[before].payload, L"clips");
  ASSERT_EQ(jumped.size(), 3u);
  EXPECT_EQ(jumped[1].duration, closing_start - opening_end);
  EXPECT_EQ(all[before + 1].target, "gui.timeline.resolution_info");

  EXPECT_EQ(request("multimedia.jump_to_other_mode", L"{\"src_mode\":\"2\",\"dst_mode\":\"1\"}"),
            L"confirm");
  const std::vector<mm::Clip_Entry> back = engine().clip_entries();
  ASSERT_EQ(back.size(), 4u);
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].id, four[i].id);
  EXPECT_TRUE(engine().clip_entries(true).empty());
}

// With no clips on the timeline, starting playback or encoding answers "error". Stopping answers
// "confirm" even though nothing is running, so a caller may stop without checking first.
TEST_F(Engine_Requests, StartFailuresAndVolumes) {
  struct Case {
    const char* name;
    const wchar_t* payload;
    const wchar_t* reply;
  } cases[] = {
      {"multimedia.play_start", L"{\"start_pos\":\"0\",\"end_pos\":\"-1\"}", L"error"},
      {"multimedia.encode_start",
       L"{\"start_pos\":\"0\",\"end_pos\":\"0\",\"des_file_name\":\"a.mp4\",\"des_file_path\":\"/"
       L"tmp\"}",
       L"error"},
      {"multimedia.play_stop", L"{}", L"confirm"},
      {"multimedia.encode_stop", L"{}", L"confirm"},
      {"multimedia.set_volume", L"{\"volume\":\"0.5\",\"audio_type\":\"0\"}", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(request(c.name, c.payload), c.reply);
  }
  // Type 0 sets the player's output, where 0.5 becomes 64. It leaves the main mixing gain alone,
  // which still reads 1 below.
  EXPECT_EQ(engine().parts().player->output_volume(), 64);
  request("multimedia.set_volume", L"{\"volume\":\"0.25\",\"audio_type\":\"2\"}");
  // Polls because the new music gain may not be readable right after the request. The other gains
  // are read only once it has arrived.
  ASSERT_TRUE(aro::test::wait_for(
      [&] { return value(request("multimedia.get_volume"), L"music") == L"0.25"; }));
  const std::wstring volumes = request("multimedia.get_volume");
  EXPECT_EQ(value(volumes, L"main"), L"1");
  // The timeline gives the voice track its mixing gain of 5.
  EXPECT_EQ(value(volumes, L"voice"), L"5");
}
