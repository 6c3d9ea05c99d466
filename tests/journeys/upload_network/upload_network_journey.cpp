// Uploads through a real network, to both sites, as a person meets it: the
// site goes away mid-upload and comes back, the program is stopped and
// started again, another account logs in meanwhile, the site refuses the
// upload, a slow line. What the person sees (the rows of 上传中 and
// 上传失败, the speed, the floating window) and what is kept (the site's
// copy byte for byte, the task files) are checked alike.
//
// The site is slowed to a known pace (Site_Sim::set_read_rate) with small
// slices and pieces, so that an upload lasts long enough to be cut.

#include <signal.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/journeys/driver/journey.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/upload_store.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;
using sitesim::Peer;

const char kVsTable[] = "class=QUploadVesToPanel/new_upload_table_view";
const char kPlTable[] = "class=QUploadPaLloPanel/new_upload_table_view";
// The first row's middle of a table: its header is 40 pixels high, a row 62.
constexpr int kFirstRowY = 71;
constexpr int kRowHeight = 62;

enum class Site { first, second };

const char* table_of(Site site) { return site == Site::first ? kVsTable : kPlTable; }
Peer peer_of(Site site) { return site == Site::first ? Peer::site1 : Peer::site2; }

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "97KB/S" as bytes per second; -1 for a text that is no speed.
double speed_of(const std::string& text) {
  const struct {
    const char* unit;
    double factor;
  } units[] = {{"MB/S", 1048576.0}, {"KB/S", 1024.0}, {"B/S", 1.0}};
  for (const auto& u : units) {
    const std::size_t at = text.find(u.unit);
    if (at == std::string::npos || at == 0) continue;
    char* end = nullptr;
    const std::string number = text.substr(0, at);
    const double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) return -1;
    return value * u.factor;
  }
  return -1;
}

