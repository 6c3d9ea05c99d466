// The feedback dialog against the simulated open API: the form's checks,
// the report exactly as the server decodes it, the detector's short form,
// and every way the report can fail.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/shell/feedback_report.h"
#include "services/gui/shell/feedback_wnd.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/warning_wnd.h"
#include "tests/services/gui/shell/shell_test_util.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"

namespace {

using shell_test::Modal_Script;
using sitesim::Peer;

const char kPath[] = "/v2/feedback/receive.json";
// Modal_Script reports a message box as its class and text together, and the tests compare the
// whole string, so a change of wording in the dialog has to be made here too.
const char kFailed[] = "WarningWnd::QWarningWnd: 反馈失败，请稍后重试";
const char kTaken[] = "WarningWnd::QTimerWarningWnd: 反馈成功";

// What a test types into the dialog. The defaults pass the form's checks, even with no area,
// provider or e-mail, so a test sets only the fields it is about.
struct Form {
  // Index into featureButtons, counted from 0; -1 leaves every button unchecked.
  int feature = 2;
  std::string description = "it broke";
  std::string area;
  int provider = 0;
  std::string phone = "13800000000";
  std::string email;
};

class FeedbackDialog : public aro::test::Sitesim_Fixture {
 protected:
  // The order matters: the host entry is in place before the frame is built, and the messages
  // recorded up to then are cleared last, so that detector() sees only what the test causes.
  // Clearing drops the messages but keeps the answer set for the user id.
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    write_settings({{"site1_client_id", "testclient42"}});
    // The simulated site has to expect the same client id as the settings hold; with different
    // ones the report is refused, as one of the failure cases shows.
    sim().set_value("site1_feedback_client_id", "testclient42");
    set_feedback_timeouts_ms(2000, 3000);
    // The draft outlives the dialog that wrote it. It is dropped before and after each test, or a
    // report that failed in one test would fill the form of the next.
    feedBackWnd::forgetDraft();
    MainFrame::setTrayProbe([] { return false; });
    host_.answer("service-find.mev-json", [](const aro::test::Recorded_Message& m) {
      if (m.target != "user_pl.get-userid") return 0;
      const std::wstring reply = L"{\"user_id\":\"31337\"}";
      // p2 carries the reply buffer. The size is in bytes and includes the terminator: the 19
      // characters of this reply plus one make 80 bytes where wchar_t has four.
      reinterpret_cast<Memory_Buffer*>(m.p2)->append(
          reply.c_str(), static_cast<uint32_t>((reply.size() + 1) * sizeof(wchar_t)));
      return 0;
    });
    GUI_Framework::instance().set_host_entry(host_.host_entry());
    frame_ = std::make_unique<MainFrame>("");
    host_.clear();
  }
  void TearDown() override {
    feedBackWnd::forgetDraft();
    // The frame goes while the host entry is still set, so anything it sends on its way out still
    // finds a host; only then is the entry taken away.
    frame_.reset();
    GUI_Framework::instance().set_host_entry(nullptr);
    MainFrame::setTrayProbe(nullptr);
    set_feedback_timeouts_ms(0, 0);
    Sitesim_Fixture::TearDown();
  }

  // Writes every field, empty ones too, so a draft already in the dialog does not show through.
  // The exception is feature -1, which leaves the buttons as they are.
  static void fill(feedBackWnd* d, const Form& form) {
    if (form.feature >= 0) d->featureButtons[form.feature]->setChecked(true);
    d->description->setPlainText(QString::fromStdString(form.description));
    d->location->setText(QString::fromStdString(form.area));
    d->provider->setCurrentIndex(form.provider);
    d->phone->setText(QString::fromStdString(form.phone));
    d->mail->setText(QString::fromStdString(form.email));
  }

  // Opens the dialog from the caption menu, hands it to use and answers
  // what follows; the dialogs seen.
  std::vector<std::string> openDialog(const std::function<void(feedBackWnd*)>& use) {
    // The script has to exist before the click, because the click does not return until the modal
    // dialog is closed; the step runs inside that call. A failed ASSERT in the step leaves only
    // the lambda, not the test.
    Modal_Script script({[&](QDialog* d) {
      auto* dialog = qobject_cast<feedBackWnd*>(d);
      ASSERT_NE(dialog, nullptr);
      use(dialog);
    }});
    frame_->navigation()->clickFeedBack();
    return script.seen();
  }

  // The same, filling the dialog and submitting it.
  std::vector<std::string> submit(const Form& form) {
    return openDialog([&](feedBackWnd* dialog) {
      fill(dialog, form);
      dialog->submitButton->click();
    });
  }

