// The clip commands of the edit containers, as the engine receives them
// (the JSON writer escapes "/"; only its line breaks and indentation are
// left out here), and the parsers of the engine's clip notices.

#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <map>

#include "services/gui/editing/strip/qimage_wnd.h"
#include "services/gui/editing/video_container_base.h"
#include "tests/services/gui/editing/editing_fixture.h"

namespace {

using editing_test::EditingTest;

// The payload without the writer's line breaks and indentation.
std::wstring compact(const std::wstring& text) {
  std::wstring out;
  bool quoted = false;
  for (wchar_t c : text) {
    // Each quote flips the state, so blanks inside strings survive. This relies on payloads
    // holding no escaped quote, which would flip it wrongly.
    if (c == L'"') quoted = !quoted;
    if (!quoted && std::iswspace(c)) continue;
    out.push_back(c);
  }
  return out;
}

// A cell whose own clip id is given (theme cells are 0 and 2147483647).
class TestCell : public QImageWnd {
 public:
  TestCell(int id) : QImageWnd(nullptr, 0, 0), m_id(id) {}
  int clipId() const override { return m_id; }

 private:
  int m_id;
};

// Adds nothing to the shared fixture but a suite name; the tests read what was sent from its
// engine's list of requests.
class ClipCommands : public EditingTest {};

TEST_F(ClipCommands, PayloadsAreTheEnginesContract) {
  TestCell a(7), b(9), pre(0);
  // The map and clipId() agree for every cell, so the expected ids are the same whichever of them
  // is read.
  const std::map<QImageWnd*, int> ids = {{&a, 7}, {&b, 9}, {&pre, 0}};
  // Expected payloads are compared as text, so the order of keys counts as well as the values, and
  // numbers and flags travel as strings.
  const struct {
    const char* label;
    std::function<void()> send;
    const char* request;
    const wchar_t* payload;
  } cases[] = {
      {"add after two cells",
       [] {
         // With 2 cells present the new clips get 3, 4 and 5: numbering starts one past the given
         // count. The single addClip below sends its number as given, 0.
         videoContainerBase::addClips({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}, 2);
       },
       "multimedia.add_clips",
       LR"({"count":"3","clips":[{"file_name":"\/v\/a.mp4","sort_id":"3"},{"file_name":"\/v\/b.mp4","sort_id":"4"},{"file_name":"\/v\/c.mp4","sort_id":"5"}]})"},
      {"add one", [] { videoContainerBase::addClip("/v/a.mp4", 0); }, "multimedia.add_clips",
       LR"({"count":"1","clips":[{"file_name":"\/v\/a.mp4","sort_id":"0"}]})"},
      {"durations",
       [] {
         // The flag true is written as "1", and one duration serves every id in the list.
         videoContainerBase::setImagesDuration({3, 4}, 2000000, true);
       },
       "multimedia.set_images_duration",
       LR"({"duration":"2000000","all":"1","clips":[{"id":"3"},{"id":"4"}]})"},
      {"rotate clockwise", [] { videoContainerBase::sendRotateClips(-1, {5}); },
       "multimedia.rotate_clips", LR"({"clips":[{"id":"5","rotate":"-1"}]})"},
      {"sort with a gap",
       [&] {
         // An empty place sends nothing but still uses up its number, so b in third place keeps
         // sort_id 3.
         videoContainerBase::sortClips({&a, nullptr, &b}, ids);
       },
       "multimedia.sort_clips",
       LR"({"clips":[{"sort_id":"1","id":"7"},{"sort_id":"3","id":"9"}]})"},
      {"sort skips the theme cell",
       [&] {
         // The cell with id 0 is left out yet counts as the first place, so a is sent with sort_id
         // 2.
         videoContainerBase::sortClips({&pre, &a}, ids);
       },
       "multimedia.sort_clips", LR"({"clips":[{"sort_id":"2","id":"7"}]})"},
      {"delete", [] { videoContainerBase::deleteClip(8); }, "multimedia.del_clips",
       LR"({"clips":[{"id":"8"}]})"},
      {"release",
       [] {
         // The zero address is dropped and the others are written in decimal: 0x1000 is 4096 and
         // 0x2000 is 8192.
         videoContainerBase::releasePointers({0x1000, 0, 0x2000});
       },
       "multimedia.release_pointer",
       LR"({"pointers":[{"ptr_type":"iplimage","ptr_addr":"4096"},{"ptr_type":"iplimage","ptr_addr":"8192"}]})"},
      {"jumped effects", [] { videoContainerBase::getJumpedEffectData(2); },
       "multimedia.get_jumped_effect_data", LR"({"mode":"2"})"},
      {"jumped clips", [] { videoContainerBase::getJumpedClipData(1); },
       "multimedia.get_jumped_clip_data", LR"({"mode":"1"})"},
      {"hand over", [] { videoContainerBase::jumpToOtherMode(1, 2); },
       "multimedia.jump_to_other_mode", LR"({"src_mode":"1","dst_mode":"2"})"},
      {"clear", [] { videoContainerBase::sendMultimediaClear(); }, "multimedia.clear", L"{}"},
      {"video thumbnails",
       [] {
         // The target does not fit in 32 bits, so it must stay 64 bits wide all the way into the
         // text. The count is the number of points, here 2.
         videoContainerBase::requestVideoThumbnails(4, 139637976954488LL, {100, 200});
       },
       "multimedia.get_video_thumbnail",
       LR"({"clip_id":"4","count":"2","destWnd":"139637976954488","clip_points":[{"point":"100"},{"point":"200"}]})"},
      {"clip seek", [] { videoContainerBase::requestClipSeek(4, 5000000); }, "multimedia.clip_seek",
       LR"({"clip_id":"4","seek_pos":"5000000"})"},
  };
  for (const auto& c : cases) {
    // Counted afresh for each case because the requests of earlier cases stay in the list. Exactly
    // one more must be there as soon as send returns, without pumping events.
    const std::size_t before = engine.requests().size();
    c.send();
    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), before + 1) << c.label;
    EXPECT_EQ(requests.back().name, c.request) << c.label;
    EXPECT_EQ(compact(requests.back().payload), c.payload) << c.label;
  }
}

