// Styled edits, the menu style, the left panel and the scroll area.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include "services/gui/widgets/customize_left_background.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/customize_menu.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// The edit-state constants index this array, so its order must follow them. The tests compare
// whole strings, so even the uneven spacing counts. The last two entries hold the same text: both
// error states look alike.
const char* const kLineSheets[] = {
    "QLineEdit {border: 1px solid rgb(214,219,226);border-radius: 2px;padding: 7px;background: "
    "white; "
    "color: #BBBBBB; font: \"Arial\"}",
    "QLineEdit {border: 1px solid rgb(214,219,226);border-radius: 2px;padding: 7px;background: "
    "white; "
    "color: #666666; font: \"Arial\"}",
    "QLineEdit {border: 1px solid rgb(50,180,233); border-radius: 2px;padding: 7px;background: "
    "white; "
    "color: #666666; font: \"Arial\"}",
    "QLineEdit {border: 1px solid rgb(239,63,34); border-radius: 2px;padding: 7px;background: "
    "white; "
    "color: #FF0000; font: \"Arial\"}",
    "QLineEdit {border: 1px solid rgb(239,63,34); border-radius: 2px;padding: 7px;background: "
    "white; "
    "color: #FF0000; font: \"Arial\"}",
};

// sendEvent delivers the event synchronously, so the widget's focus handling has finished when
// this returns. The widget needs neither to be shown nor to own the real keyboard focus.
void focus(QWidget* w, bool in) {
  QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(w, &event);
}

}  // namespace

// The hint is real text inside the edit, so text() returns it while it shows. Focus-in has to
// clear it, and focus-out puts it back only if nothing was typed.
TEST(CustomizeLineEdit, HintShowsGreyClearsOnFocusAndReturnsWhenLeftEmpty) {
  CustomizeLineEdit edit(nullptr, QString::fromUtf8("用户名"));
  EXPECT_EQ(edit.text(), QString::fromUtf8("用户名"));
  EXPECT_EQ(edit.styleSheet(), kLineSheets[EditHint]);
  focus(&edit, true);
  EXPECT_TRUE(edit.text().isEmpty());
  EXPECT_EQ(edit.styleSheet(), kLineSheets[EditFocused]);
  focus(&edit, false);
  EXPECT_EQ(edit.text(), QString::fromUtf8("用户名"));
  EXPECT_EQ(edit.styleSheet(), kLineSheets[EditHint]);

  // The second round leaves text behind, so focus-out must pick the normal sheet instead of
  // bringing the hint back.
  focus(&edit, true);
  edit.setText("alice");
  focus(&edit, false);
  EXPECT_EQ(edit.text(), "alice");
  EXPECT_EQ(edit.styleSheet(), kLineSheets[EditNormal]);
  focus(&edit, true);  // a typed text stays
  EXPECT_EQ(edit.text(), "alice");
}

// The echo mode depends on whether the hint is showing. The hint must stay readable, so it uses
// Normal; once focus clears it, the mode becomes Password.
TEST(CustomizeLineEdit, PasswordIsHiddenOnlyWhileEditing) {
  CustomizeLineEdit edit(nullptr, QString::fromUtf8("密码"));
  edit.setPasswordMode();
  EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
  focus(&edit, true);
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
  edit.setText("secret");
  focus(&edit, false);
  // Losing the focus does not reveal a typed password. Only an edit left empty, which gets its
  // hint back, returns to Normal.
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
  focus(&edit, true);
  edit.clear();
  focus(&edit, false);
  EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
  EXPECT_EQ(edit.text(), QString::fromUtf8("密码"));
}

TEST(CustomizeLineEdit, ErrorShowsAtTheNextFocusAndKeepsTheText) {
  CustomizeLineEdit edit(nullptr, "hint");
  // setError only records the state here: the sheet stays the hint's until the next focus-in.
  edit.setError(true);
  EXPECT_TRUE(edit.isError());
  EXPECT_EQ(edit.styleSheet(), kLineSheets[EditHint]);
  focus(&edit, true);
  EXPECT_EQ(edit.styleSheet(), kLineSheets[EditError]);
  // With the error set, focus-in leaves the text alone, whereas without it the same event would
  // have cleared the hint.
  EXPECT_EQ(edit.text(), "hint");
}

TEST(CustomizeLineEdit, EmptySheetReappliesTheStoredOne) {
  CustomizeLineEdit edit(nullptr, "hint");
  for (int state = EditHint; state <= EditSecondError; ++state) {
    SCOPED_TRACE(state);
    // A foreign sheet goes on first, so the comparison below passes only if setStateStyleSheet
    // really applies the stored sheet again.
    edit.setStyleSheet("QLineEdit{}");
    edit.setStateStyleSheet(state, QString());
    EXPECT_EQ(edit.styleSheet(), kLineSheets[state]);
  }
  // A non-empty sheet replaces the stored one for that state. The next two lines wipe the widget's
  // sheet and ask for the stored one, which must now be the blue one and not the default.
  edit.setStateStyleSheet(EditSecondError, "QLineEdit {color: blue;}");
  edit.setStyleSheet("QLineEdit{}");
  edit.setStateStyleSheet(EditSecondError, QString());
  EXPECT_EQ(edit.styleSheet(), "QLineEdit {color: blue;}");
  // The valid states are the five entries of kLineSheets, so 5 is one past the end. The call must
  // neither store nor apply the red sheet.
  edit.setStateStyleSheet(5, "QLineEdit {color: red;}");  // no such state
  EXPECT_EQ(edit.styleSheet(), "QLineEdit {color: blue;}");
}