  // The user id lookup goes out under the same message name, so the target has to be compared as
  // well.
  std::vector<aro::test::Recorded_Message> detector() const {
    std::vector<aro::test::Recorded_Message> out;
    for (const auto& m : host_.messages())
      if (m.name == "service-find.mev-json" && m.target == "detector.feedback") out.push_back(m);
    return out;
  }

  // The report as the server decoded it, member by member.
  static std::vector<std::pair<std::string, std::string>> decoded(const std::string& body) {
    // The report is JSON inside the form field "data". The result has one entry for each of the
    // fourteen keys, or none if the JSON does not parse, which is what the size check in the test
    // below tells apart.
    bo::common::Json_Document doc;
    std::vector<std::pair<std::string, std::string>> out;
    if (!doc.parse(bo::common::to_wide(sitesim::form_value(body, "data")))) return out;
    for (const char* key :
         {"summary", "issuetype", "description", "area", "userop", "userip", "userphone",
          "useremail", "versioninfo", "createtime", "userid", "questionid", "peerid", "platform"})
      out.emplace_back(key, bo::common::to_utf8_string(doc.get_string(bo::common::to_wide(key))));
    return out;
  }

  aro::test::Plugin_Harness host_;
  std::unique_ptr<MainFrame> frame_;
};

// A fresh form shows its fields as untouched: the grey border of the hint
// and normal states, not the red one kept for a field in error.
TEST_F(FeedbackDialog, AFreshFormShowsNoFieldInError) {
  feedBackWnd dialog(frame_.get());
  for (CustomizeLineEdit* edit : {dialog.location, dialog.phone, dialog.mail}) {
    // Only the text of the style sheet is searched. If the colours were written another way, such
    // as in hex, this check would pass without proving anything, and the grey one below would
    // fail.
    EXPECT_FALSE(edit->styleSheet().contains(QStringLiteral("239,63,34")))
        << edit->styleSheet().toStdString();
    EXPECT_TRUE(edit->styleSheet().contains(QStringLiteral("214,219,226")))
        << edit->styleSheet().toStdString();
  }
}

// Each row breaks one rule and leaves the rest valid. The hint's own text and a description of
// mere white space count as missing, and an e-mail address does not stand in for the phone number.
TEST_F(FeedbackDialog, FirstMissingFieldGetsTheBubbleAndNothingIsSent) {
  Form no_feature;
  no_feature.feature = -1;
  Form hint;
  hint.description = "请尽量提供详细信息，感谢您的配合！";
  Form blank;
  blank.description = "  \n ";
  Form mail_only;
  mail_only.phone = " ";
  mail_only.email = "a@example.org";
  const struct {
    const char* label;
    Form form;
    const char* field;  // the label the bubble points at
  } cases[] = {
      {"no feature", no_feature, "question"},
      {"hint as description", hint, "description"},
      {"blank description", blank, "description"},
      {"e-mail without phone", mail_only, "phone"},
  };
  for (const auto& c : cases) {
    // The widgets are read while the dialog is open and judged after it has closed, so the values
    // are carried out in these locals.
    bool open_after = false;
    bool bubble_shown = false;
    QPoint tip;
    QPoint expected;
    Modal_Script script({[&](QDialog* d) {
      auto* dialog = qobject_cast<feedBackWnd*>(d);
      fill(dialog, c.form);
      dialog->submitButton->click();
      // Still visible after the click means that the form refused to submit. This has to be read
      // before the reject below, which closes the dialog and lets the modal call return.
      open_after = dialog->isVisible();
      bubble_shown = dialog->bubble->isVisible();
      const std::string field = c.field;
      // For a missing phone number the bubble is measured against the contact label, not the phone
      // field itself.
      const QWidget* target = field == "question"      ? dialog->questionLabel
                              : field == "description" ? static_cast<QWidget*>(dialog->description)
                                                       : dialog->contactLabel;
      expected = target->pos();
      tip = dialog->bubble->pos();
      // Changing the field takes the bubble away.
      dialog->phone->setText("1");
      EXPECT_FALSE(dialog->bubble->isVisible()) << c.label;
      dialog->reject();
    }});
    frame_->on_feedback_action();
    EXPECT_TRUE(open_after) << c.label;
    EXPECT_TRUE(bubble_shown) << c.label;
    EXPECT_EQ(journal().count(Peer::site1, kPath), 0u) << c.label;
    // Only the height is compared, with 60 pixels of play, enough to tell that the bubble is near
    // its field without fixing its exact place.
    EXPECT_NEAR(tip.y(), expected.y(), 60) << c.label;
  }
  EXPECT_TRUE(detector().empty());
  EXPECT_FALSE(g_feedBackWndOpen);
}

