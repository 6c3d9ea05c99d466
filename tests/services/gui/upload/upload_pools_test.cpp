/*
 * Runs the upload worker pools against a simulated site and a fake upload host, to pin how many
 * calls run at once, what a shutdown does to running calls, the order of packets and the handling
 * of thumbnails. Callbacks come on worker threads, so results travel through atomics or a mutex
 * while the test thread polls with wait_for. A Gate inside a route handler holds requests at the
 * server, which lets a test count them in flight. The pools outlive a single test, so the fixture
 * stops them and resets their user folder each time.
 */
#include "services/gui/upload/upload_pools.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/fs/data_folders.h"
#include "common/webapi/vesto_api_caller.h"
#include "common/xml/command_packet.h"
#include "services/gui/upload/upload_commands.h"
#include "tests/services/gui/upload/fake_upload_host.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/video_store.h"

namespace {

using aro::test::wait_for;
using sitesim::Peer;

// Holds the requests of a route until it is opened (each wait bounded).
class Gate {
 public:
  // Counts the request before it waits, so arrived() includes the held ones. Each request that is
  // let through uses up one permit. After ten seconds without a permit it goes on and takes none,
  // so open_ never drops below zero and a failed test cannot hold a server thread for ever.
  void enter() {
    std::unique_lock<std::mutex> guard(lock_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(guard, std::chrono::seconds(10), [this] { return open_ > 0; });
    if (open_ > 0) --open_;
  }
  // Permits add up and stay until used, so they may be given before the requests arrive. All
  // waiters are woken, and those that find no permit left go back to waiting.
  void let_through(int n) {
    std::lock_guard<std::mutex> guard(lock_);
    open_ += n;
    changed_.notify_all();
  }
  int arrived() const {
    std::lock_guard<std::mutex> guard(lock_);
    return arrived_;
  }

 private:
  // Mutable so that the const arrived() can lock it.
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;
  // Permits given but not yet used.
  int open_ = 0;
};

class UploadPoolsTest : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    // A short pause keeps calls that get retried from slowing the tests down; TearDown puts the
    // default back because the setting is static.
    VesTo_Api_Caller::set_default_retry_pause_ms(5);
  }
  void TearDown() override {
    // The workers are stopped before the base fixture is torn down, since they may still be
    // talking to its site.
    shutdownUploadPools();
    // The pool object is shared, so a folder set by one test would otherwise carry over into the
    // next.
    asyncDownloadThumbnailPool().setUserFolder("");
    VesTo_Api_Caller::set_default_retry_pause_ms(VesTo_Api_Caller::DEFAULT_RETRY_PAUSE_MS);
    Sitesim_Fixture::TearDown();
  }
};

TEST_F(UploadPoolsTest, FiveCallsRunTogetherAndTheSixthWaitsForAFreeWorker) {
  // Plain http: the held calls must stay well inside the client's 5 s
  // time-out also where handshakes are slow (sanitizer builds).
  write_settings({{"site1_api_base", base(Peer::site1)}});
  // Shared with the route handler, which may still hold the gate after the test body has ended.
  auto gate = std::make_shared<Gate>();
  sim().add_route(Peer::site1, "POST", "/v2/uploads/info/tags.json",
                  [gate](const httplib::Request&, httplib::Response& res) {
                    gate->enter();
                    res.set_content("{\"total\":1,\"tags\":[{\"name\":\"t\"}]}",
                                    "application/json");
                  });
  std::atomic<int> done{0};
  std::atomic<bool> on_caller_thread{false};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 6; ++i) {
    ARO::AsyncVestoOpenApi::instance().uploadsInfoTags("tok", [&](std::any& r) {
      // The flag is set before done is raised, so once done reaches 6 all callbacks have had their
      // say about the thread.
      if (std::this_thread::get_id() == caller) on_caller_thread = true;
      if (std::any_cast<ARO::oa_uploads_info_tags&>(r).code == 0) ++done;
    });
  }
  ASSERT_TRUE(wait_for([&] { return gate->arrived() == 5; }));
  // Every worker is held at the site: the sixth call cannot have started.
  EXPECT_FALSE(wait_for([&] { return gate->arrived() > 5; }, std::chrono::milliseconds(200)));
  EXPECT_EQ(done.load(), 0);
  // One permit frees one worker, which then takes the waiting sixth call: arrivals go from 5 to 6
  // while five requests are held again. The next five permits release those.
  gate->let_through(1);
  ASSERT_TRUE(wait_for([&] { return gate->arrived() == 6; }));
  gate->let_through(5);
  ASSERT_TRUE(wait_for([&] { return done.load() == 6; }));
  EXPECT_FALSE(on_caller_thread.load());
}

