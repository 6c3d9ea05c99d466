// Material downloads of the loading thread against the simulator: what is
// fetched, checked, kept or deleted, what the screens hear, what is counted
// at the statistics endpoint, and how a stop ends a stalled transfer.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <json/reader.h>

#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_transfer.h"
#include "tests/services/gui/datacenter/datacenter_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Name and body of one clip. The digest in the configuration is worked out from these bytes even
// when the clip is not served, so an entry for an absent clip is still complete.
struct Served {
  std::string name;
  std::string bytes;
};

}  // namespace

// The helpers share one path: write a one-item configuration file, load it, return its record,
// then hand that record to download(). theme() loads into the current data centre, while border()
// replaces it on every call. A test that calls border() in a loop must therefore go on with the
// record of the latest call only.
class MaterialDownload : public Datacenter_Test {
 protected:
  // A theme whose clips are served (or not) by the simulator.
  EffectInfo* theme(const Served& pre, const Served& post, bool serve_pre = true,
                    bool serve_post = true, const std::string& pre_md5 = "") {
    Json::Value item(Json::objectValue);
    item["uuid"] = "theme-1";
    item["name"] = "Theme";
    // With serve_pre false the item still names an address on the simulator, so the loading thread
    // does send a request and the failure comes from the answer.
    item["prevideo"] =
        file_object(pre.name, serve_pre ? serve(pre.name, pre.bytes) : address(pre.name),
                    pre_md5.empty() ? md5_of(pre.bytes) : pre_md5);
    item["postvideo"] =
        file_object(post.name, serve_post ? serve(post.name, post.bytes) : address(post.name),
                    md5_of(post.bytes));
    // The file has to be on disk before loadType() reads it. The category id "t1" set here is what
    // the tests expect back in the event.
    write_cfg(EffectTheme, cfg_file(EffectTheme, {category("t1", "Themes", {item})}));
    EXPECT_TRUE(center().loadType(EffectTheme));
    return center().findByUuid(L"theme-1");
  }

  // A border served under name with the digest given (the real one when empty).
  EffectInfo* border(const std::string& name, const std::string& bytes, const std::string& md5 = "",
                     const std::string& query = "") {
    // The uuid is built from the file name, so a test can find the record again after a rebuild,
    // for example "border-killed.png".
    Json::Value item(Json::objectValue);
    item["uuid"] = "border-" + name;
    // The query is appended only to the address in the configuration. "&chunked=1", for instance,
    // makes the simulator answer without a length, while the file name and the digest stay the
    // same.
    item["file"] = file_object(name, serve(name, bytes) + query, md5.empty() ? md5_of(bytes) : md5);
    write_cfg(EffectBorder, cfg_file(EffectBorder, {category("b1", "Borders", {item})}));
    // A new data centre picks up the file just written and any change given to set_options(),
    // which is why options must be set before border() is called.
    DataCenterMgr& dc = rebuild();
    EXPECT_TRUE(dc.loadType(EffectBorder));
    return dc.findByUuid(bo::common::to_wide("border-" + name));
  }

  // Posts the job as a tile does and waits for its code-5 event.
  bool download(EffectInfo* record, int type) {
    // Counted before the job is posted, because material_ keeps the events of earlier downloads in
    // the same test. On a third call the count is already 2, and the wait ends only when it passes
    // 2.
    const std::size_t before = material_.count(5);
    center().startThreads();
    // The job is handed over with the post and is not deleted here, unlike a job that a test runs
    // itself through runJob().
    center().postDownloadJob(new EffectJob{type, this, record, record->category_id});
    EXPECT_TRUE(wait_ui([&] { return material_.count(5) > before; }));
    return material_.events.back().success;
  }
};