// The values hold the characters that break a careless encoder: & and = divide form fields, a bare
// + decodes to a space, % starts an escape, and quotes and line breaks need escaping in JSON.
TEST_F(FeedbackDialog, ReportArrivesExactlyAndTheDetectorGetsTheEncodedShortForm) {
  Form form;
  form.feature = 4;
  form.description = "a&b+c%d=e \"quoted\" 'single'\nsecond line\t中文 ✓";
  form.area = "上海 & 北京";
  form.provider = 1;
  form.phone = "+86 138/0000";
  form.email = "a+b@example.org";
  EXPECT_EQ(submit(form), (std::vector<std::string>{"feedBackWnd", kTaken}));

  const auto posts = journal().find(Peer::site1, kPath, "POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].status, 200);
  EXPECT_EQ(sitesim::form_value(posts[0].body, "client_id"), "testclient42");
  const auto report = decoded(posts[0].body);
  ASSERT_EQ(report.size(), 14u);
  std::map<std::string, std::string> v(report.begin(), report.end());
  EXPECT_EQ(v["summary"], "ARO-上传视频");
  // Buttons count from 0 and issue codes from 1, so feature 4 is reported as M-5.
  EXPECT_EQ(v["issuetype"], "M-5");
  EXPECT_EQ(v["description"], form.description);
  EXPECT_EQ(v["area"], form.area);
  EXPECT_EQ(v["userop"], "电信");
  EXPECT_EQ(v["userip"], "192.168.1.1");
  EXPECT_EQ(v["userphone"], form.phone);
  EXPECT_EQ(v["useremail"], form.email);
  EXPECT_EQ(v["versioninfo"], "2.0.1.1200");
  EXPECT_EQ(v["userid"], "31337");
  EXPECT_EQ(v["platform"], "linux");
  // The id is built from values that differ from run to run, so it is checked against the report's
  // own peer id and time, joined with the phone number by hyphens.
  EXPECT_EQ(v["questionid"], v["peerid"] + "-" + v["createtime"] + "-" + form.phone);
  EXPECT_FALSE(v["createtime"].empty());

  const auto told = detector();
  ASSERT_EQ(told.size(), 1u);
  bo::common::Json_Document payload;
  ASSERT_TRUE(payload.parse(told[0].payload));
  const std::string body = bo::common::to_utf8_string(payload.get_string(L"body"));
  // Every value is encoded, so the body splits into exactly its nine pairs.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t at = 0;
  // Running up to and including size() means that a trailing & gives one more, empty pair, which
  // fails the check for =. A bare & in the description "a&b+c%d=e" would end the content at "a"
  // and start a pair named "b+c%d".
  while (at <= body.size()) {
    std::size_t amp = body.find('&', at);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(at, amp - at);
    const std::size_t eq = pair.find('=');
    ASSERT_NE(eq, std::string::npos) << pair;
    pairs.emplace_back(pair.substr(0, eq), sitesim::url_decode(pair.substr(eq + 1)));
    at = amp + 1;
  }
  // The vectors are compared in order, so the sequence of the pairs counts too. Phone and e-mail
  // share one value, and key repeats the questionid that the site received.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"issuetype", "M-5"},
      {"content", form.description},
      {"uregion", form.area},
      {"uasn", "电信"},
      {"contact", form.phone + "-" + form.email},
      {"uid", "31337"},
      {"key", v["questionid"]},
      {"peerid", v["peerid"]},
      {"version", "2.0.1.1200"},
  };
  EXPECT_EQ(pairs, expected);
}

TEST_F(FeedbackDialog, UnchosenProviderAndMissingUserIdAreReportedAsTheyAre) {
  // Replaces the answer from SetUp, so the lookup succeeds but writes no reply, and the report
  // carries user id 0. The frame already exists here, so the id cannot have been fetched and kept
  // when it was built.
  host_.answer("service-find.mev-json", 0);
  Form form;
  form.feature = 0;
  EXPECT_EQ(submit(form), (std::vector<std::string>{"feedBackWnd", kTaken}));
  const auto posts = journal().find(Peer::site1, kPath, "POST");
  ASSERT_EQ(posts.size(), 1u);
  auto report = decoded(posts[0].body);
  std::map<std::string, std::string> v(report.begin(), report.end());
  // Entry 0 of the provider list is the prompt to choose one; its text is sent as it stands and
  // does not stop the report.
  EXPECT_EQ(v["userop"], "请选择");
  EXPECT_EQ(v["userid"], "0");
  EXPECT_EQ(v["summary"], "ARO-图片MV");
}

