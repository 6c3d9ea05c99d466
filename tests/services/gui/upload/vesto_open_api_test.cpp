/*
 * Calls the client of the site's open video interface against a simulated site and compares the
 * parameters sent, the records read back and the result codes. A call here has run its callback by
 * the time it returns, so the tests look at the record at once and need no waiting. Code 0 means
 * success, -1 unreadable JSON and -3 JSON of the wrong shape, while positive codes come from the
 * site or from the transfer. The fixture stores one user with two videos, two albums and two tags
 * under TOKEN. The reader tests at the end parse literal text without any server.
 */
#include "services/gui/upload/vesto_open_api.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <optional>
#include <string>

#include "common/webapi/vesto_api_caller.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/video_store.h"

namespace {

using sitesim::Peer;

// The fixture's user is stored under this token, and the expected requests carry the same text as
// access_token.
constexpr const char* TOKEN = "tok-a";
// The first parameter of the expected queries and bodies.
constexpr const char* CLIENT = "client_id=9c41f07e6a5d1b32";

// Collects the one result record a callback received.
template <typename Record>
struct Received {
  // Empty until the callback runs, so testing it for a value also tests that the callback was
  // called.
  std::optional<Record> record;
  // The callback points back to this object, which must therefore outlive the call. It copies the
  // record out of the any; a record of another type makes any_cast throw.
  ARO::Callback callback() {
    return [this](std::any& value) { record = std::any_cast<Record&>(value); };
  }
};

class VestoOpenApiTest : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    // Keeps the retries in the busy test short. The setting is static, so TearDown restores the
    // default.
    VesTo_Api_Caller::set_default_retry_pause_ms(5);
    sitesim::site1::Video_User user;
    sitesim::site1::Stored_Video a;
    a.id = "XMa1";
    a.title = "first & \"one\"";
    a.tags = "x y";
    a.big_thumbnail = "http://127.0.0.1:1/a.jpg";
    // Starts as a copy of the first video, so tags and thumbnail are the same and only the fields
    // set below differ.
    sitesim::site1::Stored_Video b = a;
    b.id = "XMb2";
    b.title = "second";
    b.state = "in_review";
    b.duration = "7.25";
    user.videos = {a, b};
    user.albums = {{"P1", "专辑一"}, {"P2", "two"}};
    user.tags = {"aro", "旅行"};
    sitesim::site1::video_store().put(TOKEN, user);
  }
  void TearDown() override {
    VesTo_Api_Caller::set_default_retry_pause_ms(VesTo_Api_Caller::DEFAULT_RETRY_PAUSE_MS);
    Sitesim_Fixture::TearDown();
  }
  std::vector<sitesim::Journal_Entry> requests(const std::string& path) {
    return journal().find(Peer::site1, path);
  }

  ARO::VestoOpenApi api;
};

TEST_F(VestoOpenApiTest, VideosByMeSendsItsParametersInOrderAndReadsTheList) {
  Received<ARO::oa_videos_by_me> got;
  ARO::oa_videos_by_me result;
  // The order by value is passed before the state, but the query carries the state first.
  api.videosByMe(TOKEN, result, got.callback(), "published", "", 1, 20);
  ASSERT_TRUE(got.record);
  EXPECT_EQ(got.record->code, 0);
  EXPECT_EQ(got.record->total, "2");
  ASSERT_EQ(got.record->videos.size(), 2u);
  EXPECT_EQ(got.record->videos[0].title, "first & \"one\"");
  EXPECT_EQ(got.record->videos[1].state, "in_review");
  EXPECT_EQ(got.record->videos[0].operation_limit, std::vector<std::string>{"COMMENT_DISABLED"});
  const auto sent = requests("/v2/videos/by_me.json");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].https);
  // An empty state is still sent as "state=", unlike the optional fields of the update and batch
  // calls, which are left out when empty.
  EXPECT_EQ(sent[0].query,
            std::string(CLIENT) + "&access_token=tok-a&state=&orderby=published&page=1&count=20");
}

TEST_F(VestoOpenApiTest, ShowBatchSendsExtOnlyWhenGivenAndEncodesValues) {
  Received<ARO::oa_videos_show_batch> got;
  ARO::oa_videos_show_batch r1;
  // The empty last argument drops the ext parameter altogether.
  api.videosShowBatch("XMa1,XMb2", r1, got.callback(), "");
  ASSERT_TRUE(got.record);
  EXPECT_EQ(got.record->code, 0);
  ASSERT_EQ(got.record->videos.size(), 2u);
  EXPECT_EQ(got.record->videos[0].user_name, "sim");
  EXPECT_EQ(got.record->videos[1].duration, "7.25");
  ARO::oa_videos_show_batch r2;
  api.videosShowBatch("XMa1", r2, got.callback(), "a b");
  const auto sent = requests("/v2/videos/show_batch.json");
  ASSERT_EQ(sent.size(), 2u);
  // The comma between the ids is encoded as %2C, and a blank becomes %20, not a plus sign.
  EXPECT_EQ(sent[0].query, std::string(CLIENT) + "&video_ids=XMa1%2CXMb2");
  EXPECT_EQ(sent[1].query, std::string(CLIENT) + "&video_ids=XMa1&ext=a%20b");
}