class UploadNetworkJourney : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    // Small slices and pieces: a slowed upload moves in many steps.
    sim().set_value("site1_slice_bytes", "16384");
    sim().set_value("site2.piece_size", "16384");
  }

  // A video of about a megabyte (a second's worth for each 250 kB)
  // made for the journey.
  fs::path make_video(const std::string& name, double seconds = 4.0) {
    aro::test::Clip_Spec spec;
    spec.duration_s = seconds;
    spec.extra_args = {"-b:v", "2M", "-maxrate", "2M", "-bufsize", "1M"};
    return media().clip(name, spec);
  }

  // The account of both sites, or another second-site one.
  void log_in(const std::string& name = "carol") {
    app().click("btnLogin_QNavigationWnd");
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=0", name);
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=1", name + "-pw");
    app().key("Return", "class=loginWnd");
    app().wait_gone("class=loginWnd");
    app().wait_until("the navigation bar names " + name, [&] {
      const std::string shown = app().text("btnLogin_QNavigationWnd");
      return !shown.empty() && shown != "登录";
    });
  }

  // The head button's menu, 退出.
  void log_out() {
    app().click("btnLogin_QNavigationWnd");
    app().wait_shown("class=CustomizeMenu");
    app().key("Down", "class=CustomizeMenu");
    app().key("Return", "class=CustomizeMenu");
    app().wait_text("btnLogin_QNavigationWnd", "登录");
  }

  // 作品 → the site's 上传中.
  void open_uploading(Site site) {
    app().click("QNavigationWnd_labelMyWorks");
    app().click(site == Site::first ? "QWorksManager/btnUploadingVesTo"
                                    : "QWorksManager/btnUploadingPaLlo");
    app().wait_shown(table_of(site));
  }

  // 作品 → the site's 上传中 → 新建上传 → the video → 一键上传 (first site) or
  // 开始上传 (second site). Returns the title the upload goes under.
  std::string upload(Site site, const fs::path& video) {
    open_uploading(site);
    app().click("class=QVideoOperationPanel/btnNew");
    if (site == Site::first) {
      app().choose_files({video});
      app().click("btnUploadDirect");
      app().wait_gone("btnUploadDirect");
    } else {
      app().wait_shown("class=SelectVideoDialog");
      app().click("btn_select_video_SelectVideoDialog");
      app().choose_files({video});
      app().wait_text("class=SelectVideoDialog/edit_title_SelectVideoDialog",
                      video.stem().string());
      app().click("btn_upload_SelectVideoDialog");
      app().wait_gone("class=SelectVideoDialog");
    }
    return video.stem().string();
  }

  // The shown cells of the table's row that holds text in one of them
  // (blanks around a cell's text dropped); empty when no row does. Its
  // tips in tips, when given.
  std::vector<std::string> row_with(const std::string& table, const std::string& text,
                                    std::vector<std::string>* tips = nullptr) {
    const Widget w = app().widget(table);
    for (std::size_t r = 0; r < w.rows.size(); ++r) {
      std::vector<std::string> row = w.rows[r];
      for (std::string& cell : row) {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
      }
      if (std::find(row.begin(), row.end(), text) == row.end()) continue;
      if (tips && r < w.row_tips.size()) *tips = w.row_tips[r];
      return row;
    }
    return {};
  }
  static bool holds(const std::vector<std::string>& cells, const std::string& text) {
    return std::any_of(cells.begin(), cells.end(),
                       [&](const std::string& c) { return c.find(text) != std::string::npos; });
  }
  // Checks the table's first row, as a click on it does.
  void click_first_row(Site site) {
    Click row;
    row.x = 150;
    row.y = kFirstRowY;
    app().click(table_of(site), row);
  }

  // The reason a failed row gives in a cell of its own ("失败：连接服务器
  // 失败"); empty when no cell says it failed.
  static std::string failure_reason(const std::vector<std::string>& cells) {
    const std::string failed = "失败：";
    for (const std::string& c : cells)
      if (c.rfind(failed, 0) == 0 && c.size() > failed.size()) return c.substr(failed.size());
    return {};
  }
  // The seconds a waiting row says are left before the next try ("等待重连，
  // 12秒后重试"; 0 while it tries); -1 when no cell says so.
  static int retry_seconds(const std::vector<std::string>& cells) {
    static const std::regex told("^等待重连，(?:(\\d+)秒后重试|正在重试)$");
    for (const std::string& c : cells) {
      std::smatch m;
      if (std::regex_match(c, m, told)) return m[1].matched ? std::stoi(m[1].str()) : 0;
    }
    return -1;
  }

  // The bytes of the upload the site holds so far (the slices or pieces
  // it took).
  uint64_t site_bytes(Site site) {
    if (site == Site::first) {
      uint64_t most = 0;
      for (const auto& r : sitesim::site1::upload_store().all())
        most = std::max(most, r.received_bytes);
      return most;
    }
    uint64_t pieces = 0;
    for (const auto& e : sim().journal().find(Peer::site2, "/upload", "POST"))
      if (e.status == 200) ++pieces;
    return pieces * std::stoull(sim().value("site2.piece_size", "262144"));
  }

  // The uploads the site registered, and how many slices or pieces it was
  // sent while it held them already: an upload that goes on where it
  // stopped is one upload, nothing of it sent twice.
  std::pair<std::size_t, int> uploads_and_sent_again(Site site) {
    if (site == Site::first) {
      const auto uploads = sitesim::site1::upload_store().all();
      int again = 0;
      for (const auto& r : uploads) again += r.duplicates;
      return {uploads.size(), again};
    }
    std::set<std::string> items;
    for (const auto& e : sim().journal().find(Peer::site2, "/upload", "POST"))
      items.insert(e.query_param("iid"));
    int again = 0;
    for (const std::string& item : items)
      again += std::stoi(sim().value("site2.stored_again." + item, "0"));
    return {items.size(), again};
  }

  // The speed the row shows; -1 when it shows none.
  double speed_shown(Site site, const std::string& title) {
    for (const std::string& cell : row_with(table_of(site), title)) {
      const double speed = speed_of(cell);
      if (speed >= 0) return speed;
    }
    return -1;
  }

  // Logged in, the video uploaded over a line slowed to rate, until the
  // site holds part of it; the title it goes under.
  std::string upload_part_way(Site site, const fs::path& video, uint64_t rate = 60000) {
    log_in();
    sim().set_read_rate(peer_of(site), rate);
    const std::string title = upload(site, video);
    wait_until_part_is_there(site);
    return title;
  }

  // Over a stretch of the upload, the figures the row shows stay within a
  // fifth of the bytes the site received per second meanwhile: most of
  // what is read, as a figure is right at any moment, not on average.
  void expect_speed_of_the_line(Site site, const std::string& title, std::chrono::seconds stretch) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t received_at_start = sim().raw_bytes_received(peer_of(site));
    std::vector<double> shown;
    while (std::chrono::steady_clock::now() - start < stretch) {
      const double speed = speed_shown(site, title);
      if (speed >= 0) shown.push_back(speed);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double received = (sim().raw_bytes_received(peer_of(site)) - received_at_start) / seconds;
    ASSERT_GE(shown.size(), 5u) << "the speed column showed no figure";
    std::sort(shown.begin(), shown.end());
    std::ostringstream figures;
    figures << "the site received " << received << " B/s; the column showed " << shown.front()
            << " to " << shown.back() << ", half of the time below " << shown[shown.size() / 2];
    EXPECT_NEAR(shown[shown.size() / 10], received, received * 0.2) << figures.str();
    EXPECT_NEAR(shown[shown.size() * 9 / 10], received, received * 0.2) << figures.str();
  }

  // Waits until the site holds part of the upload (not all of it).
  void wait_until_part_is_there(Site site) {
    app().wait_until(
        "the site holds part of the upload", [&] { return site_bytes(site) >= 3 * 16384; }, 60s);
  }

  // The site's finished copy of the upload, once it has one.
  fs::path site_copy(Site site) {
    if (site == Site::first) {
      for (const auto& r : sitesim::site1::upload_store().all())
        if (r.committed) return r.assembled_path;
      return {};
    }
    for (const auto& e : sim().journal().find(Peer::site2, "/finish")) {
      const std::string item = e.query_param("iid");
      if (sim().value("site2.finished." + item) == "1") return sim().value("site2.file." + item);
    }
    return {};
  }

  // The upload leaves 上传中 by itself and the site's copy is the video.
  void expect_finished_whole(Site site, const std::string& title, const fs::path& video,
                             std::chrono::seconds bound = 180s) {
    fs::path copy;
    app().wait_until(
        "the site has the whole upload", [&] { return !(copy = site_copy(site)).empty(); }, bound);
    EXPECT_EQ(aro::test::read_file(copy), aro::test::read_file(video));
    open_uploading(site);
    app().wait_until("上传中 no longer lists " + title,
                     [&] { return row_with(table_of(site), title).empty(); });
  }

  // The task files of the data folder that mention text.
  std::vector<fs::path> task_files_with(const std::string& text) {
    std::vector<fs::path> found;
    const fs::path root = app().data_folder() / "Aro" / "upload";
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
      const std::string name = e.path().filename().string();
      if (name != "uploading" && name != "uploading.xml") continue;
      if (read_text(e.path()).find(text) != std::string::npos) found.push_back(e.path());
    }
    return found;
  }
};

