// The fake multimedia engine that the window layer's tests talk to keeps
// the engine's contract: notices nested in the request, timeline answers,
// thumbnails handed out and taken back only once.

#include <gtest/gtest.h>

#include <cstring>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "tests/support/fake_multimedia.h"
#include "tests/support/test_env.h"

namespace {

using aro::test::Fake_Multimedia;

// Runs one request through the engine and gives back the reply as text, up to the first NUL or the
// end of the buffer. A reply without characters comes back as an empty string.
std::wstring ask(Fake_Multimedia& engine, const std::string& name, const std::wstring& payload) {
  Memory_Buffer reply(nullptr, 16384 * 2, 1);
  engine.handle(name, payload, &reply);
  std::wstring text;
  // The index counts bytes, and the bound leaves out a last character cut short: with four-byte
  // characters and ten bytes, the loop reads at 0 and 4 and stops before 8.
  for (uint32_t i = 0; i + sizeof(wchar_t) <= reply.length(); i += sizeof(wchar_t)) {
    wchar_t c;
    std::memcpy(&c, reply.begin + i, sizeof c);
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

TEST(FakeMultimedia, AddClipsSendsItsStatesInsideTheRequest) {
  Fake_Multimedia engine;
  std::vector<std::pair<std::string, std::wstring>> notices;
  // The callback fills a local by reference and nothing waits for it, so the checks below hold
  // only if the notices arrive before handle returns.
  engine.set_notify(
      [&](const std::string& t, const std::wstring& p) { notices.emplace_back(t, p); });
  const auto clip = aro::test::make_temp_subdir("fake-mm") / "a.mp4";
  aro::test::write_file(clip, "x");
  ask(engine, "multimedia.set_mode", L"{\"mode\":\"1\"}");
  // The first file exists, the second does not. The reply stays empty because the outcome travels
  // in the notices.
  EXPECT_EQ(ask(engine, "multimedia.add_clips",
                L"{\"count\":\"2\",\"clips\":[{\"file_name\":\"" + clip.wstring() +
                    L"\",\"sort_id\":\"0\"},{\"file_name\":\"/no/such.mp4\",\"sort_id\":\"1\"}]}"),
            L"");
  ASSERT_EQ(notices.size(), 4u);
  std::vector<int> progress;
  for (std::size_t i = 0; i < 3; ++i) {
    bo::common::Json_Document doc;
    ASSERT_TRUE(doc.parse(notices[i].second));
    EXPECT_EQ(bo::common::json_node_get_int(L"state", doc), 0);
    progress.push_back(bo::common::json_node_get_int(L"progress", doc));
  }
  EXPECT_EQ(progress, (std::vector<int>{47, 95, 100}));
  bo::common::Json_Document last;
  ASSERT_TRUE(last.parse(notices[3].second));
  EXPECT_EQ(bo::common::json_node_get_int(L"state", last), 1);
  ASSERT_TRUE(last.select(L"clips"));
  EXPECT_GT(last.item_int(L"id"), 0);
  EXPECT_NE(last.item_int64(L"thumbnail_addr"), 0);
  // A clip that could not be added keeps its entry in the last notice, with id -1, but the engine
  // does not store it: two entries, one clip.
  ASSERT_TRUE(last.next());
  EXPECT_EQ(last.item_int(L"id"), -1);
  EXPECT_EQ(engine.clips().size(), 1u);
}

TEST(FakeMultimedia, SplitRevokeAndThumbnailRelease) {
  Fake_Multimedia engine;
  engine.set_duration("v.mp4", 10'000'000);
  ask(engine, "multimedia.add_clips", L"{\"clips\":[{\"file_name\":\"v.mp4\",\"sort_id\":\"0\"}]}");
  const int id = engine.clips().at(0).id;
  const std::wstring id_text = std::to_wstring(id);
  // A cut at 0 is refused, while 4,000,000 lies inside the 10,000,000 set above and becomes the
  // end of the first piece.
  EXPECT_EQ(ask(engine, "multimedia.split_clip", L"{\"id\":\"" + id_text + L"\",\"pos\":\"0\"}"),
            L"error");
  bo::common::Json_Document split;
  ASSERT_TRUE(split.parse(
      ask(engine, "multimedia.split_clip", L"{\"id\":\"" + id_text + L"\",\"pos\":\"4000000\"}")));
  ASSERT_TRUE(split.select(L"clips"));
  EXPECT_EQ(split.item_int64(L"end"), 4'000'000);
  ASSERT_EQ(engine.clips().size(), 2u);
  bo::common::Json_Document revoked;
  // The request names no clip, so the engine itself has to remember the split; the rejoined clip
  // has its old id again.
  ASSERT_TRUE(revoked.parse(ask(engine, "multimedia.revoke_split", L"")));
  ASSERT_TRUE(revoked.select(L"clips"));
  EXPECT_EQ(revoked.item_int(L"id"), id);
  ASSERT_EQ(engine.clips().size(), 1u);

  // Every picture handed out goes back once; a second release is ignored.
  const std::size_t out = engine.thumbnails_out();
  const auto addr = std::to_wstring(reinterpret_cast<std::intptr_t>(engine.clips()[0].thumbnail));
  const std::wstring release =
      L"{\"pointers\":[{\"ptr_type\":\"iplimage\",\"ptr_addr\":\"" + addr + L"\"}]}";
  ask(engine, "multimedia.release_pointer", release);
  // The first release lowers the count by one; the same address sent again only raises
  // unknown_releases.
  ask(engine, "multimedia.release_pointer", release);
  EXPECT_EQ(engine.thumbnails_out(), out - 1);
  EXPECT_EQ(engine.unknown_releases(), 1u);
  EXPECT_EQ(ask(engine, "multimedia.no_such_request", L"{}"), L"error");
}

}  // namespace
