/*
 * Drives the upload form for the second site against a fake host, without a server or a modal box.
 * The host's canned answers must be in place before a form is built, because the form fetches its
 * categories while it is constructed. A test then fills in path, title and password, calls
 * slotClickOK, and reads the result from the bubble text, the recorded warnings, the task id or
 * the packet that the host received.
 */
#include "services/gui/legacy/select_vs_video_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QValidator>

#include <filesystem>
#include <fstream>

#include "common/xml/command_packet.h"
#include "services/gui/upload/upload_runners.h"
#include "tests/services/gui/upload/fake_upload_host.h"
#include "tests/support/test_env.h"

namespace {

// Movies is second on purpose: the default selection is index 1, which a form that simply took the
// first entry would miss.
const char CATEGORIES[] =
    R"({"categories":[{"id":"1","term":"News","label":"资讯"},)"
    R"({"id":"2","term":"Movies","label":"电影"},{"id":"3","term":"Music","label":"音乐"}]})";

// Builds the reply to an add request. Only the error code varies; the id stays 42 even for
// refusals, so a test can tell whether a refused form wrongly kept it.
std::string addReply(int code) {
  return "<p><k>1</k><d><videos><item id='42' errorcode='" + std::to_string(code) +
         "' title='t'/></videos></d></p>";
}

class Vs_Form_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    host.answer("upload_vs.get_category", CATEGORIES);
    // Records the text and answers 1 at once, where a real message box would block the test.
    upload_runners::setWarningRunner([this](QWidget*, const QString& t, bool) {
      warnings << t;
      return 1;
    });
    folder = aro::test::make_temp_subdir("vsform");
    file = (folder / "clip.mp4").string();
    aro::test::write_file(file, "x");
  }
  // The runner is shared beyond this fixture and its lambda holds this, so it has to be cleared
  // before the fixture goes.
  void TearDown() override { upload_runners::setWarningRunner({}); }
  // Parses the last add packet the host received. Without a call the packet stays empty, and the
  // caller's check of its s field fails.
  Command_Packet sentAdd() {
    Command_Packet p;
    const auto calls = host.calls_to("upload_vs.add");
    if (!calls.empty()) Command_Packet::parse_text(calls.back().packet, p);
    return p;
  }

  Fake_Upload_Host host;
  QStringList warnings;
  std::filesystem::path folder;
  std::string file;
};

}  // namespace

TEST_F(Vs_Form_Test, CategoriesLoadWithMoviesSelected) {
  SelectVSVideoDialog form;
  ASSERT_EQ(form.categories().size(), 3u);
  EXPECT_EQ(form.selectedCategory(), 1);
  // Index 7 lies beyond the three categories and leaves the selection as it was.
  form.slotClickRadioVideoType(7);
  EXPECT_EQ(form.selectedCategory(), 1);
  form.slotClickRadioVideoType(2);
  EXPECT_EQ(form.selectedCategory(), 2);
}

TEST_F(Vs_Form_Test, RepliesDecideTheOutcome) {
  struct Case {
    int code;
    bool accepted;
    const char* bubble;
    const char* warning;
  };
  // Code 100 accepts the upload, 140 is explained in the form's bubble, and 104, which has no text
  // of its own, goes to a warning that quotes the number.
  const Case cases[] = {{100, true, "", ""},
                        {140, false, "您已经上传过该视频", ""},
                        {104, false, "", "未知错误, 错误号:104"}};
  for (const Case& c : cases) {
    warnings.clear();
    host.answer_method("upload.addupload", addReply(c.code));
    SelectVSVideoDialog form;
    // Stays -1 when the form does not close, so a refusal differs from any reported result.
    int result = -1;
    QObject::connect(&form, &SelectVSVideoDialog::notifyDialogHelp, [&](int r) { result = r; });
    form.setVideoPath(QString::fromStdString(file).toStdWString());
    form.setTitle("  My clip  ");
    form.slotClickOK();
    EXPECT_EQ(result == 1, c.accepted) << c.code;
    EXPECT_EQ(form.taskId(), c.accepted ? 42 : 0) << c.code;
    EXPECT_EQ(form.bubbleText(), QString::fromUtf8(c.bubble)) << c.code;
    EXPECT_EQ(warnings.join(""), QString::fromUtf8(c.warning)) << c.code;
  }
  // The packet comes from the last round of the loop. It shows that the title is trimmed, and that
  // the category travels as its term "Movies" and not as its label.
  const Command_Packet p = sentAdd();
  ASSERT_EQ(p.s, "upload.addupload");
  const auto& entry = p.lists.at("videos").entries.at(0);
  EXPECT_EQ(entry.value("title"), "My clip");
  EXPECT_EQ(entry.value("category"), "Movies");
  EXPECT_EQ(entry.value("public"), "all");
  EXPECT_EQ(entry.value("name"), "clip.mp4");
  EXPECT_EQ(entry.value("file"), file);
  host.answer_method("upload.addupload", "not a packet");
  SelectVSVideoDialog broken;
  broken.setVideoPath(QString::fromStdString(file).toStdWString());
  broken.setTitle("t");
  warnings.clear();
  broken.slotClickOK();
  EXPECT_EQ(warnings.join(""), QString::fromUtf8("解析字符后台命令失败"));
}

