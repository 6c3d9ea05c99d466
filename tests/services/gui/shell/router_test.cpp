// The main frame's router, driven from worker threads as the services do:
// which client hears of each notification with which code, which signals
// reach the UI thread, and what the router keeps and stores.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>
#include <mutex>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/material/material_client.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/works/qupload_panel_base.h"
#include "services/gui/works/qworks_manager.h"
#include "tests/services/gui/shell/shell_test_util.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/scoped_settings.h"

namespace {

using shell_test::on_worker;
using shell_test::pump_until;
using shell_test::traced;
using Names = std::vector<std::string>;

// The router takes untyped pointers, so the const of a literal is cast away here. Writing through
// the result would be undefined behaviour; it is for reading only.
void* text(const char* t) { return const_cast<char*>(t); }
// Packs a number into a pointer-sized argument: 40 travels as the pointer value 40, which must be
// read back as an integer and not followed.
void* number(std::intptr_t n) { return reinterpret_cast<void*>(n); }

class HostMessageRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    aro::test::keep_servers_local();
    // Takes the wide JSON text from p4 into the recorded payload, where the effect-pack test
    // parses it. A null p4 leaves the payload as it was.
    host_.set_reader("service-name.basic.put-config", [](aro::test::Recorded_Message* m) {
      if (m->p4) m->payload = reinterpret_cast<const wchar_t*>(m->p4);
    });
    // The host entry is set before the frame is built, and TearDown clears it after the frame is
    // gone, so the frame has it for its whole life.
    GUI_Framework::instance().set_host_entry(host_.host_entry());
    frame_ = std::make_unique<MainFrame>("");
    // The pages a shown frame builds after its first paint.
    frame_->buildHiddenPages();
    shell_test::trace_editing_client(true);
    shell_test::trace_works_manager(true);
    // Drops whatever building the frame and its pages may have traced, so a test starts with an
    // empty trace that agrees with marker_count_ being 0.
    stub_trace::clear();
  }
  void TearDown() override {
    shell_test::trace_editing_client(false);
    shell_test::trace_works_manager(false);
    frame_.reset();
    GUI_Framework::instance().set_host_entry(nullptr);
  }

  // Routes on a worker thread, then routes the stop code as a marker and
  // waits until the marker has been handled on the UI thread, so that
  // everything the first call caused has been handled too.
  std::thread::id route(int code, void* w1, void* w2, void* w3) {
    const std::thread::id worker =
        on_worker([&] { frame_->routeHostMessage(&reply_, code, w1, w2, w3); });
    on_worker([&] { frame_->routeHostMessage(nullptr, 4, nullptr, nullptr, nullptr); });
    // Taken from the field and not from markers(), so it works whether or not the marker is
    // already in the trace at this point. A fresh count could include it and then wait for a
    // second one.
    const std::size_t before = marker_count_;
    EXPECT_TRUE(pump_until([&] { return markers() > before; }));
    ++marker_count_;
    return worker;
  }
  // Counts the code 4 entries of the editing client; each comparison adds 0 or 1.
  std::size_t markers() const {
    std::size_t n = 0;
    for (const auto& e : stub_trace::entries()) n += e.client == "QMainClient" && e.code == 4;
    return n;
  }
  // The traced entries without the markers.
  Names heard() const {
    Names out;
    // The filter goes by text alone, so a code 4 that the call under test sent to the editing
    // client is left out as well.
    for (const auto& t : traced())
      if (t != "QMainClient 4") out.push_back(t);
    return out;
  }

  aro::test::Plugin_Harness host_;
  std::unique_ptr<MainFrame> frame_;
  Memory_Buffer reply_{nullptr, 64, 1};
  // Markers waited for since the trace was last cleared. It has to go back to 0 together with
  // stub_trace::clear(): left at 1 over an empty trace, the next route() would see one marker,
  // need more than one, and time out.
  std::size_t marker_count_ = 0;
};

