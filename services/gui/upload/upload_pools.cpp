/*
 * Runs open-API requests, queued command packets and thumbnail checks on worker threads. A public
 * call copies its arguments into a job, and post() passes it to postTo(), which makes the pool if
 * there is none and dispatches the job; on the worker the job runs the synchronous form of the
 * same call. The two owners keep separate pools and abort flags but share one lock for making a
 * pool and taking it away. stopPool() raises the abort flag before it joins the workers, and a
 * post after that starts a new pool.
 */
#include "services/gui/upload/upload_pools.h"

#include <filesystem>
#include <mutex>
#include <regex>
#include <system_error>

#include <QString>

#include "common/fs/data_folders.h"
#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/pump/mpm.h"
#include "common/webapi/pallo_api_caller.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/widgets/bounded_picture.h"

namespace {

// Guards the two pools' creation and shutdown (never held while a job runs).
std::mutex& poolsLock() {
  static std::mutex lock;
  return lock;
}

// Makes and starts a pool.
std::unique_ptr<bo::common::Mpm> startPool(int threads, int second, const char* name) {
  auto pool = std::make_unique<bo::common::Mpm>(1);
  pool->prepare(threads, second, 1, name);
  pool->start();
  return pool;
}

// Takes the pool from its owner, ends its transfers (abort), drops what
// waits, joins the workers and finishes it.
void stopPool(std::unique_ptr<bo::common::Mpm>& owned, std::atomic<bool>& abort) {
  // The pool is moved out under the lock and stopped outside it, so joining the workers does not
  // block the other owner's posts. The owner's pointer is null from here on, and a second shutdown
  // returns at the test below.
  std::unique_ptr<bo::common::Mpm> pool;
  {
    std::lock_guard<std::mutex> guard(poolsLock());
    pool = std::move(owned);
  }
  if (!pool) return;
  // Raised before stop(), so that a worker in the middle of a transfer gives it up instead of
  // holding the join until the transfer ends.
  abort = true;
  pool->stop(1);
  pool->fini();
  // Lowered only after the workers are finished, so that a pool made later does not begin with its
  // transfers cancelled.
  abort = false;
}

// Posts job to the pool of owner, making the pool first when it is gone.
int postTo(std::unique_ptr<bo::common::Mpm>& pool, int threads, int second, const char* name,
           std::function<void()> job) {
  bo::common::Mpm* target = nullptr;
  {
    // The test and the creation share one lock, so two first posts at the same moment cannot each
    // make a pool.
    std::lock_guard<std::mutex> guard(poolsLock());
    if (!pool) pool = startPool(threads, second, name);
    target = pool.get();
  }
  // A full queue or a stopping pool drops the job; the pump logs why.
  return target->dispatch(std::move(job));
}

// The whole string must match, so dots, slashes and the empty string fail: "ab_12" passes, "../ab"
// does not. Ids become folder and file names in thumbnailFolder() and checkInfo(), and this keeps
// them to a single path component.
bool isPlainId(const std::string& id) {
  static const std::regex plain("[A-Za-z0-9_-]{1,64}");
  return std::regex_match(id, plain);
}

bool isWebAddress(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The thumbnail caller: the plain web caller, abandoned at shutdown and
// capped in size.
class Thumbnail_Caller : public Pallo_Api_Caller {
 public:
  explicit Thumbnail_Caller(const std::atomic<bool>* abort) { set_cancel_flag(abort); }

  std::size_t body_received(const char* data, std::size_t length) override {
    // Counted before the data is passed on, so the block that crosses the limit never reaches the
    // base caller. The limit is 16 << 20 = 16777216 bytes, and a total of exactly that is still
    // accepted. The count is never reset, so each download needs its own caller, as checkInfo()
    // gives it.
    received_ += length;
    if (received_ > static_cast<std::size_t>(AsyncDownloadThumbnail::MAX_THUMBNAIL_BYTES)) return 0;
    return Pallo_Api_Caller::body_received(data, length);
  }

 private:
  std::size_t received_ = 0;
};

}  // namespace

namespace ARO {

AsyncVestoOpenApi& AsyncVestoOpenApi::instance() {
  // Made once and never destroyed: shutdownUploadPools() stops its pool in
  // the plug-in's stop, so nothing of it runs at static destruction.
  static AsyncVestoOpenApi* front = new AsyncVestoOpenApi();
  return *front;
}

// The base client gets the address of this object's flag, the same one that stopPool() raises in
// shutdown().
AsyncVestoOpenApi::AsyncVestoOpenApi() { setAbortFlag(&m_abort); }

// Jobs capture this, so the workers must be joined before the members and the base client go away.
AsyncVestoOpenApi::~AsyncVestoOpenApi() { shutdown(); }

// The request methods below ignore the returned code, so their callers are not told of a dropped
// job.
int AsyncVestoOpenApi::post(std::function<void()> job) {
  return postTo(m_pool, THREADS, THREADS, "AsyncVestoOpenApi", std::move(job));
}

void AsyncVestoOpenApi::shutdown() { stopPool(m_pool, m_abort); }

void AsyncVestoOpenApi::videosShowBatch(const std::string& ids, const Callback& callback,
                                        const std::string& ext) {
  // The strings and the callback are captured by value, because the job may run after the caller's
  // own are gone.
  post([this, ids, callback, ext] {
    oa_videos_show_batch result;
    // The qualified name is needed: the method of the same name in this class hides the base's
    // synchronous one.
    VestoOpenApi::videosShowBatch(ids, result, callback, ext);
  });
}

void AsyncVestoOpenApi::videosShow(const std::string& id, const Callback& callback,
                                   const std::string& ext, bool use_cache) {
  post([this, id, callback, ext, use_cache] {
    oa_videos_show result;
    VestoOpenApi::videosShow(id, result, callback, ext, use_cache);
  });
}

void AsyncVestoOpenApi::playlistsByMe(const std::string& token, const Callback& callback,
                                      const std::string& orderby, const std::string& page,
                                      const std::string& count) {
  post([this, token, callback, orderby, page, count] {
    oa_playlists_by_me result;
    VestoOpenApi::playlistsByMe(token, result, callback, orderby, page, count);
  });
}

void AsyncVestoOpenApi::videosByMe(const std::string& token, const Callback& callback,
                                   const std::string& orderby, const std::string& state, int page,
                                   int count, std::function<bool()> wanted) {
  post([this, token, callback, orderby, state, page, count, wanted = std::move(wanted)] {
    // Asked here and not when posting, because the answer can change while the job waits in the
    // queue.
    if (wanted && !wanted()) return;
    oa_videos_by_me result;
    VestoOpenApi::videosByMe(token, result, callback, orderby, state, page, count);
  });
}

void AsyncVestoOpenApi::videosUpdate(const oa_videos_update_request& request,
                                     const Callback& callback) {
  post([this, request, callback] {
    oa_videos_update result;
    VestoOpenApi::videosUpdate(request, result, callback);
  });
}

void AsyncVestoOpenApi::uploadsInfoTags(const std::string& token, const Callback& callback) {
  post([this, token, callback] {
    oa_uploads_info_tags result;
    VestoOpenApi::uploadsInfoTags(token, result, callback);
  });
}

void AsyncVestoOpenApi::videosDestroy(const std::string& token, const std::string& id,
                                      const Callback& callback) {
  post([this, token, id, callback] {
    oa_videos_destroy result;
    VestoOpenApi::videosDestroy(token, id, result, callback);
  });
}

void AsyncVestoOpenApi::videosStateBatch(const std::string& ids, const Callback& callback) {
  // This overload takes the same arguments as the base's, so without the qualification the job
  // would post itself again and again instead of sending the request.
  post([this, ids, callback] { VestoOpenApi::videosStateBatch(ids, callback); });
}

}  // namespace ARO

// --- the command pool ---

AsyncDownloadThumbnail& asyncDownloadThumbnailPool() {
  // Left undestroyed like the open-API front; shutdownUploadPools() ends its pool.
  static AsyncDownloadThumbnail* pool = new AsyncDownloadThumbnail();
  return *pool;
}

AsyncDownloadThumbnail::AsyncDownloadThumbnail() = default;

AsyncDownloadThumbnail::~AsyncDownloadThumbnail() { shutdown(); }

int AsyncDownloadThumbnail::post(std::function<void()> job) {
  return postTo(m_pool, 1, 2, "AsyncDownloadThumbnail", std::move(job));
}

void AsyncDownloadThumbnail::shutdown() { stopPool(m_pool, m_abort); }

void AsyncDownloadThumbnail::sendUploadVsCmd(const std::string& packet, bool async) {
  if (async) {
    // The job calls the same method with async false, so both ways of sending share the code
    // below.
    post([this, packet] { sendUploadVsCmd(packet, false); });
    return;
  }
  // The host gets plain addresses of this local buffer and of the packet's text, which are valid
  // only until this method returns.
  Memory_Buffer reply(nullptr, 1024, 1);
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>("upload_vs.cmd"),
                         reinterpret_cast<std::intptr_t>(packet.c_str()));
}