// Two files belong to one record, so both must arrive before it counts as downloaded, and the
// statistics still get a single entry with count "1". Theme clips go to a "default" folder and not
// to one named after the category.
TEST_F(MaterialDownload, ThemeDownloadsBothClipsCountsOnceAndTellsBothScreens) {
  EffectInfo* r = theme({"pre.mp4", "PRE"}, {"post.mp4", "POST"});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->downloaded);
  EXPECT_TRUE(download(r, EffectTheme));
  EXPECT_TRUE(r->downloaded);
  EXPECT_FALSE(r->downloading);
  EXPECT_EQ(aro::test::read_file(at("prevideo/default/pre.mp4")), "PRE");
  EXPECT_EQ(aro::test::read_file(at("postvideo/default/post.mp4")), "POST");
  // download() waits for the material receiver only; the second receiver gets its own event and
  // needs its own wait.
  ASSERT_TRUE(wait_ui([&] { return effect_.count(5) == 1; }));
  EXPECT_EQ(material_.events.back().effect, r);
  EXPECT_EQ(material_.events.back().category_id, L"t1");
  // The report may reach the simulator after the events have reached the screens, so the journal
  // is waited for before it is read.
  ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, "/aro/stat/effect", 1));
  const auto posts = journal().find(sitesim::Peer::product, "/aro/stat/effect", "POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].status, 200) << posts[0].body;
  // Every value a text, the keys in the report's order.
  Json::Value body;
  ASSERT_TRUE(Json::Reader().parse(posts[0].body, body)) << posts[0].body;
  EXPECT_EQ(body["version"], "2.0.1.1200");
  EXPECT_EQ(body["peer_id"], "-");
  const Json::Value& entry = body["effect_operation_list"][0];
  EXPECT_EQ(entry["uuid"], "theme-1");
  EXPECT_EQ(entry["operation"], "download");
  EXPECT_EQ(entry["module"], "theme");
  EXPECT_EQ(entry["count"], "1");
  // Key order can be checked only in the raw text, because a parsed Json::Value sorts its members
  // by name.
  const std::string& text = posts[0].body;
  EXPECT_LT(text.find("\"version\""), text.find("\"peer_id\""));
  EXPECT_LT(text.find("\"peer_id\""), text.find("\"effect_operation_list\""));
  EXPECT_LT(text.find("\"uuid\""), text.find("\"operation\""));
  EXPECT_LT(text.find("\"operation\""), text.find("\"module\""));
  EXPECT_LT(text.find("\"module\""), text.find("\"count\""));
}

TEST_F(MaterialDownload, AnAddressOnTheDefaultProductServerGoesToTheDeployments) {
  // A pack names its materials on the product server's default address;
  // this deployment's product server is the simulator.
  const std::string bytes = "FRAME";
  serve("default.png", bytes);
  EffectInfo* r = border("default.png", bytes);
  auto* b = static_cast<BorderInfo*>(r);
  // Replaced in the loaded record, after the configuration was read. The simulator sees the
  // request only if the address is translated at download time.
  b->file.url = L"http://stat.aro.example/aro/material?name=default.png";
  EXPECT_TRUE(download(r, EffectBorder));
  EXPECT_EQ(gets("default.png"), 1u);
  EXPECT_EQ(aro::test::read_file(at("border/b1/default.png")), bytes);
  // Another host that only begins like it stays as it is (and fails).
  EXPECT_EQ(materialAddress(L"http://stat.aro.example.net/aro/material?name=a"),
            L"http://stat.aro.example.net/aro/material?name=a");
  // Scheme and host are compared without regard to case, and the path behind them is kept as it
  // is.
  EXPECT_EQ(materialAddress(L"HTTP://STAT.ARO.EXAMPLE/x"),
            bo::common::to_wide(base(sitesim::Peer::product)) + L"/x");
}