// A journey run for each site, named after it.
class BothSitesJourney : public UploadNetworkJourney, public ::testing::WithParamInterface<Site> {};

std::string site_name(const ::testing::TestParamInfo<Site>& info) {
  return info.param == Site::first ? "FirstSite" : "SecondSite";
}

// ---------------------------------------------------------------- the site goes away

using SiteGoesAway = BothSitesJourney;

TEST_P(SiteGoesAway, TheUploadWaitsAndGoesOnByItselfWhenTheSiteIsBack) {
  const Site site = GetParam();
  const fs::path video = make_video("away.mp4");
  const std::string title = upload_part_way(site, video);

  const uint64_t dropped_before = sim().dropped(peer_of(site));
  sim().set_down(peer_of(site), true);
  // While the site cannot be reached the row says the task waits, and in
  // how many seconds it tries again; it has not given up.
  app().wait_until(
      "the row says it waits for the site, and in how many seconds it tries again",
      [&] { return retry_seconds(row_with(table_of(site), title)) > 0; }, 90s);
  // It tries again (more than once) before the site comes back.
  app().wait_until(
      "the program tries the site again",
      [&] { return sim().dropped(peer_of(site)) >= dropped_before + 3; }, 90s);
  EXPECT_FALSE(holds(row_with(table_of(site), title), "失败"));

  sim().set_down(peer_of(site), false);
  sim().set_read_rate(peer_of(site), 0);
  // Nobody touches anything: it goes on to its end.
  expect_finished_whole(site, title, video);
}

INSTANTIATE_TEST_SUITE_P(BothSites, SiteGoesAway, ::testing::Values(Site::first, Site::second),
                         site_name);

// ---------------------------------------------------------------- a stop and a start

using StoppedMidUpload = BothSitesJourney;