TEST_F(ClipCommands, NothingIsSentForEmptyLists) {
  // A list of zero addresses is as good as empty, since each zero is dropped before sending. An
  // empty sort also answers false.
  const std::size_t before = engine.requests().size();
  videoContainerBase::releasePointers({});
  videoContainerBase::releasePointers({0, 0});
  EXPECT_FALSE(videoContainerBase::sortClips({}, {}));
  EXPECT_EQ(engine.requests().size(), before);
}

TEST_F(ClipCommands, ConfirmSendsAnswerWhatTheEngineSaid) {
  // The result follows the engine's reply and not merely the sending: the same call with another
  // target mode is answered false.
  EXPECT_TRUE(videoContainerBase::jumpToOtherMode(1, 2));
  EXPECT_FALSE(videoContainerBase::jumpToOtherMode(1, 4));  // the engine says "error"
  EXPECT_TRUE(videoContainerBase::sendMultimediaClear());
}

TEST(ClipParsers, AddNoticeCountsFailures) {
  // The first clip's id of -1 is a failure in either mode. The second has an id but no thumbnail,
  // so the flag decides: refused it makes 0 clips and 2 failures, accepted 1 clip and 1 failure.
  const std::wstring text =
      LR"({"state":"1","clips":[{"id":"-1"},{"id":"3","thumbnail_addr":"0","duration":"5","fade_id":"2","file_name":"/a/b.png"}]})";
  const struct {
    bool acceptWithout;
    int clips;
    int failures;
  } cases[] = {{false, 0, 2}, {true, 1, 1}};
  for (const auto& c : cases) {
    int failures = 0;
    const QList<ClipInfo> clips =
        videoContainerBase::parserAddClips(failures, text, c.acceptWithout);
    EXPECT_EQ(clips.size(), c.clips) << c.acceptWithout;
    EXPECT_EQ(failures, c.failures) << c.acceptWithout;
    // Only the accepting case gets here. The failed clip leaves no gap in the list, so the clip
    // with id 3 is at index 0.
    if (!clips.isEmpty()) {
      EXPECT_EQ(clips[0].id, 3);
      EXPECT_EQ(clips[0].length, 5);
      EXPECT_EQ(clips[0].fadeId, 2);
      EXPECT_EQ(clips[0].fileName, L"/a/b.png");
    }
  }
  // A text that is no JSON and a notice with an empty list both give no clips, and neither counts
  // as a failure.
  int failures = 0;
  EXPECT_TRUE(videoContainerBase::parserAddClips(failures, L"not json", true).isEmpty());
  EXPECT_TRUE(videoContainerBase::parserAddClips(failures, LR"({"clips":[]})", true).isEmpty());
  EXPECT_EQ(failures, 0);
}

TEST(ClipParsers, ThumbnailNoticeNeedsAClipAndAPicture) {
  const struct {
    const wchar_t* text;
    bool accepted;
    // The target cell is filled in even when the notice is refused for a missing clip or picture.
    // Only the unreadable text leaves it at 0.
    qint64 target;
  } cases[] = {
      {LR"({"clip_id":"3","count":"1","thumbnail_addr":"4096","destWnd":"140000000000000"})", true,
       140000000000000},
      {LR"({"clip_id":"0","thumbnail_addr":"4096","destWnd":"5"})", false, 5},
      {LR"({"clip_id":"3","thumbnail_addr":"0","destWnd":"5"})", false, 5},
      {L"{", false, 0},
  };
  for (const auto& c : cases) {
    ClipThumbnailNotice notice;
    EXPECT_EQ(videoContainerBase::parseClipThumbnailReady(notice, c.text), c.accepted) << c.text;
    EXPECT_EQ(notice.targetCell, c.target) << c.text;
  }
}

TEST(ClipParsers, BaseNameSplitsAtSlashesOnly) {
  // The name starts after the last slash and ends at its first dot, so a.b.mp4 gives a and .hidden
  // gives nothing. Dots in folder names do not count, and a backslash is an ordinary character.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"", ""},           {"/home/u/a.b.mp4", "a"},
      {"clip", "clip"},   {"/v/trip\\2014.mp4", "trip\\2014"},
      {"/v/.hidden", ""}, {"/v/dir.d/file", "file"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(videoContainerBase::baseName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name))
        << c.path;
}

TEST(FileKinds, ExtensionsCompareWithoutCase) {
  // The last suffix decides and its case is ignored; gif is not among the picture kinds.
  EXPECT_TRUE(isVideoFile("/a/b.MP4"));
  EXPECT_TRUE(isVideoFile("/a/b.rmvb"));
  EXPECT_FALSE(isVideoFile("/a/b.txt"));
  EXPECT_TRUE(isVideoFile("mp4"));  // a name without a dot is taken whole
  EXPECT_TRUE(isPictureFile("/a/B.JPEG"));
  EXPECT_FALSE(isPictureFile("/a/b.gif"));
}

}  // namespace