TEST_F(VestoOpenApiTest, UpdateWithOnlyTheRequiredFieldsSendsFourParameters) {
  Received<ARO::oa_videos_update> got;
  ARO::oa_videos_update_request request;
  request.access_token = TOKEN;
  request.video_id = "XMa1";
  request.copyright_type = "original";
  ARO::oa_videos_update result;
  // Fields that the request leaves unset do not appear in the body, not even as empty parameters:
  // besides the client id only the three set above are sent.
  api.videosUpdate(request, result, got.callback());
  ASSERT_TRUE(got.record);
  EXPECT_EQ(got.record->code, 0);
  EXPECT_EQ(got.record->id, "XMa1");
  const auto sent = requests("/v2/videos/update.json");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            std::string(CLIENT) + "&access_token=tok-a&video_id=XMa1&copyright_type=original");
}

TEST_F(VestoOpenApiTest, UpdateEncodesEveryValueAndTheSiteStoresThemDecoded) {
  ARO::oa_videos_update_request request;
  request.access_token = TOKEN;
  request.video_id = "XMa1";
  request.copyright_type = "reproduced";
  request.public_type = "password";
  request.title = "猫 & 狗=1";
  request.tags = "a b";
  // Sent as it is, this would split into watch_password=pw and a separate x=1. The same goes for
  // the ampersand and the equals sign in the title.
  request.watch_password = "pw&x=1";
  request.description = "50% off\n<b>";
  Received<ARO::oa_videos_update> got;
  ARO::oa_videos_update result;
  api.videosUpdate(request, result, got.callback());
  ASSERT_TRUE(got.record);
  EXPECT_EQ(got.record->code, 0);
  const auto sent = requests("/v2/videos/update.json");
  ASSERT_EQ(sent.size(), 1u);
  // Encoding works on the UTF-8 bytes, so one Chinese character gives three escapes: the first one
  // in the title becomes %E7%8C%AB. The percent sign turns into %25 and the line break into %0A.
  EXPECT_EQ(sent[0].body, std::string(CLIENT) +
                              "&access_token=tok-a&video_id=XMa1&copyright_type=reproduced"
                              "&public_type=password&title=%E7%8C%AB%20%26%20%E7%8B%97%3D1"
                              "&tags=a%20b&watch_password=pw%26x%3D1"
                              "&description=50%25%20off%0A%3Cb%3E");
  // Read again after the call, to see what the site made of the body. The first video is XMa1, the
  // one updated.
  const auto user = sitesim::site1::video_store().get(TOKEN);
  EXPECT_EQ(user.videos[0].title, "猫 & 狗=1");
  EXPECT_EQ(user.videos[0].watch_password, "pw&x=1");
  EXPECT_EQ(user.videos[0].description, "50% off\n<b>");
}

TEST_F(VestoOpenApiTest, TagsAndAlbumsOfTheUser) {
  Received<ARO::oa_uploads_info_tags> tags;
  ARO::oa_uploads_info_tags t;
  api.uploadsInfoTags(TOKEN, t, tags.callback());
  ASSERT_TRUE(tags.record);
  EXPECT_EQ(tags.record->tags, (std::vector<std::string>{"aro", "旅行"}));
  // The tags call sends its parameters in the body and the albums call in the query. at(0) throws
  // when no request was recorded, so the test fails cleanly instead of reading past the end.
  EXPECT_EQ(requests("/v2/uploads/info/tags.json").at(0).body,
            std::string(CLIENT) + "&access_token=tok-a");

  Received<ARO::oa_playlists_by_me> albums;
  ARO::oa_playlists_by_me p;
  api.playlistsByMe(TOKEN, p, albums.callback(), "published", "1", "20");
  ASSERT_TRUE(albums.record);
  ASSERT_EQ(albums.record->playlists.size(), 2u);
  EXPECT_EQ(albums.record->playlists[0].name, "专辑一");
  EXPECT_EQ(requests("/v2/playlists/by_me.json").at(0).query,
            std::string(CLIENT) + "&access_token=tok-a&orderby=published&page=1&count=20");
}