TEST_P(StoppedMidUpload, TheUploadResumesAfterTheStartAndTheLoginAndFinishes) {
  const Site site = GetParam();
  const fs::path video = make_video("stopped.mp4");
  const std::string title = upload_part_way(site, video);

  app().stop();  // SIGTERM, as a desktop's log-out does
  // The task is kept.
  EXPECT_FALSE(task_files_with(video.filename().string()).empty());

  sim().set_read_rate(peer_of(site), 0);
  app().start(options());
  log_in();
  open_uploading(site);
  app().wait_until("上传中 lists the task again", [&] {
    return !row_with(table_of(site), title).empty() || !site_copy(site).empty();
  });
  expect_finished_whole(site, title, video);
  // It went on where it stopped: the bytes the site held were not sent
  // again, under that upload or a new one.
  const auto [uploads, sent_again] = uploads_and_sent_again(site);
  EXPECT_EQ(uploads, 1u);
  EXPECT_EQ(sent_again, 0);
}

INSTANTIATE_TEST_SUITE_P(BothSites, StoppedMidUpload, ::testing::Values(Site::first, Site::second),
                         site_name);

// The titles of the table's rows, from the top, among titles.
std::vector<std::string> order_of(const Widget& table, const std::vector<std::string>& titles) {
  std::vector<std::string> order;
  for (const std::vector<std::string>& row : table.rows) {
    for (std::string cell : row) {
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      if (std::find(titles.begin(), titles.end(), cell) != titles.end()) order.push_back(cell);
    }
  }
  return order;
}

using RestartedWithTasks = BothSitesJourney;

// Three uploads, the first of which lost its file part-way, outlast a stop
// and a start as they were: the row still says the file was deleted, with
// the progress it had, the rows keep their order, and the 上传 count on the
// navigation bar holds the two that run or wait, not the failed one.
TEST_P(RestartedWithTasks, KeepTheirReasonProgressOrderAndCount) {
  const Site site = GetParam();
  std::vector<fs::path> videos;
  std::vector<std::string> titles;
  for (const char* name : {"gone.mp4", "second.mp4", "third.mp4"})
    videos.push_back(make_video(name));
  // The progress bar in the row of title, as the pixels of its filled
  // part's colour and those of the rest (its words, "6.0%", are drawn over
  // both): alike for a like value.
  int grabs = 0;
  const auto filled = [&](const std::string& title) {
    const std::vector<std::string> order = order_of(app().widget(table_of(site)), titles);
    const auto row = std::find(order.begin(), order.end(), title) - order.begin();
    const QImage picture(QString::fromStdString(
        app().grab(table_of(site), "table-" + std::to_string(++grabs)).string()));
    std::pair<int, int> pixels{0, 0};
    const int top = kFirstRowY - kRowHeight / 2 + static_cast<int>(row) * kRowHeight;
    for (int y = top; y < top + kRowHeight && y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb colour = picture.pixel(x, y) & 0xffffff;
        pixels.first += colour == 0x87a9cb;
        pixels.second += colour == 0xc4d7e9;
      }
    }
    return pixels;
  };
  log_in();
  // Slow enough that none ends while the journey looks.
  sim().set_read_rate(peer_of(site), 20000);
  for (const fs::path& video : videos) titles.push_back(upload(site, video));
  open_uploading(site);
  app().wait_until(
      "the first upload's bar shows progress", [&] { return filled(titles[0]).first > 0; }, 60s);
  fs::remove(videos[0]);
  const std::string deleted = "文件已被删除";
  app().wait_until(
      "上传中 says the file was deleted",
      [&] { return holds(row_with(table_of(site), titles[0]), deleted); }, 60s);
  // The count of the navigation bar: the small button that shows a number.
  const auto count_shown = [&] {
    for (const Widget& w : app().find_all("class=QNavigationWnd/class=QCustomizePushButton"))
      if (w.visible && w.width == 16 && w.height == 16) return w.text;
    return std::string();
  };
  const std::pair<int, int> progress = filled(titles[0]);
  const std::vector<std::string> order = order_of(app().widget(table_of(site)), titles);
  ASSERT_EQ(order.size(), 3u);
  app().wait_until("the 上传 count says 2", [&] { return count_shown() == "2"; });
  std::printf(
      "[ restart  ] %s site: the deleted file's bar shows %d filled and %d empty pixels before the "
      "stop\n",
      site == Site::first ? "first" : "second", progress.first, progress.second);

  app().stop();
  app().start(options());
  log_in();
  open_uploading(site);
  app().wait_until("上传中 lists the three tasks again",
                   [&] { return order_of(app().widget(table_of(site)), titles).size() == 3; });
  const std::vector<std::string> row = row_with(table_of(site), titles[0]);
  EXPECT_TRUE(holds(row, deleted)) << ::testing::PrintToString(row);
  EXPECT_EQ(order_of(app().widget(table_of(site)), titles), order);
  EXPECT_EQ(filled(titles[0]), progress);
  app().wait_until("the 上传 count says 2", [&] { return count_shown() == "2"; });
}