// Trimming only decides whether the edit counts as empty. The text "   \n " trims to nothing, so
// the hint returns, while "  crashed on save " is kept with its outer spaces.
TEST(CustomizeEdit, WorksOnTheTrimmedPlainText) {
  CustomizeEdit edit(nullptr, QString::fromUtf8("请描述问题"));
  QString hintSheet = kLineSheets[EditHint];
  // The multi-line edit uses the same sheets with another selector, so the expected text is
  // derived from the line edit's table.
  hintSheet.replace("QLineEdit", "QTextEdit");
  EXPECT_EQ(edit.styleSheet(), hintSheet);
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("请描述问题"));
  focus(&edit, true);
  EXPECT_TRUE(edit.toPlainText().isEmpty());
  edit.setPlainText("   \n ");
  focus(&edit, false);
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("请描述问题"));
  focus(&edit, true);
  edit.setPlainText("  crashed on save ");
  focus(&edit, false);
  EXPECT_EQ(edit.toPlainText(), "  crashed on save ");
  QString normalSheet = kLineSheets[EditNormal];
  normalSheet.replace("QLineEdit", "QTextEdit");
  EXPECT_EQ(edit.styleSheet(), normalSheet);
}

TEST(CustomizeMenu, FramelessWhitePopupWithTheMenuSheet) {
  CustomizeMenu menu(QString::fromUtf8("设置"));
  EXPECT_EQ(menu.objectName(), "CustomMenu");
  EXPECT_EQ(menu.windowTitle(), "CustomMenu");
  EXPECT_TRUE(menu.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(menu.windowFlags() & Qt::Popup);
  EXPECT_TRUE(menu.autoFillBackground());
  // menuStyleSheet() is the raw text, and the widget carries the result of skinSheet(), in which
  // the picture paths start at the skin root.
  EXPECT_EQ(menu.styleSheet(), skinSheet(CustomizeMenu::menuStyleSheet()));
  EXPECT_TRUE(CustomizeMenu::menuStyleSheet().startsWith(
      "QMenu::item { width:70px; height:26px; border-radius: 2px; padding:0px 0px 0px 30px; color: "
      "#686868; } \t\t\t\t\t\t QMenu::item:selected:enabled"));
  EXPECT_TRUE(menu.styleSheet().contains("url(" + skinRoot() + "/res/setting/menu_item_down.png)"));
  menu.addAction("one");
  // popup() returns at once, unlike exec(), so the test can check the menu and close it itself.
  menu.popup(QPoint(10, 10));
  QCoreApplication::processEvents();
  EXPECT_TRUE(menu.isVisible());
  menu.close();
}

TEST(CustomizeLeftBackground, LaysOutLogoNameAndLink) {
  CustomizeLeftBackground panel(nullptr);
  EXPECT_EQ(panel.size(), QSize(188, 250));
  EXPECT_EQ(panel.logoLabel()->pos(), QPoint(30, 50));
  EXPECT_EQ(panel.logoLabel()->size(), QSize(64, 64));
  EXPECT_EQ(panel.nameLabel()->text(), "Aro");
  // Integer division gives x = 137 / 2 = 68, and y = 50 + 64 + 10 = 124. The link below it then
  // starts at 124 + 22 + 20 = 166.
  EXPECT_EQ(panel.nameLabel()->geometry(), QRect((187 - 50) / 2, 50 + 64 + 10, 50, 22));
  EXPECT_EQ(panel.feedbackLink()->text(), QString::fromUtf8("提交反馈"));
  EXPECT_EQ(panel.feedbackLink()->geometry(),
            QRect((187 - 50) / 2, 50 + 64 + 10 + 22 + 20, 50, 16));
  const QImage shot = panel.grab().toImage();
  // Column 187 is the last one of the 188-pixel panel, so this checks the colour drawn along its
  // right edge. grab() renders the panel without showing it.
  EXPECT_EQ(shot.pixelColor(187, 100), QColor(227, 232, 235));
}

TEST(CustomizeLeftBackground, FeedbackLinkClosesTheDialogThenOpensFeedback) {
  QDialog dialog;
  // The dialog is the panel's parent and deletes it, so the test must not.
  auto* panel = new CustomizeLeftBackground(&dialog);
  int feedbackRuns = 0;
  bool dialogClosedFirst = false;
  // The runner stands in for the real feedback dialog and captures locals by reference. It is
  // static, so it has to be reset before this test returns.
  CustomizeLeftBackground::setFeedbackDialogRunner([&] {
    ++feedbackRuns;
    // The state is sampled inside the runner, because after the click it could no longer tell
    // which came first, the closing or the feedback.
    dialogClosedFirst = dialog.result() == QDialog::Rejected && !dialog.isVisible();
  });
  dialog.show();
  // A false argument must do nothing: no feedback run, and the dialog stays open.
  panel->link_feedback(false);
  EXPECT_EQ(feedbackRuns, 0);
  EXPECT_TRUE(dialog.isVisible());
  QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(panel->feedbackLink(), &release);
  EXPECT_EQ(feedbackRuns, 1);
  EXPECT_TRUE(dialogClosedFirst);
  CustomizeLeftBackground::setFeedbackDialogRunner(nullptr);
}

TEST(QCustomizeScrollArea, RunsHorizontallyUntilTold) {
  QCustomizeScrollArea area;
  EXPECT_TRUE(area.isHorizontal());
  area.setHorizontal(false);
  EXPECT_FALSE(area.isHorizontal());
}
