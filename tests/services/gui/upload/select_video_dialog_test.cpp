/*
 * Drives a SelectVideoDialog with no real service or message box behind it and checks what it
 * shows and what it sends. The fixture scripts the wide replies for the category list, the
 * duplicate check and the add request, and swaps the warning box for a runner that records its
 * text. A test then picks a file with setVideoFile, changes the form's widgets, calls
 * upload_video, and reads either the bubble text or the JSON recorded for "upload_pl.add". The
 * categories are there as soon as the dialog is built, so a test that wants others sets that reply
 * first.
 */
#include "services/gui/upload/select_video_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegExpValidator>

#include <filesystem>
#include <fstream>

#include "common/json/json_document.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "tests/services/gui/upload/fake_upload_host.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

QString u8(const char* text) { return QString::fromUtf8(text); }

class SelectVideoDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = aro::test::make_temp_subdir("form");
    host.answer_wide("upload_pl.get_category", L"{\"data\":[]}");
    host.answer_wide("upload_pl.check_exist_upload", L"{\"is_exist\":\"false\"}");
    host.answer_wide("upload_pl.add", L"");
    // The runner outlives a single test and captures this fixture, so TearDown has to take it out
    // again. It reads answer on each call, which lets a test change its reply between two
    // questions.
    upload_runners::setWarningRunner([this](QWidget*, const QString& text, bool) {
      warnings << text;
      return answer;
    });
  }
  void TearDown() override { upload_runners::setWarningRunner(nullptr); }

  std::wstring file(const std::string& name, std::uintmax_t size) {
    const fs::path p = dir / name;
    { std::ofstream(p, std::ios::binary); }
    // The stream above is closed by now, so the size set here stays. Growing the file instead of
    // writing it lets a test ask for 10 GiB without filling the disk, where the file system
    // supports holes.
    fs::resize_file(p, size);  // sparse
    return p.wstring();
  }
  // The one "upload_pl.add" task sent, read back.
  std::map<std::wstring, std::wstring> sentTask(std::wstring* raw = nullptr) {
    const auto calls = host.calls_to("upload_pl.add");
    // Non-fatal on purpose: the ASSERT macros cannot be used in a function that returns a value. A
    // wrong count is recorded as a failure, and with nothing sent an empty map comes back.
    EXPECT_EQ(calls.size(), 1u);
    if (calls.empty()) return {};
    if (raw) *raw = calls[0].payload;
    bo::common::Json_Document d;
    EXPECT_TRUE(d.parse(calls[0].payload));
    EXPECT_TRUE(d.select(L"tasks"));
    std::map<std::wstring, std::wstring> out;
    for (const wchar_t* key : {L"file_name", L"sort_id", L"info_title", L"info_description",
                               L"info_tags", L"info_category", L"info_password", L"info_mirlet",
                               L"info_bind_third", L"file_uuid", L"works_file_id", L"ft_type"})
      out[key] = d.item_string(key);
    return out;
  }

  // Declared first, so it is installed before the other members exist and uninstalled after they
  // are gone. The dialogs are locals of the test bodies and end earlier still.
  Fake_Upload_Host host;
  fs::path dir;
  QStringList warnings;
  // What the replaced warning box returns: 1 confirms the question, 0 declines it.
  int answer = 1;
};

// An empty data array makes the dialog fall back to its own table. Its 21 ids run from 1 to 40, so
// they have gaps, and a button is looked up by id and not by position.
TEST_F(SelectVideoDialogTest, WithoutServiceCategoriesTheFixedTwentyOneAreUsed) {
  SelectVideoDialog form;
  const auto& cats = form.categories();
  ASSERT_EQ(cats.size(), 21u);
  EXPECT_EQ(cats.begin()->first, 1);
  EXPECT_EQ(cats.begin()->second, u8("娱乐"));
  EXPECT_EQ(cats.rbegin()->first, 40);
  EXPECT_TRUE(form.categoryButton(1)->isChecked());
  EXPECT_EQ(form.categoryArea()->height() % SelectVideoDialog::ROW_HEIGHT, 0);

  form.setVideoFile(file("a.mp4", 100), 0, L"", 0);
  form.categoryButton(40)->click();
  form.upload_video();
  EXPECT_EQ(sentTask()[L"info_category"], L"40");
}

// The repeated id 7 keeps its first name, which leaves two categories out of three entries. The
// default category stays 1 although the service did not list it, so no button is checked and the
// request still says 1.
TEST_F(SelectVideoDialogTest, ServiceCategoriesWithoutIdOneLeaveNoButtonCheckedAndSendOne) {
  host.answer_wide("upload_pl.get_category",
                   L"{\"data\":[{\"id\":\"7\",\"name\":\"甲\",\"url\":\"x\"},"
                   L"{\"id\":\"7\",\"name\":\"乙\"},{\"id\":\"3\",\"name\":\"丙\"}]}");
  SelectVideoDialog form;
  ASSERT_EQ(form.categories().size(), 2u);
  EXPECT_EQ(form.categories().at(7), u8("甲"));
  EXPECT_FALSE(form.categoryButton(3)->isChecked());
  EXPECT_FALSE(form.categoryButton(7)->isChecked());
  form.slotClickVideoType(99);  // not a category: ignored
  form.setVideoFile(file("b.mp4", 10), 0, L"", 0);
  form.upload_video();
  EXPECT_EQ(sentTask()[L"info_category"], L"1");
}