INSTANTIATE_TEST_SUITE_P(BothSites, RestartedWithTasks,
                         ::testing::Values(Site::first, Site::second), site_name);

// ---------------------------------------------------------------- two accounts

// Each account's tasks stay its own through log-outs and log-ins: the
// task file of one is never emptied by the other's, and grace, who has no
// first-site account, gets no folder of the first site's.
TEST_F(UploadNetworkJourney,
       ALogOutAndALogInOfAnotherAccountKeepBothAccountsTasksInTheirOwnFolders) {
  // Slow enough that neither upload ends while the journey looks.
  sim().set_read_rate(Peer::site2, 2000);
  const fs::path first = make_video("carols.mp4");
  const fs::path second = make_video("graces.mp4");
  log_in("carol");
  const std::string carols = upload(Site::second, first);
  app().wait_until("上传中 lists carol's upload",
                   [&] { return !row_with(kPlTable, carols).empty(); });
  log_out();
  EXPECT_FALSE(task_files_with(first.filename().string()).empty());

  log_in("grace");
  const std::string graces = upload(Site::second, second);
  app().wait_until("上传中 lists grace's upload",
                   [&] { return !row_with(kPlTable, graces).empty(); });
  EXPECT_TRUE(row_with(kPlTable, carols).empty());
  log_out();

  log_in("carol");
  open_uploading(Site::second);
  app().wait_until("上传中 lists carol's upload again",
                   [&] { return !row_with(kPlTable, carols).empty(); });
  EXPECT_TRUE(row_with(kPlTable, graces).empty());
  // Both files hold their account's task.
  EXPECT_FALSE(task_files_with(first.filename().string()).empty());
  EXPECT_FALSE(task_files_with(second.filename().string()).empty());
  // What the services write at the end is written too.
  app().stop();
  EXPECT_EQ(app().ending_fault(), "");
  EXPECT_FALSE(fs::exists(app().data_folder() / "Aro" / "upload" / "0"));
}

// ---------------------------------------------------------------- a log-out

using LoggedOutMidUpload = BothSitesJourney;

// A log-out stops the account's uploads at once: once it is done, the site
// receives only what had reached it already (what its slowed connections
// hold unread), and the task is kept for the next log-in. Before, the bytes
// the system still held to send went on at the line's pace for seconds.
TEST_P(LoggedOutMidUpload, NothingMoreIsSentAfterTheLogOut) {
  const Site site = GetParam();
  // Slices and pieces of the size the sites use on a slow line: one takes
  // seconds to go.
  sim().set_value("site1_slice_bytes", "262144");
  sim().set_value("site2.piece_size", "262144");
  const fs::path video = make_video("out.mp4", 10.0);
  upload_part_way(site, video);
  log_out();
  const auto out_at = std::chrono::steady_clock::now();
  const uint64_t received = sim().raw_bytes_received(peer_of(site));
  const uint64_t there = sim().raw_bytes_unread(peer_of(site));
  // The site reads on; whatever more it gets comes meanwhile.
  uint64_t later = received;
  auto last_byte = out_at;
  while (std::chrono::steady_clock::now() - out_at < 8s) {
    const uint64_t now_received = sim().raw_bytes_received(peer_of(site));
    if (now_received != later) {
      later = now_received;
      last_byte = std::chrono::steady_clock::now();
    }
  }
  std::printf(
      "[ log-out  ] %s site: %llu bytes were at the site unread, %llu reached it after the "
      "log-out, the last %.1f s after it\n",
      site == Site::first ? "first" : "second", static_cast<unsigned long long>(there),
      static_cast<unsigned long long>(later - received),
      std::chrono::duration<double>(last_byte - out_at).count());
  // A read of each connection may have begun as the log-out ended.
  constexpr uint64_t kReadsUnderWay = 16384;
  EXPECT_LE(later - received, there + kReadsUnderWay);
  EXPECT_FALSE(task_files_with(video.filename().string()).empty());
}

INSTANTIATE_TEST_SUITE_P(BothSites, LoggedOutMidUpload,
                         ::testing::Values(Site::first, Site::second), site_name);

// ---------------------------------------------------------------- a refusal

using RefusedUpload = BothSitesJourney;