// Code 1 is sorted by the prefix of the name in w2: "gui.upload." becomes code 100 for two
// clients, "gui.livewindow." 103, "gui.bind." 106, while the timeline and add-clip names stay 1.
// No login is routed here, so the second-site row expects silence. The lists are compared in
// order, works manager before editing client.
TEST_F(HostMessageRouter, EachNotificationReachesItsClientsWithItsCode) {
  const struct {
    const char* label;
    int code;
    // Holds the notice's name for codes 1, 100 and 102. Code 101 carries its name in w3 instead,
    // and its w2 is a tag.
    void* w2;
    void* w3;
    Names heard;
  } cases[] = {
      {"upload notice",
       1,
       text("gui.upload.create_new_task"),
       nullptr,
       {"QWorksManager 100", "QMainClient 100"}},
      {"live window", 1, text("gui.livewindow.play_state"), nullptr, {"QMainClient 103"}},
      {"other bind name", 1, text("gui.bind.something"), nullptr, {"QMainClient 106"}},
      {"timeline", 1, text("gui.timeline.resolution_info"), nullptr, {"QMainClient 1"}},
      {"add-clip state",
       1,
       text("gui.operationcontainer.add_clip_state"),
       nullptr,
       {"QMainClient 1"}},
      {"not for the window", 1, text("user_pl.login"), nullptr, {}},
      {"prefix is case-sensitive", 1, text("Gui.upload.x"), nullptr, {}},
      {"no target", 1, nullptr, nullptr, {}},
      {"second site while logged out", 100, text("internal.uploaded-load"), nullptr, {}},
      {"first site whatever the login",
       101,
       text("tag"),
       text("internal.upload-vs"),
       {"QWorksManager 101"}},
      {"check video", 102, text("gui.check_vesto_video"), nullptr, {}},
      {"unknown code", 7, text("x"), nullptr, {}},
  };
  const std::thread::id ui = std::this_thread::get_id();
  for (const auto& c : cases) {
    stub_trace::clear();
    marker_count_ = 0;
    const std::thread::id worker = route(c.code, nullptr, c.w2, c.w3);
    // For the rows that expect nothing this is a real check, not a race: route() has already seen
    // the later marker handled, so a late entry cannot still be on its way.
    EXPECT_EQ(heard(), c.heard) << c.label;
    for (const auto& e : stub_trace::entries()) {
      // The marker is sent by a separate on_worker() call, and route() returns the thread of the
      // first call only, so its entry cannot be compared with `worker`.
      if (e.code == 4) continue;
      // Called on the sender's thread, handled on the UI thread.
      EXPECT_EQ(e.arrived_on, worker) << c.label;
      EXPECT_EQ(e.handled_on, ui) << c.label;
    }
  }
}

TEST_F(HostMessageRouter, UpgradeNoticesBecomeCaptionSignalsOnTheUiThread) {
  std::vector<std::pair<std::string, int>> got;
  std::vector<std::thread::id> threads;
  // Declared after the vectors, so it is destroyed first and takes the connections with it before
  // the lambdas' captured references end.
  QObject context;
  QCaptionWnd* caption = frame_->navigation();
  QObject::connect(caption, &QCaptionWnd::upgrade_download_progress, &context, [&](int percent) {
    got.emplace_back("progress", percent);
    threads.push_back(std::this_thread::get_id());
  });
  QObject::connect(caption, &QCaptionWnd::upgrade_query_error, &context, [&](int code) {
    got.emplace_back("query error", code);
    threads.push_back(std::this_thread::get_id());
  });
  const struct {
    const char* label;
    int code;
    // Passed as a number in w2: a percentage for code 201, an event for code 202. Event 2 becomes
    // a query error with the same number, event 4 becomes progress -1, and event 3 gives no
    // signal.
    std::intptr_t value;
    std::vector<std::pair<std::string, int>> got;
  } cases[] = {
      {"progress 0 is dropped", 201, 0, {}},
      {"progress", 201, 40, {{"progress", 40}}},
      {"query failed", 202, 2, {{"query error", 2}}},
      {"download failed", 202, 4, {{"progress", -1}}},
      {"other events", 202, 3, {}},
  };
  for (const auto& c : cases) {
    got.clear();
    route(c.code, nullptr, number(c.value), nullptr);
    EXPECT_EQ(got, c.got) << c.label;
  }
  // `threads` is not cleared between cases. It grows together with `got`, so when the cases above
  // match it holds three entries: those for 40, 2 and -1.
  for (const auto& t : threads) EXPECT_EQ(t, std::this_thread::get_id());
}