TEST_F(FeedbackDialog, EveryFailureShowsPromptNineAndTellsTheDetectorNothing) {
  const struct {
    const char* label;
    std::function<void()> arrange;
  } cases[] = {
      {"refused result", [] { sim().set_value("site1_feedback_result", "FAIL"); }},
      {"wrong client id", [] { sim().set_value("site1_feedback_client_id", "someone-else"); }},
      {"server error",
       [] {
         sitesim::Fault f;
         f.status = 500;
         set_fault(Peer::site1, kPath, f);
       }},
      {"garbage JSON",
       [] {
         sitesim::Fault f;
         f.kind = sitesim::Fault_Kind::garbage_json;
         set_fault(Peer::site1, kPath, f);
       }},
      {"deeply nested JSON",
       [] {
         sitesim::Fault f;
         f.kind = sitesim::Fault_Kind::deep_json;
         set_fault(Peer::site1, kPath, f);
       }},
      {"no answer in time",
       [] {
         // The client gives up after 200 to 300 ms, long before the site's delay of 3000 ms is
         // over.
         set_feedback_timeouts_ms(200, 300);
         sitesim::Fault f;
         f.delay_ms = 3000;
         set_fault(Peer::site1, kPath, f);
       }},
      {"nobody listening",
       [] {
         write_settings(
             {{"site1_client_id", "testclient42"},
              {"site1_api_base",
               "https://127.0.0.1:" + std::to_string(aro::test::refused_loopback_port())}});
       }},
  };
  for (const auto& c : cases) {
    // Each round starts from a working site, or a fault from the round before could cause the
    // failure. The reset comes first and the client id is set again after it; the timeouts are
    // restored because one case shortens them.
    sim().reset();
    write_settings({{"site1_client_id", "testclient42"}});
    sim().set_value("site1_feedback_client_id", "testclient42");
    set_feedback_timeouts_ms(2000, 3000);
    host_.clear();
    c.arrange();
    // The draft of the failed round before is still kept at this point, but fill overwrites all of
    // it.
    EXPECT_EQ(submit(Form()), (std::vector<std::string>{"feedBackWnd", kFailed})) << c.label;
    EXPECT_TRUE(detector().empty()) << c.label;
  }
}

// A report the site did not take is not lost: the next form holds what was
// typed, in the colour of typed text, until a report is taken; the form
// after that starts empty.
TEST_F(FeedbackDialog, AReportNotTakenFillsTheNextFormUntilOneIsTaken) {
  sitesim::Fault refused;
  refused.status = 500;
  set_fault(Peer::site1, kPath, refused);
  Form form;
  // Feature and provider differ from the defaults of Form and of an empty dialog, so finding them
  // again proves that they were restored.
  form.feature = 3;
  form.description = "the join stops at 50 %";
  form.area = "杭州";
  form.provider = 2;
  form.email = "me@example.com";
  EXPECT_EQ(submit(form), (std::vector<std::string>{"feedBackWnd", kFailed}));

  sim().reset();
  write_settings({{"site1_client_id", "testclient42"}});
  sim().set_value("site1_feedback_client_id", "testclient42");
  // Nothing is filled in here: what the checks read comes from the draft alone, and the click
  // sends just that.
  const auto seen = openDialog([&](feedBackWnd* dialog) {
    EXPECT_EQ(dialog->featureGroup->checkedId(), 3);
    EXPECT_EQ(dialog->description->toPlainText().toStdString(), form.description);
    EXPECT_TRUE(dialog->description->styleSheet().contains(QStringLiteral("#666666")));
    EXPECT_EQ(dialog->location->text().toStdString(), form.area);
    EXPECT_EQ(dialog->provider->currentIndex(), 2);
    EXPECT_EQ(dialog->phone->text().toStdString(), form.phone);
    EXPECT_EQ(dialog->mail->text().toStdString(), form.email);
    // Sent as it stands, it is taken now.
    dialog->submitButton->click();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"feedBackWnd", kTaken}));
  ASSERT_EQ(journal().count(Peer::site1, kPath), 1u);
  EXPECT_EQ(detector().size(), 1u);

  openDialog([](feedBackWnd* dialog) {
    EXPECT_EQ(dialog->featureGroup->checkedId(), -1);
    // An empty description holds the hint as its real text, which is why the form's checks have to
    // treat that text as missing.
    EXPECT_EQ(dialog->description->toPlainText(), dialog->description->hintText());
    EXPECT_TRUE(dialog->phone->text().isEmpty());
    dialog->reject();
  });
}

}  // namespace