TEST_F(VestoOpenApiTest, AnObjectWhereTextIsExpectedGivesMinusThreeAndTheCallbackStillRuns) {
  // Answers in place of the simulated site's own route, with an object where the title's text
  // should be.
  sim().add_route(Peer::site1, "GET", "/v2/videos/by_me.json",
                  [](const httplib::Request&, httplib::Response& res) {
                    res.set_content(
                        "{\"total\":1,\"videos\":[{\"id\":\"V1\",\"title\":{\"x\":1}}]}",
                        "application/json");
                  });
  Received<ARO::oa_videos_by_me> got;
  ARO::oa_videos_by_me result;
  api.videosByMe(TOKEN, result, got.callback(), "published", "", 1, 20);
  ASSERT_TRUE(got.record);
  EXPECT_EQ(got.record->code, -3);
  // What was read before the bad field stays in the record: the total survives although the code
  // is -3.
  EXPECT_EQ(got.record->total, "1");
}

TEST_F(VestoOpenApiTest, BusyAnswerIsRetriedAndAPersistentOneReachesTheCallback) {
  // The site answers with this error as many times as the next value says. With 1, the first
  // request fails and the retry succeeds, which makes two requests.
  sim().set_value("site1_videos_error", "1002");
  sim().set_value("site1_videos_error_times", "1");
  Received<ARO::oa_uploads_info_tags> once;
  ARO::oa_uploads_info_tags r1;
  api.uploadsInfoTags(TOKEN, r1, once.callback());
  ASSERT_TRUE(once.record);
  EXPECT_EQ(once.record->code, 0);
  EXPECT_EQ(once.record->tags.size(), 2u);
  EXPECT_EQ(requests("/v2/uploads/info/tags.json").size(), 2u);

  // With -1 the error does not wear off.
  sim().set_value("site1_videos_error_times", "-1");
  // Cleared so that the count below leaves out the two requests of the first half.
  journal().clear();
  Received<ARO::oa_uploads_info_tags> always;
  ARO::oa_uploads_info_tags r2;
  api.uploadsInfoTags(TOKEN, r2, always.callback());
  ASSERT_TRUE(always.record);
  EXPECT_EQ(always.record->code, 1002);
  EXPECT_TRUE(always.record->tags.empty());
  // The first request and two retries; after that the site's own code 1002 is handed to the
  // callback.
  EXPECT_EQ(requests("/v2/uploads/info/tags.json").size(), 3u);
}

TEST_F(VestoOpenApiTest, UnknownTokenNotJsonAndNoServerReachTheCallbackWithTheirCodes) {
  Received<ARO::oa_videos_destroy> gone;
  ARO::oa_videos_destroy d;
  // The site does not know this token, and its own error number comes through unchanged.
  api.videosDestroy("not-a-token", "XMa1", d, gone.callback());
  ASSERT_TRUE(gone.record);
  EXPECT_EQ(gone.record->code, 1009);

  // Not JSON, or nested deeper than the reader takes: never a lost callback.
  for (const auto kind : {sitesim::Fault_Kind::garbage_json, sitesim::Fault_Kind::deep_json}) {
    sitesim::Fault fault;
    fault.kind = kind;
    set_fault(Peer::site1, "/v2/videos/show.json", fault);
    Received<ARO::oa_videos_show> bad;
    ARO::oa_videos_show s;
    api.videosShow("XMa1", s, bad.callback(), "", false);
    ASSERT_TRUE(bad.record);
    EXPECT_EQ(bad.record->code, -1);
    EXPECT_EQ(bad.record->type, "Json");
  }

  // Nothing listens on this port, so the connection is refused and no answer exists to be parsed.
  write_settings({{"site1_api_base",
                   "https://127.0.0.1:" + std::to_string(aro::test::refused_loopback_port())}});
  Received<ARO::oa_videos_show> none;
  ARO::oa_videos_show n;
  api.videosShow("XMa1", n, none.callback(), "", false);
  ASSERT_TRUE(none.record);
  EXPECT_GT(none.record->code, 0);
  // The type tells a transfer error from a site error, as both have positive codes.
  EXPECT_EQ(none.record->type, "CURL");
}

TEST_F(VestoOpenApiTest, StateBatchTurnsSecondsIntoMillisecondsAndDropsErrors) {
  std::optional<ARO::video_status_list> got;
  api.videosStateBatch("XMa1,XMb2",
                       [&](std::any& v) { got = std::any_cast<ARO::video_status_list&>(v); });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  // Seconds times 1000 as whole text: 12.5 gives "12500" and 7.25 gives "7250".
  EXPECT_EQ((*got)[0].duration, "12500");
  EXPECT_EQ((*got)[1].duration, "7250");
  EXPECT_EQ((*got)[1].state, "in_review");
  EXPECT_EQ((*got)[0].bigThumbnail, "http://127.0.0.1:1/a.jpg");

  sim().set_value("site1_videos_error", "120020001");
  // Here an error means no callback at all, while the other calls report it through the code of
  // their record. A caller cannot wait for this callback to learn of a failure.
  bool called = false;
  api.videosStateBatch("XMa1", [&](std::any&) { called = true; });
  EXPECT_FALSE(called);
}