TEST_F(UploadPoolsTest, ShutdownAbandonsTransfersInFlightAndALaterUseStartsAfresh) {
  auto gate = std::make_shared<Gate>();
  sim().add_route(Peer::site1, "GET", "/v2/videos/show.json",
                  [gate](const httplib::Request&, httplib::Response& res) {
                    gate->enter();
                    res.set_content("{\"id\":\"X\"}", "application/json");
                  });
  std::atomic<int> answered{0};
  for (int i = 0; i < 3; ++i) {
    ARO::AsyncVestoOpenApi::instance().videosShow(
        "X", [&](std::any&) { ++answered; }, "", false);
  }
  ASSERT_TRUE(wait_for([&] { return gate->arrived() == 3; }));
  // The gate is still closed here, so the three calls have no answer yet when the workers are told
  // to stop.
  shutdownUploadPools();  // returns once the workers are joined
  // Enough permits for the three held handlers and for the later request, which passes the same
  // gate.
  gate->let_through(100);
  // Whether an abandoned call still runs its callback is left open; the check only says that none
  // runs it twice.
  const int after_stop = answered.load();
  EXPECT_LE(after_stop, 3);

  // No start call is made after the shutdown: using the pool again has to be enough to get a
  // working thread.
  std::atomic<bool> fresh{false};
  ARO::AsyncVestoOpenApi::instance().videosShow(
      "X", [&](std::any& r) { fresh = std::any_cast<ARO::oa_videos_show&>(r).id == "X"; }, "",
      false);
  EXPECT_TRUE(wait_for([&] { return fresh.load(); }));
}

TEST_F(UploadPoolsTest, CommandPoolSendsPacketsInPostingOrder) {
  Fake_Upload_Host host;
  std::atomic<bool> first_held{false};
  auto gate = std::make_shared<Gate>();
  host.on_call([&](const Upload_Call&) {
    // Hold the first packet a while, so a second worker (if any) would overtake it.
    if (!first_held.exchange(true)) gate->enter();
  });
  sendVesToGetUploadList();
  // This packet is posted through the thumbnail pool, the other two through free functions, yet
  // all three must keep one common order.
  asyncDownloadThumbnailPool().sendVesToSave(true);
  sendVesToGetFinishedList();
  ASSERT_TRUE(wait_for([&] { return gate->arrived() == 1; }));
  // With the first packet held, a count of one shows that nothing was sent beside it.
  EXPECT_EQ(host.calls().size(), 1u);
  gate->let_through(1);
  ASSERT_TRUE(wait_for([&] { return host.calls().size() == 3; }));
  std::vector<std::string> methods;
  for (const Upload_Call& c : host.calls()) {
    EXPECT_EQ(c.target, "upload_vs.cmd");
    Command_Packet p;
    ASSERT_TRUE(Command_Packet::parse_text(c.packet, p));
    methods.push_back(p.s);
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"upload.getuploadlist", "upload.save",
                                               "upload.finisheduploadlist"}));
}

// Encodes a real 8 by 8 picture in memory, so that the downloaded file can be loaded again as an
// image. The buffer writes straight into bytes.
QByteArray tinyJpeg() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