TEST_F(HostMessageRouter, LoginStateTellsTheUiThreadAndGatesSecondSiteNotices) {
  struct Heard {
    int code = 0;
    std::string user;
    // Kept for its address only. The text is copied inside the slot, because the record need not
    // outlive the signal.
    const void* record = nullptr;
    std::thread::id thread;
  };
  std::vector<Heard> wnd, info;
  QObject context;
  QObject::connect(frame_.get(), &MainFrame::notifyLoginWnd, &context, [&](int code, void* r) {
    wnd.push_back({code, static_cast<Login_Info*>(r)->user_name, r, std::this_thread::get_id()});
  });
  QObject::connect(frame_.get(), &MainFrame::notifyLoginInfo, &context, [&](void* r) {
    info.push_back({0, static_cast<Login_Info*>(r)->user_name, r, std::this_thread::get_id()});
  });
  // The counter belongs to the process and other tests may have raised it, so the end of the test
  // checks the difference. Of the steps, state 1 with user type 2 adds one; state 2 with user type
  // 1 does not.
  const int signed_in_before = bo::common::CStat::instance().value("mev-gui-login", 5);

  // The steps share one frame and depend on their order: the logged-out step expects its upload
  // notice to be heard because the flag set by the first step is still there. Run alone on a new
  // frame, it would find the flag unset.
  const struct {
    const char* label;
    int state;
    int user_type;
    bool login_wnd;     // notifyLoginWnd(1, ...) emitted
    bool upload_heard;  // a second-site notice afterwards reaches the works manager
  } steps[] = {
      {"logged in, external account", 1, 2, true, true},
      {"logged out keeps the flag", 3, 0, false, true},
      {"logged in, state 2", 2, 1, true, true},
      {"failed login clears it", 0, 0, true, false},
  };
  for (const auto& s : steps) {
    wnd.clear();
    info.clear();
    stub_trace::clear();
    marker_count_ = 0;
    auto record = std::make_unique<Login_Info>();
    record->login_state = s.state;
    record->user_type = s.user_type;
    record->user_name = "alice";
    // Used for comparing addresses only, since the record is freed before the check. The router's
    // copy is made while this record still lives, so the two addresses must differ.
    const Login_Info* original = record.get();
    on_worker([&] { frame_->routeHostMessage(&reply_, 0, nullptr, nullptr, record.get()); });
    // The service rewrites and may free its record before the UI thread runs.
    record->user_name = "rewritten";
    record.reset();
    // Does two jobs: it probes the login flag with a second-site notice, and its marker makes sure
    // that the login signals sent before it have been handled when the checks below run.
    route(100, nullptr, text("internal.uploading-update"), text("upload_pl"));

    ASSERT_EQ(info.size(), 1u) << s.label;
    EXPECT_EQ(info[0].user, "alice") << s.label;
    EXPECT_NE(info[0].record, original) << s.label;
    EXPECT_EQ(info[0].thread, std::this_thread::get_id()) << s.label;
    // An ASSERT because the lines below index the first element. State 3 is the one step without
    // this signal; the failed login, state 0, does emit it.
    ASSERT_EQ(wnd.size(), s.login_wnd ? 1u : 0u) << s.label;
    if (s.login_wnd) {
      EXPECT_EQ(wnd[0].code, 1);
      EXPECT_EQ(wnd[0].user, "alice");
    }
    Names expected = {"QWorksManager 0"};
    if (s.upload_heard) expected.push_back("QWorksManager 100");
    EXPECT_EQ(heard(), expected) << s.label;
  }
  // Only the sign-in with an external account counts.
  EXPECT_EQ(bo::common::CStat::instance().value("mev-gui-login", 5), signed_in_before + 1);
}

TEST_F(HostMessageRouter, BindingNoticesTravelAsWideTextsToTheUiThread) {
  std::vector<std::pair<std::wstring, std::thread::id>> prompts, results;
  QObject context;
  // The frame answers both notices with modal boxes (the binding prompt, the
  // timed notice): each is closed as soon as it runs.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    // With no modal widget open, or one that is not a dialog, the cast gives null and the tick
    // does nothing.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  // Has to run before the first route(): a modal box opens while route() pumps events, and its
  // nested loop would keep route() from returning. Timers still fire inside that loop, so the box
  // gets closed.
  closer.start(5);
  QObject::connect(
      frame_.get(), &MainFrame::notify_login_bind_prompt, &context,
      [&](std::wstring json) { prompts.emplace_back(json, std::this_thread::get_id()); });
  QObject::connect(
      frame_.get(), &MainFrame::notify_login_bind_result, &context,
      [&](std::wstring json) { results.emplace_back(json, std::this_thread::get_id()); });
  std::wstring prompt = L"{\"band_type\":\"0\",\"user_type\":\"1\"}";
  std::wstring result = L"{\"band_result\":\"false\"}";
  route(1, nullptr, text("gui.bind.login_bind_prompt"), prompt.data());
  route(1, nullptr, text("gui.bind.login_bind_result"), result.data());
  ASSERT_EQ(prompts.size(), 1u);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(prompts[0].first, prompt);
  EXPECT_EQ(results[0].first, result);
  EXPECT_EQ(prompts[0].second, std::this_thread::get_id());
  // The signals come in addition to the normal routing: each binding notice still reaches the
  // editing client as code 106.
  EXPECT_EQ(heard(), (Names{"QMainClient 106", "QMainClient 106"}));
}