TEST(VestoOpenApiReaders, StateDurationsOutsideAnIntReadAsZero) {
  ARO::video_status_list list;
  // 1e300 seconds does not fit an int as milliseconds and "x" is no number, so both read as "0"
  // and the videos stay in the list. The duration may also be a JSON number: 0.001 gives one
  // millisecond.
  ARO::VestoOpenApi::readVideoStates(
      "{\"videos\":[{\"id\":\"a\",\"duration\":\"1e300\"},{\"id\":\"b\",\"duration\":\"x\"},"
      "{\"id\":\"c\",\"duration\":0.001}]}",
      list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].duration, "0");
  EXPECT_EQ(list[1].duration, "0");
  EXPECT_EQ(list[2].duration, "1");
}

// The code a reader leaves in a fresh record for text.
template <class Record>
int code_after(void (*read)(const std::string&, Record&), const std::string& text) {
  Record record;
  read(text, record);
  return record.code;
}

TEST(VestoOpenApiReaders, AnswersNestedTooDeepGiveMinusOneAndNeverThrow) {
  // The readers once let the JSON library's exception out, and the
  // request's callback never ran.
  using ARO::VestoOpenApi;
  const std::string deep = sitesim::deep_json_body();
  EXPECT_EQ(code_after(&VestoOpenApi::readVideosShow, deep), -1);
  EXPECT_EQ(code_after(&VestoOpenApi::readVideosShowBatch, deep), -1);
  EXPECT_EQ(code_after(&VestoOpenApi::readPlaylistsByMe, deep), -1);
  EXPECT_EQ(code_after(&VestoOpenApi::readVideosByMe, deep), -1);
  EXPECT_EQ(code_after(&VestoOpenApi::readUploadsInfoTags, deep), -1);
  ARO::oa_header header;
  std::string id;
  // This reader has no record of its own and returns the header and the id separately, so it
  // cannot go through code_after.
  VestoOpenApi::readIdReply(deep, header, id);
  EXPECT_EQ(header.code, -1);
  ARO::video_status_list states;
  // There is no code to look at here, so a failed read shows only as an empty list.
  VestoOpenApi::readVideoStates(deep, states);
  EXPECT_TRUE(states.empty());
}

TEST(VestoOpenApiReaders, ShowReadsNestedObjectsAndSkipsNulls) {
  ARO::oa_videos_show v;
  // Values of different JSON types end up as text: 12.5 becomes "12.5", true becomes "true" and
  // the reason number 3 becomes "3". A null user is skipped, which leaves user_id empty and the
  // code at 0.
  ARO::VestoOpenApi::readVideosShow(
      "{\"id\":\"X\",\"duration\":12.5,\"user\":null,\"blocked_reason\":{\"no\":3,\"desc\":\"d\"},"
      "\"dvd\":{\"audiolang\":[{\"id\":1,\"url\":\"u\",\"lang\":\"zh\"}],"
      "\"person\":[{\"id\":2,\"name\":\"n\",\"start\":0,\"type\":\"t\",\"link\":\"l\"}]},"
      "\"source\":{\"id\":\"s\"},\"subcates\":[\"a\",true],\"view_count\":false}",
      v);
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.duration, "12.5");
  EXPECT_EQ(v.user_id, "");
  EXPECT_EQ(v.blocked_no, "3");
  ASSERT_EQ(v.audiolang.size(), 1u);
  EXPECT_EQ(v.audiolang[0].lang, "zh");
  ASSERT_EQ(v.persons.size(), 1u);
  EXPECT_EQ(v.persons[0].start, "0");
  EXPECT_EQ(v.source_id, "s");
  EXPECT_EQ(v.subcates, (std::vector<std::string>{"a", "true"}));
  EXPECT_EQ(v.view_count, "false");

  ARO::oa_videos_show broken;
  // An array is valid JSON but not the object that is expected, hence -3. The lone brace further
  // down does not parse at all and gives -1.
  ARO::VestoOpenApi::readVideosShow("[1,2]", broken);
  EXPECT_EQ(broken.code, -3);
  ARO::oa_videos_show not_json;
  ARO::VestoOpenApi::readVideosShow("{", not_json);
  EXPECT_EQ(not_json.code, -1);
}

}  // namespace
