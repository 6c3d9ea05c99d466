// The warning boxes and their prompt table.

#include "services/gui/widgets/warning_wnd.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QRawFont>
#include <QTimer>

#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Runs action on the modal box once the helper has shown it; the helper's
// exec returns when the action (or the box itself) closes it.
void onceModal(std::function<void(QBaseDialogUI*)> action) {
  // A zero timer fires only once an event loop runs, here the one inside the box's exec. So
  // onceModal has to be called before the helper that blocks, and whatever the action captures by
  // reference must live until that helper returns.
  QTimer::singleShot(0, [action] {
    auto* box = qobject_cast<QBaseDialogUI*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    action(box);
  });
}

void pressKey(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
}

class WarningBoxTest : public testing::Test {
 protected:
  void SetUp() override { UiRegistry::instance().reset(); }
  void TearDown() override {
    // Passing 0 brings back the built-in interval: a later test expects 3000 although an earlier
    // one set 60000.
    WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(0);
    // The anchor can be a widget local to the test body, already destroyed by now, so the pointer
    // must not stay set for the next box.
    setDialogAnchor(nullptr);
  }
};

}  // namespace

// Because 18 and 19 are absent, position and id part after 17: entry 18 holds id 20. Lookups
// therefore have to go by id, not by index.
TEST(PromptTexts, TableHoldsThePromptsByIdWithoutEighteenAndNineteen) {
  struct Row {
    int id;
    const char* text;
  };
  const Row rows[] = {
      {0, "是否放弃本次编辑操作？"},
      {1, "%1个文件添加失败!\n请选择bmp、png、jpg格式图片"},
      {2, "%1个文件添加失败!\n请选择mp4、flv、avi、wmv、3gp\n mov、rmvb、mkv、mpg、mts格式的视频"},
      {3, "非常抱歉:(\n某些视频文件可能尚不支持或存在错误，将从素材区移除"},
      {4, "%1个文件添加失败!\n"},
      {5, "一个MV最多允许使用100张照片哦！\n 先瘦身再添加新的照片吧！"},
      {6, "是否要清空所有资源？"},
      {7, "保存路径不能为空！"},
      {8, "Aro已为您更新，需要重新运行Aro生效。\n是否保存未完成的作品，并关闭Aro?"},
      {9, "反馈失败，请稍后重试"},
      {10, "登录失败，请检查用户名密码"},
      {11, "名称不能为空"},
      {12, "请填写必填内容！"},
      {13, "存在同名的文件!"},
      {14, "保存路径不存在"},
      {15, "登录账号及密码不能为空"},
      {16, "请修改视频名称，该视频已存在！"},
      {17,
       "Aro无法为您保存此视频，非常抱歉:("
       "\n可能是由于格式不支持或媒体内容错误等原因\n\t建议更换素材再试试~"},
      {20, "是否进行跳转？"},
      {21, ""},
  };
  ASSERT_EQ(g_promptTexts.size(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < g_promptTexts.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(g_promptTexts[i].id, rows[i].id);
    EXPECT_EQ(g_promptTexts[i].text, QString::fromUtf8(rows[i].text));
    EXPECT_EQ(promptText(rows[i].id), QString::fromUtf8(rows[i].text));
  }
  // A missing id gives an empty text, the same result as id 21, whose prompt exists but is empty.
  for (int missing : {18, 19, -1, 22, 1000}) EXPECT_TRUE(promptText(missing).isEmpty()) << missing;
}

// Any number but 0 is inserted, negative ones too: prompt 1 with 3 starts with "3", and prompt 2
// with -2 starts with "-2".
TEST_F(WarningBoxTest, PromptNumberReplacesPercentOneUnlessZero) {
  struct Case {
    int index;
    int number;
    QString expected;
  };
  const Case cases[] = {
      {1, 0, promptText(1)},  // 0 shows the raw text, "%1" and all
      {1, 3, QString::fromUtf8("3个文件添加失败!\n请选择bmp、png、jpg格式图片")},
      {4, 12, QString::fromUtf8("12个文件添加失败!\n")},
      {2, -2, promptText(2).arg(-2)},
      {21, 0, QString()},  // an empty box
      {19, 0, QString()},  // no such prompt: an empty box, not a crash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.number));
    // The marker tells an empty box from an action that never ran, since two cases expect an empty
    // text.
    QString shown = "unset";
    onceModal([&](QBaseDialogUI* box) {
      shown = box->messageText();
      box->reject();
    });
    EXPECT_EQ(WarningWnd::askPrompt(nullptr, c.index, c.number, true, QString()), 0);
    EXPECT_EQ(shown, c.expected);
  }
}

// The boxes are created inside askWarning, so the test reaches their buttons by object name. Only
// OK answers 1; the other three ways of leaving answer 0.
TEST_F(WarningBoxTest, AnswersOkCancelCloseAndEscape) {
  struct Case {
    const char* name;
    std::function<void(QBaseDialogUI*)> answer;
    int result;
  };
  const Case cases[] = {
      {"OK", [](QBaseDialogUI* b) { b->findChild<QPushButton*>("btnOK_buttom")->click(); }, 1},
      {"Cancel", [](QBaseDialogUI* b) { b->findChild<QPushButton*>("btnCancel_buttom")->click(); },
       0},
      {"close",
       [](QBaseDialogUI* b) { b->findChild<QPushButton*>("m_btnClose_BaseDialogUI")->click(); }, 0},
      {"Escape", [](QBaseDialogUI* b) { pressKey(b, Qt::Key_Escape); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onceModal(c.answer);
    EXPECT_EQ(WarningWnd::askWarning(nullptr, "question", true, false, QString()), c.result);
  }
  // A one-button box closed by its title bar still answers 0.
  onceModal(
      [](QBaseDialogUI* b) { b->findChild<QPushButton*>("m_btnClose_BaseDialogUI")->click(); });
  EXPECT_EQ(WarningWnd::askPrompt(nullptr, 9, 0, false, QString()), 0);
  // No box may remain counted as open after it closes, whichever way it was answered.
  EXPECT_EQ(UiRegistry::instance().openDialogs(), 0);
}

TEST_F(WarningBoxTest, OneButtonBoxCentresOkAndHidesCancel) {
  struct Case {
    bool twoButtons;
    int okX;
    bool cancelShown;
  };
  // With two buttons, the 145-pixel group starts at (370 - 145) / 2 = 112, which puts Cancel at
  // 112 + 69 + 4 = 185. OK alone starts at (370 - 70) / 2 = 150.
  for (const Case& c : {Case{true, (370 - 145) / 2, true}, Case{false, (370 - 70) / 2, false}}) {
    SCOPED_TRACE(c.twoButtons);
    WarningWnd::QWarningWnd box(nullptr, "text", c.twoButtons, true, "also delete the file");
    box.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.size(), QSize(370, 168));
    EXPECT_EQ(box.title(), QString::fromUtf8("提示"));
    const int stripTop = 168 - 37;
    // The strip starts at y = 131 and ends one pixel short of the box on the left, right and
    // bottom: 1 + 368 = 369 of 370, and 131 + 36 = 167 of 168.
    EXPECT_EQ(box.findChild<QWidget*>("m_label_buttom")->geometry(), QRect(1, stripTop, 368, 36));
    EXPECT_EQ(box.okButton()->pos(), QPoint(c.okX, stripTop + 5));
    EXPECT_EQ(box.okButton()->size(), QSize(70, 26));
    EXPECT_EQ(box.cancelButton()->isVisible(), c.cancelShown);
    if (c.cancelShown) {
      EXPECT_EQ(box.cancelButton()->x(), c.okX + 69 + 4);
    }
    // The check box follows the OK button: x is 123 with two buttons and 161 with one, and y is
    // 131 + 5 - 31 = 105.
    EXPECT_EQ(box.checkBox()->pos(), QPoint(c.okX + 11, stripTop + 5 - 31));
    EXPECT_TRUE(box.checkBox()->isVisible());
    EXPECT_FALSE(box.isChecked());
  }
}

TEST_F(WarningBoxTest, AskPromptNeverShowsTheCheckBox) {
  // Starts as true, so the false expected below can only come from the action having run.
  bool checkBoxShown = true;
  onceModal([&](QBaseDialogUI* box) {
    checkBoxShown = box->findChild<QCheckBox*>()->isVisible();
    box->reject();
  });
  // askPrompt accepts a check box text but keeps the box hidden. askWarning shows it when its
  // fourth argument is true.
  WarningWnd::askPrompt(nullptr, 6, 0, true, "don't ask again");
  EXPECT_FALSE(checkBoxShown);

  QString boxText;
  onceModal([&](QBaseDialogUI* box) {
    checkBoxShown = box->findChild<QCheckBox*>()->isVisible();
    boxText = box->findChild<QCheckBox*>()->text();
    box->reject();
  });
  WarningWnd::askWarning(nullptr, "delete?", true, true, "don't ask again");
  EXPECT_TRUE(checkBoxShown);
  EXPECT_EQ(boxText, "don't ask again");
}

// The sheet is in place once the box is built, so it can be read without showing the box.
TEST_F(WarningBoxTest, CheckBoxPicturesComeFromTheSkin) {
  WarningWnd::QWarningWnd box(nullptr, QString(), true, true, "x");
  const QString sheet = box.checkBox()->styleSheet();
  EXPECT_TRUE(sheet.startsWith("QCheckBox{ color:#666666; font-size:12px; spacing: 5px;}"));
  EXPECT_TRUE(sheet.contains("url(" + skinRoot() + "/res/frame/button/checkbox_normal.png)"));
  EXPECT_TRUE(sheet.contains("url(" + skinRoot() + "/res/frame/button/checkbox_selected.png)"));
  EXPECT_TRUE(sheet.contains("url(" + skinRoot() + "/res/frame/button/checkbox_disable.png)"));
  EXPECT_EQ(box.checkBox()->size(), QSize(160, 14));
}

TEST_F(WarningBoxTest, TimerBoxAcceptsOnItsIntervalAndRejectsWhenClosedFirst) {
  // A short interval lets the box close itself quickly, and running out of time counts as
  // accepting, hence 1.
  WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(20);
  EXPECT_EQ(WarningWnd::showTimerWarning(nullptr, "saved", false), 1);
  EXPECT_EQ(WarningWnd::showTimerPrompt(nullptr, 14, 0), 1);

  // With a minute to go, the timer cannot be what closes the box, so the 0 must come from the
  // close button.
  WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(60000);
  onceModal(
      [](QBaseDialogUI* b) { b->findChild<QPushButton*>("m_btnClose_BaseDialogUI")->click(); });
  EXPECT_EQ(WarningWnd::showTimerWarning(nullptr, "saved", true), 0);
  EXPECT_EQ(UiRegistry::instance().openDialogs(), 0);
}

TEST_F(WarningBoxTest, TimerBoxShowsTheErrorOrTheOkIcon) {
  WarningWnd::QTimerWarningWnd error(nullptr, true);
  WarningWnd::QTimerWarningWnd ok(nullptr, false);
  EXPECT_EQ(error.size(), QSize(370, 202));
  EXPECT_EQ(error.icon().size(), QSize(40, 40));
  EXPECT_EQ(ok.icon().size(), QSize(40, 40));
  // Both icons are 40 by 40, so only comparing the pixels proves that the flag selects a different
  // picture.
  EXPECT_NE(error.icon().toImage(), ok.icon().toImage());
  EXPECT_EQ(WarningWnd::QTimerWarningWnd::defaultDisappearMs(), 3000);
}

TEST_F(WarningBoxTest, PromptBoxIsCentredOverTheMainFrame) {
  QWidget frame;
  // The frame is never shown; its geometry alone is enough to place the box.
  frame.setGeometry(100, 80, 1065, 711);
  setDialogAnchor(&frame);
  QPoint shownAt;
  onceModal([&](QBaseDialogUI* box) {
    shownAt = box->pos();
    box->accept();
  });
  EXPECT_EQ(WarningWnd::askPrompt(nullptr, 0, 0, true, QString()), 1);
  // x = 100 + 695 / 2 = 447 and y = 80 + 543 / 2 = 351, both halves rounded down.
  EXPECT_EQ(shownAt, QPoint(100 + (1065 - 370) / 2, 80 + (711 - 168) / 2));
}

TEST(PromptFont, PinnedCjkFontRendersEveryPromptCharacter) {
  const QFont font(QString::fromLatin1("WenQuanYi Micro Hei"));
  // Qt silently substitutes another family when the requested one is absent. QFontInfo reports the
  // font really in use, so a missing one fails here.
  ASSERT_EQ(QFontInfo(font).family(), QString::fromLatin1("WenQuanYi Micro Hei"));
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  for (const PromptText& prompt : g_promptTexts) {
    // UCS-4 yields whole code points, where UTF-16 could split a character into two surrogates.
    const QVector<uint> chars = prompt.text.toUcs4();
    for (uint c : chars) {
      // Line breaks, tabs and spaces only affect layout, so they need no visible glyph.
      if (c == '\n' || c == '\t' || c == ' ') continue;
      EXPECT_TRUE(raw.supportsCharacter(c)) << prompt.id << " U+" << std::hex << c;
    }
  }
}