TEST_F(UploadPoolsTest, CheckInfoDownloadsReusesSkipsAndRefuses) {
  const QByteArray jpeg = tinyJpeg();
  sim().add_route(Peer::site1, "GET", "/thumb/ok.jpg",
                  [jpeg](const httplib::Request&, httplib::Response& res) {
                    res.set_content(std::string(jpeg.constData(), jpeg.size()), "image/jpeg");
                  });
  sim().add_route(Peer::site1, "GET", "/thumb/huge.jpg",
                  [](const httplib::Request&, httplib::Response& res) {
                    // One byte more than 16 MiB, that is 16777217 bytes; the download must leave
                    // neither a path nor a file.
                    res.set_content(std::string((16u << 20) + 1, 'x'), "image/jpeg");
                  });
  const std::string web = base(Peer::site1);
  AsyncDownloadThumbnail& pool = asyncDownloadThumbnailPool();
  // The user comes first, because the folder path contains it.
  pool.setUserFolder("1001");
  const std::filesystem::path folder = pool.thumbnailFolder();
  EXPECT_EQ(folder,
            std::filesystem::path(bo::utils::upload_folder_utf8()) / "1001" / "uploaded-image");
  // The folder has to exist before kept.jpg can be saved as an already downloaded thumbnail.
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32)
                  .save(QString::fromStdString((folder / "kept.jpg").string()), "JPG"));

  auto video = [](std::string id, std::string state, std::string url) {
    ARO::video_status v;
    v.id = std::move(id);
    v.state = std::move(state);
    v.bigThumbnail = std::move(url);
    return v;
  };
  // Each entry takes its own way through the check. The first four share one address, so a single
  // request for ok.jpg in the journal proves that only "ok" was fetched. The last two fail by size
  // and by an address that is not http.
  const ARO::video_status_list list = {
      video("blk", "blocked", web + "/thumb/ok.jpg"),
      video("ok", "normal", web + "/thumb/ok.jpg"),
      video("kept", "in_review", web + "/thumb/ok.jpg"),
      video("../../escape", "normal", web + "/thumb/ok.jpg"),
      video("huge", "normal", web + "/thumb/huge.jpg"),
      video("local", "normal", "file:///etc/hostname"),
  };
  std::mutex lock;
  std::optional<ARO::video_status_list> checked;
  pool.postUploadCheckInfo(list, [&](std::any& r) {
    std::lock_guard<std::mutex> guard(lock);
    checked = std::any_cast<ARO::video_status_list&>(r);
  });
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard<std::mutex> guard(lock);
    return checked.has_value();
  }));
  const ARO::video_status_list& out = *checked;
  // Skipped and refused videos stay in the list with an empty path, so positions match the input.
  ASSERT_EQ(out.size(), list.size());
  EXPECT_EQ(out[0].thumbnail_path, "");
  EXPECT_EQ(out[1].thumbnail_path, (folder / "ok.jpg").string());
  EXPECT_FALSE(QImage(QString::fromStdString(out[1].thumbnail_path)).isNull());
  EXPECT_EQ(out[2].thumbnail_path, (folder / "kept.jpg").string());
  EXPECT_EQ(out[3].thumbnail_path, "");
  EXPECT_EQ(out[4].thumbnail_path, "");
  EXPECT_FALSE(std::filesystem::exists(folder / "huge.jpg"));
  EXPECT_EQ(out[5].thumbnail_path, "");
  // Only "ok" and "huge" were fetched: nothing for the blocked, the kept or the refused ones.
  EXPECT_EQ(journal().count(Peer::site1, "/thumb/ok.jpg"), 1u);
  EXPECT_EQ(journal().count(Peer::site1, "/thumb/huge.jpg"), 1u);
  EXPECT_FALSE(
      std::filesystem::exists(folder.parent_path().parent_path().parent_path() / "escape.jpg"));
}

TEST_F(UploadPoolsTest, ThumbnailFolderRefusesAUserThatIsNoPlainId) {
  AsyncDownloadThumbnail& pool = asyncDownloadThumbnailPool();
  // Without a user the folder simply lacks the user level; that is valid, unlike the names below,
  // which give an empty path.
  pool.setUserFolder("");
  EXPECT_EQ(std::filesystem::path(pool.thumbnailFolder()),
            std::filesystem::path(bo::utils::upload_folder_utf8()) / "uploaded-image");
  for (const char* bad : {"..", "a/b", "../x", "a b", "x\n"}) {
    pool.setUserFolder(bad);
    EXPECT_EQ(pool.thumbnailFolder(), "") << bad;
  }
  // Length counts too: 65 plain letters are refused.
  pool.setUserFolder(std::string(65, 'a'));
  EXPECT_EQ(pool.thumbnailFolder(), "");
}

}  // namespace
