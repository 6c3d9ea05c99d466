#pragma once
// The window plug-in's client of the first site's open API (version 2):
// the user's videos and albums, one or several videos, metadata changes,
// deletion and the user's recent tags. Each request is one exchange through
// the common open-API caller; the reply is read with jsoncpp into a result
// record, which then goes to the completion callback (on the calling
// thread, whatever the outcome: the record's code tells). Every query and
// body value is percent-encoded; plain values (ids, tokens) go out as they
// are. The screens reach the client through its pooled front
// (upload_pools.h), never on the UI thread.
//
//   ARO::VestoOpenApi api;
//   ARO::oa_videos_by_me videos;
//   api.videosByMe(token, videos, {}, "published", "", 1, 20);
//   if (videos.code == 0) show(videos.videos);

#include <any>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace ARO {

// The first three fields of every result record.
struct oa_header {
  // 0 success; a transfer's error number ("CURL"); -1 the reply is not JSON
  // ("Json"); the reply's error code; -3 the reply's fields could not be read.
  int code = 0;
  std::string type;
  std::string description;
};

struct oa_audio_language {
  std::string id, url, lang;
};

struct oa_person {
  std::string id, name, start, type, link;
};

struct oa_videos_show : oa_header {
  std::string id, title, link, thumbnail, bigThumbnail, duration, category, state, created,
      published, description, player, public_type, copyright_type;
  std::string user_id, user_name, user_link;
  std::string tags, view_count, favorite_count, comment_count, up_count, down_count;
  std::vector<std::string> operation_limit;
  std::vector<std::string> streamtypes;
  std::string blocked_no, blocked_desc;
  std::vector<oa_audio_language> audiolang;
  std::vector<oa_person> persons;
  std::string source_id, source_name, source_link;
  std::string reference_count;
  std::vector<std::string> subcates;
};

struct oa_videos_show_batch : oa_header {
  std::string total;
  std::vector<oa_videos_show> videos;
};

struct oa_video_item {
  std::string id, title, link, thumbnail, duration, category, state, view_count, favorite_count,
      comment_count, up_count, down_count, published, public_type;
  std::vector<std::string> operation_limit;
  std::vector<std::string> streamtypes;
};

struct oa_videos_by_me : oa_header {
  std::string total, page, count;
  std::vector<oa_video_item> videos;
};

struct oa_playlist_item {
  std::string id, name, link, play_link, thumbnail, video_count, view_count, duration, published;
};

struct oa_playlists_by_me : oa_header {
  std::string total, page, count;
  std::vector<oa_playlist_item> playlists;
};

struct oa_uploads_info_tags : oa_header {
  std::string total;
  std::vector<std::string> tags;
};

struct oa_videos_update : oa_header {
  std::string id;
};

struct oa_videos_destroy : oa_header {
  std::string id;
};

struct video_status {
  std::string id, state, link, bigThumbnail;
  std::string duration;  // milliseconds, as decimal text
  std::string published;
  std::string thumbnail_path;  // the local copy, filled by the thumbnail check
};

using video_status_list = std::vector<video_status>;

struct oa_videos_update_request {
  std::string access_token, video_id, title, tags, category, copyright_type, public_type,
      watch_password, description, thumbnail_seq;
};

// Receives a copy of the result record (std::any holding it).
using Callback = std::function<void(std::any& result)>;

class VestoOpenApi {
 public:
  static constexpr int DEFAULT_RETRY_COUNT = 3;
  static constexpr int DEFAULT_TIMEOUT_S = 5;

  VestoOpenApi() = default;
  VestoOpenApi(int retry_count, int timeout_s) : m_retryCount(retry_count), m_timeout(timeout_s) {}
  virtual ~VestoOpenApi() = default;

  int retryCount() const { return m_retryCount; }
  void setRetryCount(int count) { m_retryCount = count; }
  int timeout() const { return m_timeout; }
  // The program's client id at the open API (a deployment setting).
  static std::string clientId();
  // While the flag is set, transfers in flight end at their next progress
  // call and new ones end at once.
  void setAbortFlag(const std::atomic<bool>* flag) { m_abort = flag; }

  void videosShowBatch(const std::string& ids, oa_videos_show_batch& result,
                       const Callback& callback, const std::string& ext);
  void videosShow(const std::string& id, oa_videos_show& result, const Callback& callback,
                  const std::string& ext, bool use_cache);
  void playlistsByMe(const std::string& token, oa_playlists_by_me& result, const Callback& callback,
                     const std::string& orderby, const std::string& page, const std::string& count);
  void videosByMe(const std::string& token, oa_videos_by_me& result, const Callback& callback,
                  const std::string& orderby, const std::string& state, int page, int count);
  void videosUpdate(const oa_videos_update_request& request, oa_videos_update& result,
                    const Callback& callback);
  void uploadsInfoTags(const std::string& token, oa_uploads_info_tags& result,
                       const Callback& callback);
  void videosDestroy(const std::string& token, const std::string& id, oa_videos_destroy& result,
                     const Callback& callback);

  // The state of several videos through the plain version-2 caller. On a
  // transfer or service error nothing is called back.
  void videosStateBatch(const std::string& ids, const Callback& callback);

  // Readers of a reply text into a record; exposed for the parser tests.
  // The record's code becomes -1 for a text that is not JSON and -3 when a
  // field has the wrong JSON type (the fields read so far stay).
  static void readVideosShowBatch(const std::string& reply, oa_videos_show_batch& result);
  static void readVideosShow(const std::string& reply, oa_videos_show& result);
  static void readPlaylistsByMe(const std::string& reply, oa_playlists_by_me& result);
  static void readVideosByMe(const std::string& reply, oa_videos_by_me& result);
  static void readUploadsInfoTags(const std::string& reply, oa_uploads_info_tags& result);
  static void readIdReply(const std::string& reply, oa_header& header, std::string& id);
  static void readVideoStates(const std::string& reply, video_status_list& list);

 protected:
  // One exchange; fills the header and returns the reply.
  std::string get(const std::string& url, oa_header& header, bool use_cache);
  std::string post(const std::string& url, const std::string& body, oa_header& header);

 private:
  int m_retryCount = DEFAULT_RETRY_COUNT;
  int m_timeout = DEFAULT_TIMEOUT_S;
  const std::atomic<bool>* m_abort = nullptr;
};

}  // namespace ARO