TEST_F(HostMessageRouter, EffectPackNoticesStoreTheirKeys) {
  const struct {
    const char* label;
    // Code 5 carries the status in w2 and the digest in w3. Status 4 is stored as "4" and 100 as
    // "1"; status 2 stores the digest alone, and 0 stores nothing even though a digest is given.
    std::intptr_t status;
    const char* md5;
    std::vector<std::pair<std::wstring, std::wstring>> stored;
  } cases[] = {
      {"downloaded", 4, "0A1B", {{L"effect_file_md5", L"0A1B"}, {L"effect_download_status", L"4"}}},
      {"unpacked", 100, nullptr, {{L"effect_download_status", L"1"}}},
      {"other status with a digest", 2, "FF", {{L"effect_file_md5", L"FF"}}},
      {"no status", 0, "FF", {}},
  };
  for (const auto& c : cases) {
    // Forgets the messages of building the frame and of the previous case, so that only this
    // notice's config writes are collected.
    host_.clear();
    route(5, nullptr, number(c.status), text(c.md5));
    std::vector<std::pair<std::wstring, std::wstring>> stored;
    for (const auto& m : host_.messages()) {
      if (m.name != "service-name.basic.put-config") continue;
      bo::common::Json_Document doc;
      ASSERT_TRUE(doc.parse(m.payload)) << c.label;
      // Keys are looked up in this fixed order, so the order inside one JSON text does not matter.
      // A key whose text comes back empty counts as not stored.
      for (const wchar_t* key : {L"effect_file_md5", L"effect_download_status"})
        if (!doc.get_string(key).empty()) stored.emplace_back(key, doc.get_string(key));
    }
    EXPECT_EQ(stored, c.stored) << c.label;
  }
}

// What the works manager reads of each notification, noted as it hears it.
struct Read {
  int code = 0;
  std::string buffer;  // the buffer's text, narrow or wide
  std::string name;
  std::string login;  // "state user password" of a login record
  std::wstring payload;
  // Compares every field, so what note_read leaves untouched must be 0 or empty in the expected
  // rows too.
  bool operator==(const Read&) const = default;
};
// Guards g_read between the observer and the test. The list is global because the observer is a
// plain function without an argument for the test's own data.
std::mutex g_read_lock;
std::vector<Read> g_read;

// Copies everything into owned strings during the call, since the pointers need not stay valid
// after it. Which argument holds what depends on the code: a login record in w3 for 0, a wide
// buffer in w1 and the name in w2 for 100, a narrow buffer in w1 and the name in w3 for 101.
void note_read(QWorksManager*, int code, void* w1, void* w2, void* w3) {
  Read r;
  r.code = code;
  if (code == 0 && w3) {
    const auto* info = static_cast<const Login_Info*>(w3);
    r.login = std::to_string(info->login_state) + " " + info->user_name + " " + info->password;
  }
  if (code == 100) {
    r.buffer = bo::common::to_utf8_string(upload_page::wideBufferText(w1));
    r.name = w2 ? static_cast<const char*>(w2) : "";
    // Only the "gui.upload" names bring a wide text in w3. Other code 100 notices may carry a
    // narrow one there, such as "upload_pl", which must not be read as wchar_t.
    if (r.name.rfind("gui.upload", 0) == 0 && w3) r.payload = static_cast<const wchar_t*>(w3);
  }
  if (code == 101) {
    r.buffer = upload_page::narrowBufferText(w1);
    r.name = w3 ? static_cast<const char*>(w3) : "";
  }
  std::lock_guard<std::mutex> guard(g_read_lock);
  g_read.push_back(r);
}

std::vector<Read> reads() {
  std::lock_guard<std::mutex> guard(g_read_lock);
  return g_read;
}