TEST_F(SelectVideoDialogTest, CategoryButtonsFlowIntoRowsOf469) {
  int rows = 0;
  auto places = SelectVideoDialog::flowButtons({200, 200, 41, 10}, &rows);
  // 0+200+14, 214+200+14 = 428 fit; 428+41+14 = 483 > 469 wraps.
  EXPECT_EQ(places, (std::vector<QPoint>{{0, 0}, {214, 0}, {0, 30}, {55, 30}}));
  EXPECT_EQ(rows, 2);
  // A button takes its width plus 14. 456 + 14 = 470 is over 469, so it wraps even from the start
  // of a row; 455 + 14 = 469 just fits.
  places = SelectVideoDialog::flowButtons({456}, &rows);
  EXPECT_EQ(places, (std::vector<QPoint>{{0, 30}}));  // too wide: the first row stays empty
  EXPECT_EQ(rows, 2);
  places = SelectVideoDialog::flowButtons({455}, &rows);
  EXPECT_EQ(places, (std::vector<QPoint>{{0, 0}}));
  EXPECT_EQ(rows, 1);
}

// Each step repairs the problem just reported, so the next check in the chain becomes visible: no
// file, too large, empty, blank title, missing password, already uploaded. Reordering the checks
// in the dialog breaks this test.
TEST_F(SelectVideoDialogTest, TheUploadButtonChecksInOrderAndShowsEachProblemInTheBubble) {
  SelectVideoDialog form;
  form.upload_video();
  EXPECT_EQ(form.bubbleText(), u8("请选择您要上传的视频"));

  // Exactly 10 * 1024^3 bytes is already refused, and as soon as the file is set; one byte less,
  // further down, is accepted.
  const std::wstring big = file("big.mp4", 10737418240ULL);
  form.setVideoFile(big, 0, L"", 0);
  EXPECT_EQ(form.bubbleText(), u8("视频超过10G不能上传"));
  form.upload_video();
  EXPECT_EQ(form.bubbleText(), u8("视频超过10G不能上传"));

  form.setVideoFile(file("almost.mp4", 10737418239ULL), 0, L"", 0);
  EXPECT_FALSE(form.bubbleVisible());
  EXPECT_TRUE(form.uploadEnabled());

  form.setVideoFile(file("empty.mp4", 0), 0, L"", 0);
  // Unlike the size limit, an empty file leaves the button enabled and is only refused on upload.
  EXPECT_TRUE(form.uploadEnabled());
  form.upload_video();
  EXPECT_EQ(form.bubbleText(), u8("该文件大小为0K,无法上传"));

  const std::wstring ok = file("ok.mp4", 1000);
  form.setVideoFile(ok, 0, L"", 0);
  EXPECT_EQ(form.titleText(), "ok");
  form.titleEdit()->setText("  ");
  form.upload_video();
  EXPECT_EQ(form.bubbleText(), u8("视频标题不能为空"));

  form.titleEdit()->setText("ok");
  form.passwordButton()->click();
  form.upload_video();
  EXPECT_EQ(form.bubbleText(), u8("请输入密码"));

  // The reply changes after the file was set, so this passes only if upload_video itself asks the
  // service again.
  host.answer_wide("upload_pl.check_exist_upload", L"{\"is_exist\":\"true\"}");
  form.upload_video();
  EXPECT_EQ(form.bubbleText(), u8("您已经上传过该视频"));
  EXPECT_FALSE(form.uploadEnabled());
  EXPECT_TRUE(host.calls_to("upload_pl.add").empty());

  // A cleared form that had a file names nothing any more.
  form.setVideoFile(L"", 0, L"", 0);
  form.upload_video();
  EXPECT_EQ(form.bubbleText(), u8("选择的文件不存在"));

  form.setVideoFile((dir / "gone.mp4").wstring(), 0, L"", 0);
  EXPECT_EQ(form.bubbleText(), u8("您要上传的视频不存在"));
}