TEST_P(RefusedUpload, IsListedUnderUploadFailedWithItsReasonAndStartsAgainFromThere) {
  const Site site = GetParam();
  // The site refuses to register the upload.
  if (site == Site::first) {
    sim().set_value("site1_create_error", "120010999");
  } else {
    sim().set_value("site2.fault.upreq", "kind=body;body={\"result\":\"false\",\"error\":\"no\"}");
  }
  const fs::path video = make_video("refused.mp4");
  log_in();
  const std::string title = upload(site, video);

  // 上传中 says it failed, and why, in words of its own in the 速度/状态
  // column (not cut into the progress bar): the words for the refusal's
  // code, the first site's refused create or the second site's refused
  // upload request.
  const std::string reason = site == Site::first ? "网站拒绝了这次上传" : "上传接口操作失败";
  std::string shown;
  app().wait_until(
      "上传中 shows the upload as failed, with a reason",
      [&] { return !(shown = failure_reason(row_with(table_of(site), title))).empty(); }, 120s);
  EXPECT_EQ(shown, reason);

  // 上传失败 lists it with the same reason, in its 失败原因 column.
  app().click(site == Site::first ? "QWorksManager/btnVesToFailed"
                                  : "QWorksManager/btnPaLloFailed");
  app().wait_until("上传失败 lists the upload with its reason", [&] {
    const std::vector<std::string> row = row_with(table_of(site), title);
    return std::find(row.begin(), row.end(), reason) != row.end();
  });

  // The site takes it now: 开始 there starts it again, and it ends whole.
  sim().set_value("site1_create_error", "");
  sim().set_value("site2.fault.upreq", "");
  click_first_row(site);
  app().click("uploaded_vesto_video_oper_panel/btnRestart");
  app().wait_until("上传失败 no longer lists the upload",
                   [&] { return row_with(table_of(site), title).empty(); });
  expect_finished_whole(site, title, video);
}

INSTANTIATE_TEST_SUITE_P(BothSites, RefusedUpload, ::testing::Values(Site::first, Site::second),
                         site_name);

// ---------------------------------------------------------------- a refused login

// The site refuses the commit for the login's access token (it expired
// while the file went up): the row says to log in again, and after a new
// log-in 开始 commits the upload.
TEST_F(UploadNetworkJourney, ACommitRefusedForTheLoginSaysToLogInAgain) {
  const fs::path video = make_video("expired.mp4");
  const std::string title = upload_part_way(Site::first, video);
  sim().set_value("site1_tokens_expired", "1");
  sim().set_read_rate(Peer::site1, 0);
  app().wait_until(
      "上传中 says to log in again",
      [&] {
        return failure_reason(row_with(kVsTable, title)) == "登录已失效，请重新登录后点“开始”";
      },
      120s);

  sim().set_value("site1_tokens_expired", "");
  log_out();
  log_in();
  open_uploading(Site::first);
  app().wait_until("上传中 lists the upload again",
                   [&] { return !row_with(kVsTable, title).empty(); });
  click_first_row(Site::first);
  app().click("class=QVideoOperationPanel/btnPlay");
  expect_finished_whole(Site::first, title, video);
}

// ---------------------------------------------------------------- a file changed