TEST_F(HostMessageRouter, NoticesBeforeThePagesExistReachThemInOrderOnceBuilt) {
  // A frame as it is before its first paint: no works manager, no
  // material centre yet.
  frame_.reset();
  // The fixture's frame already has its pages, so it is replaced. It is reset first because
  // make_unique would otherwise build the new frame while the old one still exists.
  frame_ = std::make_unique<MainFrame>("");
  ASSERT_FALSE(frame_->hiddenPagesBuilt());
  {
    std::lock_guard<std::mutex> guard(g_read_lock);
    g_read.clear();
  }
  // Installed before the pages are built, so that it also hears the early notices when they are
  // handed on. It is removed at the end, as it would otherwise stay set for later tests.
  QWorksManager::setHostMessageObserver(&note_read);

  // The senders' records and buffers, rewritten and freed once each call
  // has returned, as the services do.
  auto login = std::make_unique<Login_Info>();
  login->login_state = 1;
  login->user_name = "alice";
  login->password = "secret";
  auto first_site = std::make_unique<Memory_Buffer>(nullptr, 64, 1);
  first_site->append("upload.updateupload", 19);
  const std::wstring list_text = L"[{\"id\":7}]";
  auto second_site = std::make_unique<Memory_Buffer>(nullptr, 64, 1);
  // The length is in bytes, not characters: the 10 characters take 40 bytes where wchar_t has 4.
  // No terminator is appended.
  second_site->append(list_text.data(), static_cast<uint32_t>(list_text.size() * sizeof(wchar_t)));
  std::wstring task = L"{\"id\":9}";
  std::string first_name = "internal.upload-vs";
  std::string second_name = "internal.uploaded-load";
  on_worker([&] {
    // The login has to go first: it opens the gate for the second-site notice at the end, which
    // would otherwise be dropped instead of kept for the pages.
    frame_->routeHostMessage(&reply_, 0, nullptr, nullptr, login.get());
    frame_->routeHostMessage(&reply_, 101, first_site.get(), nullptr, first_name.data());
    frame_->routeHostMessage(&reply_, 1, nullptr, text("gui.upload.create_new_task"), task.data());
    frame_->routeHostMessage(&reply_, 100, second_site.get(), second_name.data(), nullptr);
  });
  login->user_name = "rewritten";
  login.reset();
  first_site.reset();
  second_site.reset();
  // Assigning the same length overwrites the text in place, so a router that had kept the pointer
  // would deliver a row of x instead of the task.
  task.assign(task.size(), L'x');
  first_name.assign(first_name.size(), 'x');
  second_name.assign(second_name.size(), 'x');
  // Nobody hears them while the pages do not exist; the editing workspace
  // hears its share at once.
  route(4, nullptr, nullptr, nullptr);
  // The code 4 routed above serves only to flush the queue, and heard() filters it out. Of the
  // four notices, the editing client gets the upload task alone.
  EXPECT_TRUE(reads().empty());
  EXPECT_EQ(heard(), (Names{"QMainClient 100"}));

  frame_->buildHiddenPages();
  // Later notices follow the early ones.
  on_worker([&] {
    // Has no buffer, so its row is told from the early code 101 notice by an empty buffer text. It
    // must come last.
    frame_->routeHostMessage(&reply_, 101, nullptr, nullptr, text("internal.upload-vs"));
  });
  // Starts at a value the login does not have, so reaching 1 proves that the signal came.
  int material_state = -1;
  QObject context;
  QObject::connect(frame_->materialClient(), &MaterialClient::notify_login_info, &context,
                   [&](int state, void*) { material_state = state; });

  // One row for each routed notice, in the order sent. The task went in as code 1 and is read as
  // 100. In "1 alice " the trailing space is followed by the empty password.
  const std::vector<Read> expected = {
      // The password is no business of the pages: the copy does not keep it.
      {0, "", "", "1 alice ", L""},
      {101, "upload.updateupload", "internal.upload-vs", "", L""},
      {100, "", "gui.upload.create_new_task", "", L"{\"id\":9}"},
      {100, "[{\"id\":7}]", "internal.uploaded-load", "", L""},
      {101, "", "internal.upload-vs", "", L""},
  };
  EXPECT_EQ(reads().size(), expected.size());
  const std::vector<Read> got = reads();
  // Bounded by the shorter list, so a wrong count is reported above without reading past the end,
  // and the rows both lists have are still compared.
  for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
    EXPECT_EQ(got[i], expected[i]) << i;
  // Events are pumped here because the login state from the early notice may reach the material
  // client only through the event loop.
  EXPECT_TRUE(pump_until([&] { return material_state == 1; }));
  QWorksManager::setHostMessageObserver(nullptr);
}

}  // namespace