TEST_F(SelectVideoDialogTest, AddRequestCarriesTheTaskKeysInOrder) {
  SelectVideoDialog form;
  int result = -1;
  QObject::connect(&form, &SelectVideoDialog::notifyDialogHelp, [&](int r) { result = r; });
  const std::wstring path = file("clip one.mp4", 4096);
  form.setVideoFile(path, 0, L"", 0);
  form.titleEdit()->setText(u8("我的旅行视频合集"));
  form.passwordButton()->click();
  form.passwordEdit()->setText("abc");
  form.publicButton()->click();  // back to public: the password is not sent
  form.upload_video();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(form.uploadEnabled());
  std::wstring raw;
  auto task = sentTask(&raw);
  EXPECT_EQ(task[L"file_name"], path);
  EXPECT_EQ(task[L"info_title"], L"我的旅行视频合集");
  EXPECT_EQ(task[L"info_description"], L"我的旅行视频合集 该视频由Aro创作、上传");
  // The first tag is the title cut to its first four characters, here from eight; the shorter
  // title "ab" further down is kept whole.
  EXPECT_EQ(task[L"info_tags"], L"我的旅行,Aro上传");
  EXPECT_EQ(task[L"info_password"], L"");
  EXPECT_EQ(task[L"info_mirlet"], L",");
  EXPECT_EQ(task[L"info_bind_third"], L"000");
  EXPECT_EQ(task[L"works_file_id"], L"0");
  EXPECT_EQ(task[L"ft_type"], L"0");
  // A parsed document would not show the order, so the keys are located in the raw text and each
  // must start after the one before.
  std::size_t last = 0;
  for (const wchar_t* key :
       {L"\"file_name\"", L"\"sort_id\"", L"\"info_title\"", L"\"info_description\"",
        L"\"info_tags\"", L"\"info_category\"", L"\"info_password\"", L"\"info_mirlet\"",
        L"\"info_bind_third\"", L"\"file_uuid\"", L"\"works_file_id\"", L"\"ft_type\""}) {
    const std::size_t at = raw.find(key);
    ASSERT_NE(at, std::wstring::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  // The next task element gets the next sort number.
  const int first = std::stoi(task[L"sort_id"]);
  // sentTask expects a single add request, so the first one has to be dropped before the form is
  // used again.
  host.clear();
  form.setVideoFile(path, 0, L"", 0);
  form.titleEdit()->setText("ab");
  form.passwordButton()->click();
  form.passwordEdit()->setText("pw1");
  form.upload_video();
  task = sentTask();
  EXPECT_EQ(std::stoi(task[L"sort_id"]), first + 1);
  EXPECT_EQ(task[L"info_tags"], L"ab,Aro上传");
  EXPECT_EQ(task[L"info_password"], L"pw1");
}

TEST_F(SelectVideoDialogTest, PasswordTakesAtMostTwelveLettersOrDigits) {
  SelectVideoDialog form;
  const QValidator* v = form.passwordEdit()->validator();
  ASSERT_NE(v, nullptr);
  // The text is taken by value because QValidator::validate wants a string it may modify.
  auto accepts = [v](QString text) {
    int pos = 0;
    return v->validate(text, pos) == QValidator::Acceptable;
  };
  EXPECT_TRUE(accepts("abcDEF123456"));
  EXPECT_FALSE(accepts("abcDEF1234567"));
  EXPECT_FALSE(accepts("ab-1"));
  EXPECT_FALSE(accepts(u8("密码")));
}

TEST_F(SelectVideoDialogTest, QuitAsksOnlyWhileAFileCanStillBeSent) {
  SelectVideoDialog form;
  std::vector<int> results;
  QObject::connect(&form, &SelectVideoDialog::notifyDialogHelp,
                   [&](int r) { results.push_back(r); });
  form.setVideoFile(file("q.mp4", 10), 0, L"", 0);
  // Declining keeps the form as it is: no signal, and the path stays. Confirming, below, emits 0
  // and clears the path.
  answer = 0;
  form.quit();
  EXPECT_EQ(warnings, QStringList{u8("您确定取消上传吗？")});
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(form.pathText().isEmpty());
  answer = 1;
  form.quit();
  EXPECT_EQ(results, std::vector<int>{0});
  EXPECT_TRUE(form.pathText().isEmpty());

  // An already uploaded file disables the button: quitting does not ask.
  warnings.clear();
  host.answer_wide("upload_pl.check_exist_upload", L"{\"is_exist\":\"true\"}");
  form.setVideoFile(file("q.mp4", 10), 0, L"", 0);
  form.quit();
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
}

TEST_F(SelectVideoDialogTest, AWorkOfAnOlderWorksListSendsItsKindAndUuid) {
  const std::wstring path = file("cut.mp4", 10);
  const fs::path saved = fs::path(AppFolders::saved_dir());
  const std::string listed = fs::path(path).string();
  // The dialog finds the work by its file path in this list, which yields kind 3 and the listed
  // uuid; a file in no list sends kind 0, as the add request test shows.
  aro::test::write_file(saved / "clip_video.cfg",
                        "{\"works_count\":1,\"video_works\":[{\"file_path\":\"" + listed +
                            "\",\"file_uuid\":\"U-42\"}]}");
  SelectVideoDialog form;
  form.setVideoFile(path, 0, L"", 0);
  form.upload_video();
  auto task = sentTask();
  EXPECT_EQ(task[L"ft_type"], L"3");
  EXPECT_EQ(task[L"file_uuid"], L"U-42");
  // The saved folder is not this test's own temporary folder, so a list left behind could reach
  // later dialogs.
  fs::remove(saved / "clip_video.cfg");
}

}  // namespace