// The clips are fetched in order, opening clip first, and the first failure ends the job: one
// request for the opening clip, none for the closing one, and no report to the statistics.
TEST_F(MaterialDownload, FailedOpeningClipMeansNoClosingClipRequest) {
  EffectInfo* r = theme({"pre-missing.mp4", "PRE"}, {"post2.mp4", "POST"}, false, true);
  aro::test::Log_Capture log;
  EXPECT_FALSE(download(r, EffectTheme));
  EXPECT_EQ(gets("pre-missing.mp4"), 1u);
  EXPECT_EQ(gets("post2.mp4"), 0u);
  EXPECT_FALSE(r->downloaded);
  EXPECT_EQ(stats_posts(), 0u);
  // The failure names the material that failed and its address.
  EXPECT_EQ(log.lines_with("pre-missing.mp4 failed (http://"), 1u);
  // A failure goes to the material centre only.
  pump();
  // The events are pumped first, since a count of zero would otherwise only show that nothing had
  // been delivered yet.
  EXPECT_EQ(effect_.count(5), 0u);
}

TEST_F(MaterialDownload, ValidFileOnDiskIsNotFetchedAgainButStillCounted) {
  EffectInfo* r = border("frame.png", "FRAME");
  // Written after border() has loaded the record, so the flag set at load time cannot be what
  // saves the request. The job itself has to look at the disk and find bytes that match the
  // digest.
  aro::test::write_file(at("border/b1/frame.png"), "FRAME");
  EXPECT_TRUE(download(r, EffectBorder));
  EXPECT_EQ(gets("frame.png"), 0u);
  ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, "/aro/stat/effect", 1));
  EXPECT_EQ(stats_posts(), 1u);
}

TEST_F(MaterialDownload, DigestCaseDoesNotMatterAndAMismatchIsDeleted) {
  const struct {
    const char* label;
    std::string md5;
    bool ok;
  } cases[] = {
      {"lower case", "", true},
      {"upper case", "U", true},
      {"wrong digest", "00000000000000000000000000000000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    journal().clear();
    const std::string bytes = std::string("BORDER-") + c.label;
    std::string md5 = c.md5;
    // An empty entry stands for the real digest in lower case and "U" for the real one in upper
    // case. Both are converted explicitly, so the test does not depend on the case md5_of()
    // returns.
    if (md5.empty()) {
      md5 = md5_of(bytes);
      for (char& ch : md5) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    } else if (md5 == "U") {
      md5 = upper(md5_of(bytes));
    }
    // effect_ is not emptied between the cases, so only the difference counts: in the third case 2
    // - 2 gives the expected 0.
    const std::size_t effect_before = effect_.count(5);
    // Each case needs a file name of its own, or a file left by one would satisfy the next. The
    // names come out as "f-132l.png", "f-132u.png" and "f-032w.png".
    EffectInfo* r = border(
        std::string("f-") + std::to_string(c.ok) + std::to_string(md5.size()) + c.label[0] + ".png",
        bytes, md5);
    EXPECT_EQ(download(r, EffectBorder), c.ok);
    // The record holds an absolute path. Cutting the root and one separator leaves the relative
    // part that at() expects.
    const fs::path file =
        at(utf8(static_cast<BorderInfo*>(r)->file.path).substr(root().string().size() + 1));
    EXPECT_EQ(fs::exists(file), c.ok);
    pump();
    EXPECT_EQ(effect_.count(5) - effect_before, c.ok ? 1u : 0u);
    EXPECT_EQ(r->downloaded.load(), c.ok);
  }
}

TEST_F(MaterialDownload, ServerFaultsFailTheJobAndLeaveNoFile) {
  const struct {
    const char* label;
    sitesim::Fault fault;
    std::string query;
    std::map<std::string, std::string> settings;
  } cases[] = {
      {"500", {0, 500, sitesim::Fault_Kind::none, -1}, "", {}},
      {"truncated", {0, 0, sitesim::Fault_Kind::truncate_body, -1}, "", {}},
      {"dropped chunked", {0, 0, sitesim::Fault_Kind::drop_mid_body, -1}, "", {}},
      {"over the size cap", {}, "", {{"material_max_bytes", "1000"}}},
      {"over the cap, chunked", {}, "&chunked=1", {{"material_max_bytes", "1000"}}},
  };
  // 4000 bytes against a cap of 1000 in the last two cases. One answer announces its length and
  // the other does not, so the cap has to hold for the bytes received as well.
  const std::string bytes(4000, 'z');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each case, so a cap or a fault of one case does not reach the next. The
    // call after the loop puts the defaults back.
    write_settings(c.settings);
    clear_faults();
    // A truncated or dropped body has status 0, so the status alone does not tell whether the case
    // carries a fault.
    if (c.fault.status || c.fault.kind != sitesim::Fault_Kind::none)
      set_fault(sitesim::Peer::product, "/aro/material", c.fault);
    EffectInfo* r = border(std::string("fault-") + c.label, bytes, "", c.query);
    EXPECT_FALSE(download(r, EffectBorder));
    EXPECT_FALSE(fs::exists(at(std::string("border/b1/fault-") + c.label)));
    EXPECT_FALSE(r->downloaded);
  }
  write_settings();
}