void AsyncDownloadThumbnail::sendVesToSave(bool async) {
  if (async) {
    post([this] { sendVesToSave(false); });
    return;
  }
  sendUploadVsCmd(buildUploadXmlPacket("upload.save", nullptr), false);
}

void AsyncDownloadThumbnail::setUserFolder(const std::string& user) {
  // checkInfo() reads the user on the worker while the UI thread may set it, so both sides lock,
  // and userFolder() returns a copy.
  std::lock_guard<std::mutex> guard(m_userLock);
  m_userFolder = user;
}

std::string AsyncDownloadThumbnail::userFolder() const {
  std::lock_guard<std::mutex> guard(m_userLock);
  return m_userFolder;
}

std::string AsyncDownloadThumbnail::thumbnailFolder() const {
  const std::string user = userFolder();
  // An empty user is allowed and is tested first, since isPlainId() refuses it. The empty result
  // for a refused id makes checkInfo() stop before it touches the disk.
  if (!user.empty() && !isPlainId(user)) return std::string();
  std::filesystem::path folder(bo::utils::upload_folder_utf8());
  if (!user.empty()) folder /= user;
  folder /= "uploaded-image";
  return folder.string();
}

void AsyncDownloadThumbnail::postUploadCheckInfo(const ARO::video_status_list& list,
                                                 const ARO::Callback& callback) {
  post([this, list, callback] {
    // The captured list is const inside the job, so a copy is made for checkInfo() to change. The
    // callback runs even when the check ended early, and then gets the entries as far as they were
    // updated.
    ARO::video_status_list checked = list;
    checkInfo(checked);
    if (!callback) return;
    std::any value = checked;
    callback(value);
  });
}