TEST_F(Vs_Form_Test, RefusedInputsShowOneBubble) {
  SelectVSVideoDialog form;
  // The checks run in a fixed order: path given, file exists, title not blank, password present.
  // Each step below repairs just one fault, so the next check in line is the one to answer.
  form.slotClickOK();
  EXPECT_EQ(form.bubbleText(), QString::fromUtf8("请选择您要上传的视频"));
  form.setVideoPath(L"/no/such/file.mp4");
  form.slotClickOK();
  EXPECT_EQ(form.bubbleText(), QString::fromUtf8("选择的文件不存在"));
  form.setVideoPath(QString::fromStdString(file).toStdWString());
  form.setTitle("   ");
  form.slotClickOK();
  EXPECT_EQ(form.bubbleText(), QString::fromUtf8("视频标题不能为空"));
  form.setTitle("t");
  form.passwordRadio()->setChecked(true);
  form.slotClickOK();
  EXPECT_EQ(form.bubbleText(), QString::fromUtf8("请输入密码"));
  EXPECT_TRUE(host.calls_to("upload_vs.add").empty());
  // Typing hides the bubble.
  form.passwordEdit()->setText("ab");
  EXPECT_EQ(form.bubbleText(), "");
}

TEST_F(Vs_Form_Test, TenGigabytesAreRefused) {
  const auto big = folder / "big.mp4";
  { std::ofstream out(big); }
  // Exactly 10 x 1024 x 1024 x 1024 bytes, the first size refused. Resizing sets the length
  // without writing the data, which keeps the test fast on file systems with sparse files.
  std::filesystem::resize_file(big, 10737418240ULL);
  SelectVSVideoDialog form;
  form.setVideoPath(big.wstring());
  form.setTitle("t");
  form.slotClickOK();
  EXPECT_EQ(form.bubbleText(), QString::fromUtf8("视频超过10G不能上传"));
  // One byte less passes. The path is not set again, so the form has to read the size at each
  // click.
  std::filesystem::resize_file(big, 10737418239ULL);
  host.answer_method("upload.addupload", addReply(100));
  form.slotClickOK();
  EXPECT_EQ(form.taskId(), 42);
  std::filesystem::remove(big);
}

TEST_F(Vs_Form_Test, PasswordTakesOnlyTwelveLettersOrDigits) {
  SelectVSVideoDialog form;
  QLineEdit* pw = form.passwordEdit();
  const QValidator* v = pw->validator();
  ASSERT_NE(v, nullptr);
  int pos = 0;
  // validate takes its text by non-const reference, so the samples must be variables. This one has
  // exactly twelve characters.
  QString ok = "abc123ABC789";
  QString tooLong = "abc123ABC7890";
  QString underscore = "ab_c";
  EXPECT_EQ(v->validate(ok, pos), QValidator::Acceptable);
  // Invalid, unlike Intermediate, makes a line edit reject the keystroke itself, so a thirteenth
  // character or an underscore cannot even be typed.
  EXPECT_EQ(v->validate(tooLong, pos), QValidator::Invalid);
  EXPECT_EQ(v->validate(underscore, pos), QValidator::Invalid);
  EXPECT_EQ(pw->maxLength(), 12);
}