// A chunked answer carries no Content-Length, so its end is known only from the last chunk. The
// whole content is compared to show that nothing was cut or added.
TEST_F(MaterialDownload, ChunkedAnswerWithoutLengthArrivesWhole) {
  const std::string bytes(100000, 'q');
  EffectInfo* r = border("chunky.png", bytes, "", "&chunked=1");
  EXPECT_TRUE(download(r, EffectBorder));
  EXPECT_EQ(aro::test::read_file(at("border/b1/chunky.png")), bytes);
}

TEST_F(MaterialDownload, SubtitleWithItsFontPresentFetchesOnlyTheOverlay) {
  Json::Value item(Json::objectValue);
  item["uuid"] = "sub-1";
  item["font"] = file_object("f.ttf", serve("f.ttf", "FONT"), md5_of("FONT"));
  item["overlay"] = file_object("o.png", serve("o.png", "OVER"), md5_of("OVER"));
  write_cfg(EffectSubtitle, cfg_file(EffectSubtitle, {category("s1", "S", {item})}));
  // Fonts lie in one folder without a category level. With the font there and the overlay absent
  // the subtitle still needs a download, and each of its files is judged separately.
  aro::test::write_file(at("font/f.ttf"), "FONT");
  ASSERT_TRUE(center().loadType(EffectSubtitle));
  EffectInfo* r = center().findByUuid(L"sub-1");
  EXPECT_TRUE(download(r, EffectSubtitle));
  EXPECT_EQ(gets("f.ttf"), 0u);
  EXPECT_EQ(gets("o.png"), 1u);
}

TEST_F(MaterialDownload, JobsThatCannotDownloadFailAtOnceWithoutRequests) {
  Json::Value minus(Json::objectValue);
  minus["uuid"] = "-1";
  minus["file"] = file_object("m.png", serve("m.png", "M"), md5_of("M"));
  Json::Value music(Json::objectValue);
  music["uuid"] = "mu";
  music["file"] = file_object("song.mp3", serve("song.mp3", "S"), md5_of("S"));
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("b", "B", {minus})}));
  write_cfg(EffectMusic, cfg_file(EffectMusic, {category("m", "M", {music})}));
  ASSERT_TRUE(center().loadType(EffectBorder));
  ASSERT_TRUE(center().loadType(EffectMusic));
  aro::test::Log_Capture log;
  // findByUuid() does not return a record with uuid "-1", so it is taken from the category's list.
  EffectInfo* minus_record = (*center().effects(EffectBorder, L"B"))[0];
  EXPECT_FALSE(download(minus_record, EffectBorder));
  EXPECT_FALSE(download(center().findByUuid(L"mu"), EffectMusic));
  EXPECT_EQ(log.lines_with("data center:impossible"), 1u);
  // A job whose type is not its record's downloads nothing either.
  EXPECT_FALSE(download(center().findByUuid(L"mu"), EffectBorder));
  // Both files are really served, so a request would have succeeded and been counted; zero shows
  // that none was sent.
  EXPECT_EQ(gets("m.png") + gets("song.mp3"), 0u);
  EXPECT_EQ(stats_posts(), 0u);
}