// The video is written over while it goes up: the upload stops before its
// next slice, the row and 上传失败 say the file changed, the log says so,
// and 开始 sends the file as it is now, whole.
TEST_F(UploadNetworkJourney, AFileChangedWhileItGoesUpSaysSoAndStartSendsItAsItIsNow) {
  const fs::path video = make_video("changed.mp4");
  const uint64_t size = fs::file_size(video);
  const std::string title = upload_part_way(Site::first, video);
  {
    std::fstream out(video, std::ios::in | std::ios::out | std::ios::binary);
    const std::string other(64 * 1024, 'x');
    out.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  const std::string reason = "文件已改动，请重新上传";
  app().wait_until(
      "上传中 says the file changed",
      [&] { return failure_reason(row_with(kVsTable, title)) == reason; }, 60s);
  EXPECT_LT(site_bytes(Site::first), size / 2);
  app().click("QWorksManager/btnVesToFailed");
  app().wait_until("上传失败 lists the upload with its reason", [&] {
    const std::vector<std::string> row = row_with(kVsTable, title);
    return std::find(row.begin(), row.end(), reason) != row.end();
  });
  EXPECT_NE(read_text(app().log_file()).find("was changed during its upload"), std::string::npos);

  sim().set_read_rate(Peer::site1, 0);
  click_first_row(Site::first);
  app().click("uploaded_vesto_video_oper_panel/btnRestart");
  app().wait_until("上传失败 no longer lists the upload",
                   [&] { return row_with(kVsTable, title).empty(); });
  expect_finished_whole(Site::first, title, video);
}

// ---------------------------------------------------------------- a pause

using PausedUpload = BothSitesJourney;

// 暂停 says so in the row at once, and the row says so while the service
// finishes what it has in flight; no speed shows meanwhile.
TEST_P(PausedUpload, TheRowSaysPausedAtOnceAndStaysSo) {
  const Site site = GetParam();
  const fs::path video = make_video("paused.mp4");
  const std::string title = upload_part_way(site, video);

  click_first_row(site);
  app().click("class=QVideoOperationPanel/btnPause");
  const auto paused_at = std::chrono::steady_clock::now();
  const uint64_t received_at_pause = sim().raw_bytes_received(peer_of(site));
  app().wait_until(
      "the row says it is paused", [&] { return holds(row_with(table_of(site), title), "已暂停"); },
      2s);
  // What the service still sends finishes meanwhile; the row never says
  // anything else.
  uint64_t received = received_at_pause;
  auto last_byte = paused_at;
  while (std::chrono::steady_clock::now() - paused_at < 8s) {
    const std::vector<std::string> row = row_with(table_of(site), title);
    ASSERT_TRUE(holds(row, "已暂停"))
        << "the row after the pause: " << ::testing::PrintToString(row);
    for (const std::string& cell : row) EXPECT_LT(speed_of(cell), 0) << cell;
    const uint64_t now_received = sim().raw_bytes_received(peer_of(site));
    if (now_received != received) {
      received = now_received;
      last_byte = std::chrono::steady_clock::now();
    }
  }
  std::printf(
      "[ pause    ] %s site: %llu bytes reached the site after the pause, the last %.1f s "
      "after it\n",
      site == Site::first ? "first" : "second",
      static_cast<unsigned long long>(received - received_at_pause),
      std::chrono::duration<double>(last_byte - paused_at).count());
}

INSTANTIATE_TEST_SUITE_P(BothSites, PausedUpload, ::testing::Values(Site::first, Site::second),
                         site_name);

// ---------------------------------------------------------------- the file dialog

using NewUploadDialog = BothSitesJourney;

// 新建上传's file dialog opens where a person keeps videos, not in the
// program's own folder.
TEST_P(NewUploadDialog, OpensInThePersonsVideosFolder) {
  const Site site = GetParam();
  const fs::path videos = app().home() / "Videos";
  fs::create_directories(videos);
  log_in();
  open_uploading(site);
  app().click("class=QVideoOperationPanel/btnNew");
  if (site == Site::second) {
    app().wait_shown("class=SelectVideoDialog");
    app().click("btn_select_video_SelectVideoDialog");
  }
  app().wait_shown("class=QFileDialog");
  EXPECT_EQ(app().text("class=QFileDialog/lookInCombo"), videos.string());
  app().cancel_file_dialog();
}

// The folder of the file chosen last is where the dialog opens next, also
// after the program was killed (kill -9) before it could end.
TEST_P(NewUploadDialog, OpensWhereTheLastFileWasChosenAlsoAfterAKill) {
  const Site site = GetParam();
  const fs::path kept = folder() / "kept videos";
  fs::create_directories(kept);
  const fs::path video = kept / "kept.mp4";
  fs::copy_file(make_video("made.mp4"), video);
  const auto open_file_dialog = [&] {
    open_uploading(site);
    app().click("class=QVideoOperationPanel/btnNew");
    if (site == Site::second) {
      app().wait_shown("class=SelectVideoDialog");
      app().click("btn_select_video_SelectVideoDialog");
    }
    app().wait_shown("class=QFileDialog");
  };
  log_in();
  open_file_dialog();
  app().choose_files({video});
  if (site == Site::first) {
    app().wait_shown("btnUploadDirect");
    app().click("upload_dlg_close_btn");
    app().wait_gone("btnUploadDirect");
  } else {
    app().wait_text("class=SelectVideoDialog/edit_title_SelectVideoDialog", video.stem().string());
    app().click("btn_quit_SelectVideoDialog");
    app().click("text~=您确定取消上传吗/btnOK_buttom");
    app().wait_gone("class=SelectVideoDialog");
  }

  ASSERT_EQ(::kill(app().pid(), SIGKILL), 0);
  app().wait_until("the program is gone", [&] { return !app().running(); });
  app().stop();
  app().take_ending_fault();
  app().start(options());
  log_in();
  open_file_dialog();
  EXPECT_EQ(app().text("class=QFileDialog/lookInCombo"), kept.string());
  app().cancel_file_dialog();
}

INSTANTIATE_TEST_SUITE_P(BothSites, NewUploadDialog, ::testing::Values(Site::first, Site::second),
                         site_name);

// ---------------------------------------------------------------- speed and the floating window

using UploadSpeed = BothSitesJourney;

// The speed column shows what reaches the site: over a stretch of a slowed
// upload in slices and pieces of the size the sites use on a slow line (a
// few seconds apart), the figures read stay within a fifth of the bytes the
// site received per second.
TEST_P(UploadSpeed, TheSpeedColumnShowsWhatReachesTheSite) {
  const Site site = GetParam();
  const uint64_t rate = 40000;
  sim().set_value("site1_slice_bytes", "131072");
  sim().set_value("site2.piece_size", "131072");
  const fs::path video = make_video("speed.mp4", 10.0);
  log_in();
  sim().set_read_rate(peer_of(site), rate);
  const std::string title = upload(site, video);
  // The figure settles once several slices are there.
  app().wait_until(
      "the site holds a few slices",
      [&] { return site_bytes(site) >= 6 * 131072 && !row_with(table_of(site), title).empty(); },
      120s);

  expect_speed_of_the_line(site, title, 15s);
}

INSTANTIATE_TEST_SUITE_P(BothSites, UploadSpeed, ::testing::Values(Site::first, Site::second),
                         site_name);

// After an outage the figure is right again within a few seconds of the
// upload going on: the wait is no part of it, nor the wait for a pulse.
using SpeedAfterAnOutage = BothSitesJourney;

TEST_P(SpeedAfterAnOutage, IsRightSoonAfterTheSiteComesBack) {
  const Site site = GetParam();
  const uint64_t rate = 40000;
  const fs::path video = make_video("back.mp4", 10.0);
  log_in();
  sim().set_read_rate(peer_of(site), rate);
  const std::string title = upload(site, video);
  app().wait_until(
      "the upload has moved a while",
      [&] { return site_bytes(site) >= 300000 && speed_shown(site, title) > 0; }, 120s);
  sim().set_down(peer_of(site), true);
  const auto down_at = std::chrono::steady_clock::now();
  // The line stops: the row stops telling a speed as soon as the service
  // reports (on its pulse, every 1.5 s).
  app().wait_until(
      "the row tells no speed", [&] { return speed_shown(site, title) <= 0; }, 4s);
  std::printf("[ stop     ] no speed %.1f s after the stop\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - down_at).count());
  app().wait_until(
      "the row says it waits for the site",
      [&] { return retry_seconds(row_with(table_of(site), title)) >= 0; }, 60s);
  // An outage of a quarter minute.
  while (std::chrono::steady_clock::now() - down_at < 15s) row_with(table_of(site), title);
  const uint64_t received_while_down = sim().raw_bytes_received(peer_of(site));
  sim().set_down(peer_of(site), false);
  app().wait_until(
      "the upload goes on",
      [&] { return sim().raw_bytes_received(peer_of(site)) > received_while_down; }, 60s);
  const auto back_at = std::chrono::steady_clock::now();

  // From five seconds on, for ten seconds.
  while (std::chrono::steady_clock::now() - back_at < 5s) row_with(table_of(site), title);
  expect_speed_of_the_line(site, title, 10s);
}

INSTANTIATE_TEST_SUITE_P(BothSites, SpeedAfterAnOutage,
                         ::testing::Values(Site::first, Site::second), site_name);

using FloatingWindow = BothSitesJourney;

// Hovering 上传 while an upload runs shows the floating window with the
// upload in it.
TEST_P(FloatingWindow, ShowsWhileAnUploadRuns) {
  const Site site = GetParam();
  const fs::path video = make_video("floating.mp4");
  const std::string title = upload_part_way(site, video, 20000);

  app().wait_until("hovering 上传 shows the floating window with the upload", [&] {
    app().hover("QNavigationWnd_m_btnUpload");
    return app().shown("class=UploadFloatWindow") &&
           app().shown("class=UploadFloatWindow/text=" + title);
  });
}

INSTANTIATE_TEST_SUITE_P(BothSites, FloatingWindow, ::testing::Values(Site::first, Site::second),
                         site_name);

}  // namespace
}  // namespace aro::journey
