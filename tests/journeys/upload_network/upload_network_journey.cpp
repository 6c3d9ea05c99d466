// Uploads through a real network, to both sites, as a person meets it: the
// site goes away mid-upload and comes back, the program is stopped and
// started again, another account logs in meanwhile, the site refuses the
// upload, a slow line. What the person sees (the rows of 上传中 and
// 上传失败, the speed, the floating window) and what is kept (the site's
// copy byte for byte, the task files) are checked alike.
//
// The site is slowed to a known pace (Site_Sim::set_read_rate) with small
// slices and pieces, so that an upload lasts long enough to be cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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

// ---------------------------------------------------------------- the site goes away

class SiteGoesAway : public UploadNetworkJourney, public ::testing::WithParamInterface<Site> {};

TEST_P(SiteGoesAway, TheUploadWaitsAndGoesOnByItselfWhenTheSiteIsBack) {
  const Site site = GetParam();
  const fs::path video = make_video("away.mp4");
  log_in();
  sim().set_read_rate(peer_of(site), 60000);
  const std::string title = upload(site, video);
  wait_until_part_is_there(site);

  const uint64_t dropped_before = sim().dropped(peer_of(site));
  sim().set_down(peer_of(site), true);
  // While the site cannot be reached the row says the task waits; it has
  // not given up.
  app().wait_until(
      "the row says it waits for the site",
      [&] { return holds(row_with(table_of(site), title), "等待重连"); }, 90s);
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
                         [](const auto& info) {
                           return info.param == Site::first ? "FirstSite" : "SecondSite";
                         });

// ---------------------------------------------------------------- a stop and a start

class StoppedMidUpload : public UploadNetworkJourney, public ::testing::WithParamInterface<Site> {};

TEST_P(StoppedMidUpload, TheUploadResumesAfterTheStartAndTheLoginAndFinishes) {
  const Site site = GetParam();
  const fs::path video = make_video("stopped.mp4");
  log_in();
  sim().set_read_rate(peer_of(site), 60000);
  const std::string title = upload(site, video);
  wait_until_part_is_there(site);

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
}

INSTANTIATE_TEST_SUITE_P(BothSites, StoppedMidUpload, ::testing::Values(Site::first, Site::second),
                         [](const auto& info) {
                           return info.param == Site::first ? "FirstSite" : "SecondSite";
                         });

// ---------------------------------------------------------------- two accounts

// Each account's tasks stay its own through log-outs and log-ins: the
// task file of one is never emptied by the other's.
TEST_F(UploadNetworkJourney, ALogOutAndALogInOfAnotherAccountKeepBothAccountsTasks) {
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
}

// ---------------------------------------------------------------- a refusal

class RefusedUpload : public UploadNetworkJourney, public ::testing::WithParamInterface<Site> {};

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

  // 上传中 says it failed, and why (the speed column's tip).
  std::vector<std::string> tips;
  std::string reason;
  app().wait_until(
      "上传中 shows the upload as failed, with a reason",
      [&] {
        const std::vector<std::string> row = row_with(table_of(site), title, &tips);
        for (std::size_t i = 0; i < row.size() && i < tips.size(); ++i)
          if (row[i] == "失败") reason = tips[i];
        return !reason.empty();
      },
      120s);

  // 上传失败 lists it with the same reason.
  app().click(site == Site::first ? "QWorksManager/btnVesToFailed"
                                  : "QWorksManager/btnPaLloFailed");
  app().wait_until("上传失败 lists the upload with its reason", [&] {
    return !row_with(table_of(site), title, &tips).empty() && holds(tips, reason);
  });

  // The site takes it now: 开始 there starts it again, and it ends whole.
  sim().set_value("site1_create_error", "");
  sim().set_value("site2.fault.upreq", "");
  app().click(table_of(site), Click{.x = 150, .y = kFirstRowY});
  app().click("uploaded_vesto_video_oper_panel/btnRestart");
  app().wait_until("上传失败 no longer lists the upload",
                   [&] { return row_with(table_of(site), title).empty(); });
  expect_finished_whole(site, title, video);
}

INSTANTIATE_TEST_SUITE_P(BothSites, RefusedUpload, ::testing::Values(Site::first, Site::second),
                         [](const auto& info) {
                           return info.param == Site::first ? "FirstSite" : "SecondSite";
                         });

// ---------------------------------------------------------------- speed and the floating window

class UploadSpeed : public UploadNetworkJourney, public ::testing::WithParamInterface<Site> {};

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

  const auto start = std::chrono::steady_clock::now();
  const uint64_t received_at_start = sim().raw_bytes_received(peer_of(site));
  std::vector<double> shown;
  while (std::chrono::steady_clock::now() - start < 15s) {
    for (const std::string& cell : row_with(table_of(site), title)) {
      const double speed = speed_of(cell);
      if (speed >= 0) shown.push_back(speed);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double received = (sim().raw_bytes_received(peer_of(site)) - received_at_start) / seconds;

  ASSERT_GE(shown.size(), 5u) << "the speed column showed no figure";
  std::sort(shown.begin(), shown.end());
  // Most of what is read: a figure is right at any moment, not on average.
  const double low = shown[shown.size() / 10];
  const double high = shown[shown.size() * 9 / 10];
  std::ostringstream figures;
  figures << "the site received " << received << " B/s; the column showed " << shown.front()
          << " to " << shown.back() << ", half of the time below " << shown[shown.size() / 2];
  EXPECT_NEAR(low, received, received * 0.2) << figures.str();
  EXPECT_NEAR(high, received, received * 0.2) << figures.str();
}

INSTANTIATE_TEST_SUITE_P(BothSites, UploadSpeed, ::testing::Values(Site::first, Site::second),
                         [](const auto& info) {
                           return info.param == Site::first ? "FirstSite" : "SecondSite";
                         });

class FloatingWindow : public UploadNetworkJourney, public ::testing::WithParamInterface<Site> {};

// Hovering 上传 while an upload runs shows the floating window with the
// upload in it.
TEST_P(FloatingWindow, ShowsWhileAnUploadRuns) {
  const Site site = GetParam();
  const fs::path video = make_video("floating.mp4");
  log_in();
  sim().set_read_rate(peer_of(site), 20000);
  const std::string title = upload(site, video);
  wait_until_part_is_there(site);

  app().wait_until("hovering 上传 shows the floating window with the upload", [&] {
    app().hover("QNavigationWnd_m_btnUpload");
    return app().shown("class=UploadFloatWindow") &&
           app().shown("class=UploadFloatWindow/text=" + title);
  });
}

INSTANTIATE_TEST_SUITE_P(BothSites, FloatingWindow, ::testing::Values(Site::first, Site::second),
                         [](const auto& info) {
                           return info.param == Site::first ? "FirstSite" : "SecondSite";
                         });

}  // namespace
}  // namespace aro::journey