TEST_F(MaterialDownload, StalledServerTimesOutAsAFailure) {
  sim().set_value("material.stall:slow.png", "3000");
  // Has to come before border(), whose rebuild applies the option.
  set_options([](DataCenterOptions& o) { o.receive_timeout_ms = 300; });
  EffectInfo* r = border("slow.png", std::string(64000, 's'));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(download(r, EffectBorder));
  // The server stalls for 3000 ms and the receive timeout is 300 ms. Ending before 2900 ms means
  // the timeout ended the transfer, not the server resuming.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
  EXPECT_FALSE(fs::exists(at("border/b1/slow.png")));
}

TEST_F(MaterialDownload, StopDuringAStallEndsTheThreadWithinASecond) {
  sim().set_value("material.stall:stuck.png", "20000");
  EffectInfo* r = border("stuck.png", std::string(64000, 's'));
  center().startThreads();
  center().postDownloadJob(new EffectJob{EffectBorder, nullptr, r, L"b1"});
  // Waits until the request has reached the simulator; a stop before that would only test a thread
  // with nothing in transfer.
  ASSERT_TRUE(wait_ui([&] { return gets("stuck.png") == 1; }));
  // Well inside the stall: half the body has arrived.
  pump(100);
  const auto started = std::chrono::steady_clock::now();
  center().stopThreads();
  // The stall lasts 20 seconds, so stopThreads() can return within one only by breaking off the
  // transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_FALSE(center().loadingThread().isRunning());
  EXPECT_FALSE(fs::exists(at("border/b1/stuck.png")));
  // A stopped data centre takes no more jobs.
  const std::size_t queued = center().loadingThread().queuedJobs();
  center().postDownloadJob(new EffectJob{EffectBorder, nullptr, r, L"b1"});
  pump();
  EXPECT_EQ(center().loadingThread().queuedJobs(), queued);
}

// A program killed in the middle of a download leaves no file under the
// material's name, so the next start does not take it as downloaded.
TEST_F(MaterialDownload, KilledMidDownloadLeavesNoMaterialFile) {
  sim().set_value("material.stall:killed.png", "20000");
  EffectInfo* r = border("killed.png", std::string(200000, 'k'));
  const std::string target = utf8(static_cast<BorderInfo*>(r)->file.path);
  const std::string url = utf8(static_cast<BorderInfo*>(r)->file.url);
  const std::string folder = root().string();
  // Built before the fork, because the child may do no more than exec. The pointers lead into url,
  // target and folder, which must stay unchanged until then.
  char* const args[] = {const_cast<char*>(DATACENTER_CHILD), const_cast<char*>(url.c_str()),
                        const_cast<char*>(target.c_str()), const_cast<char*>(folder.c_str()),
                        nullptr};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Nothing but exec in the child of a threaded process.
    ::execv(DATACENTER_CHILD, args);
    ::_exit(127);
  }
  // A ".part" file with a size above zero shows that bytes have reached the disk, so the kill
  // falls inside the transfer and not before it.
  const auto partial = [&] {
    for (const auto& e : fs::directory_iterator(at("border/b1")))
      if (e.path().filename().string().find(".part") != std::string::npos &&
          fs::file_size(e.path()) > 0)
        return true;
    return false;
  };
  // Kept and asserted only after the child has been killed and reaped; a failed assertion here
  // would leave it running through its 20-second stall.
  const bool mid = wait_ui(partial);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(mid);
  EXPECT_FALSE(fs::exists(target));
  // The new data centre plays the next program start: it reads the same folder with the partial
  // file still lying there, and must not mark the record as downloaded.
  DataCenterMgr& dc = rebuild();
  ASSERT_TRUE(dc.loadType(EffectBorder));
  EXPECT_FALSE(dc.findByUuid(L"border-killed.png")->downloaded);
}