void AsyncDownloadThumbnail::checkInfo(ARO::video_status_list& list) {
  const std::string folder = thumbnailFolder();
  if (folder.empty()) {
    bo_log(bo::common::LM_WARNING, "upload-checkinfo: user folder refused\n");
    return;
  }
  std::error_code ec;
  // The error_code form reports a failure without throwing; the code is not examined here.
  std::filesystem::create_directories(folder, ec);
  for (ARO::video_status& video : list) {
    bo_log(bo::common::LM_INFO, "upload-checkinfo: video state %s\n", video.state.c_str());
    if (video.state != "normal" && video.state != "in_review") continue;
    // The id comes from the site: only a plain id may name a file here.
    if (!isPlainId(video.id)) {
      bo_log(bo::common::LM_WARNING, "upload-checkinfo: video id refused\n");
      continue;
    }
    const std::string path = (std::filesystem::path(folder) / (video.id + ".jpg")).string();
    const bool exists = std::filesystem::is_regular_file(path, ec);
    // An existing file counts only if it decodes to a picture. A damaged or partial one falls
    // through to the download, which is given the same path.
    if (exists && !readBoundedPicture(QString::fromStdString(path), QSize(), [this] {
                     return m_abort.load();
                   }).image.isNull()) {
      video.thumbnail_path = path;
      bo_log(bo::common::LM_INFO, "upload-checkinfo: thumbnail exist\n");
      continue;
    }
    // On shutdown no new transfer is started; the videos not reached keep the thumbnail_path they
    // came with.
    if (m_abort.load()) return;
    // Starts as a failure, so an address that is not http or https ends in the failed branch
    // without a request.
    int rc = -1;
    if (isWebAddress(video.bigThumbnail)) {
      try {
        Thumbnail_Caller caller(&m_abort);
        // The caller is made inside the try block, so an exception from its construction or its
        // transfer fails this video alone and the loop goes on to the next.
        rc = caller.get_to_file(video.bigThumbnail, path);
      } catch (const std::exception&) {
        rc = -1;
      }
    }
    if (rc == 0) {
      video.thumbnail_path = path;
      bo_log(bo::common::LM_INFO, "upload-checkinfo: download thumbnail success\n");
    } else {
      bo_log(bo::common::LM_INFO, "upload-checkinfo: download thumbnail failed\n");
    }
  }
}

void shutdownUploadPools() {
  // If an owner was never used, instance() or the accessor makes it here, but it has no pool, so
  // its shutdown returns at once.
  ARO::AsyncVestoOpenApi::instance().shutdown();
  asyncDownloadThumbnailPool().shutdown();
}
