#pragma once
// The window plug-in's two worker pools, so that no upload screen waits on
// the UI thread for the first site's open API or for queued commands to the
// first-site upload service:
// - ARO::AsyncVestoOpenApi: the open-API client's requests on five worker
//   threads ("AsyncVestoOpenApi");
// - AsyncDownloadThumbnail: one worker thread ("AsyncDownloadThumbnail")
//   that sends queued command packets in posting order and runs the
//   thumbnail check of published videos.
// Each pool is made on first use of its accessor and lives until
// shutdownUploadPools() (the plug-in's stop and fini), which abandons the
// transfers in flight and joins the workers; never at static destruction.
// Callbacks run on the worker thread: a receiver copies its record and
// posts it to the UI thread (KGloble::ui_to_do_post) before touching a
// widget.
//
//   ARO::AsyncVestoOpenApi::instance().videosUpdate(request, [=](std::any& r) {
//     const int code = std::any_cast<ARO::oa_videos_update&>(r).code;
//     KGloble::ui_to_do_post(KGloble::ui_to_do_param([=] { dialog->updated(code); }));
//   });

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/gui/upload/vesto_open_api.h"

namespace bo::common {
class Mpm;
}

namespace ARO {

class AsyncVestoOpenApi : public VestoOpenApi {
 public:
  static constexpr int THREADS = 5;

  // The process-wide front, made and started on first use.
  static AsyncVestoOpenApi& instance();

  AsyncVestoOpenApi();
  ~AsyncVestoOpenApi() override;

  // Each runs the synchronous request of the same name on a worker thread
  // with a fresh result record; the callback gets a copy of it there. A job
  // that cannot be queued (pool stopping) is dropped with a log line and
  // its callback never runs.
  void videosShowBatch(const std::string& ids, const Callback& callback, const std::string& ext);
  void videosShow(const std::string& id, const Callback& callback, const std::string& ext,
                  bool use_cache);
  void playlistsByMe(const std::string& token, const Callback& callback, const std::string& orderby,
                     const std::string& page, const std::string& count);
  // wanted (may be empty) is asked on the worker just before the request:
  // false skips the request and its callback, so that a listing superseded
  // while it waited in the queue costs nothing.
  void videosByMe(const std::string& token, const Callback& callback, const std::string& orderby,
                  const std::string& state, int page, int count, std::function<bool()> wanted = {});
  void videosUpdate(const oa_videos_update_request& request, const Callback& callback);
  void uploadsInfoTags(const std::string& token, const Callback& callback);
  void videosDestroy(const std::string& token, const std::string& id, const Callback& callback);
  void videosStateBatch(const std::string& ids, const Callback& callback);

  // Ends the transfers in flight, drops the queued jobs and joins the workers.
  void shutdown();

 private:
  int post(std::function<void()> job);

  std::atomic<bool> m_abort{false};
  std::unique_ptr<bo::common::Mpm> m_pool;
};

}  // namespace ARO

// The command pool: one worker, jobs strictly in posting order.
class AsyncDownloadThumbnail {
 public:
  AsyncDownloadThumbnail();
  ~AsyncDownloadThumbnail();

  // Sends the packet to "upload_vs.cmd" (reply discarded): now, or, with
  // async, from the pool's worker.
  void sendUploadVsCmd(const std::string& packet, bool async);
  // "upload.save" without parameters, the same way.
  void sendVesToSave(bool async);

  // Checks the local thumbnails of the videos (see thumbnailFolder) on the
  // worker: a video in state "normal" or "in_review" gets its local path,
  // its "bigThumbnail" downloaded first when there is no readable picture
  // yet. The callback gets the updated list (a video_status_list in the any).
  void postUploadCheckInfo(const ARO::video_status_list& list, const ARO::Callback& callback);
  // The same job on the calling thread.
  void checkInfo(ARO::video_status_list& list);

  // The user whose thumbnails are kept (the first-site user id); UI thread.
  void setUserFolder(const std::string& user);
  std::string userFolder() const;
  // upload/<user>/uploaded-image in the data folder (upload/uploaded-image
  // with no user); empty for a user id that is not a plain id.
  std::string thumbnailFolder() const;

  // Largest thumbnail accepted.
  static constexpr long long MAX_THUMBNAIL_BYTES = 16LL << 20;

  void shutdown();

 private:
  int post(std::function<void()> job);

  mutable std::mutex m_userLock;
  std::string m_userFolder;
  std::atomic<bool> m_abort{false};
  std::unique_ptr<bo::common::Mpm> m_pool;
};

// The process-wide command pool, made and started on first use.
AsyncDownloadThumbnail& asyncDownloadThumbnailPool();

// Stops and joins both pools (the plug-in's stop and fini); a later use
// makes fresh ones.
void shutdownUploadPools();
