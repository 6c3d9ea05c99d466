// What a person sees of each screen and dialog with the built skin: every
// visible button shows words or a picture, and no words are cut off.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPushButton>

#include "services/gui/dialogs/bind_user.h"
#include "services/gui/dialogs/login_bind_prompt.h"
#include "services/gui/dialogs/login_wnd.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/save/qclip_save_dlg.h"
#include "services/gui/editing/save/qmv_save_completed_wnd.h"
#include "services/gui/editing/save/qphoto_save_wnd.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/shell/about_wnd.h"
#include "services/gui/shell/feedback_wnd.h"
#include "services/gui/shell/setting_wnd.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/vs_upload_add_dialog.h"
#include "services/gui/widgets/program_font.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/works/qupload_panel_base.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_pallo_panel.h"
#include "services/gui/works/upload_vesto_panel.h"
#include "tests/services/gui/frame/recording_host.h"
#include "tests/support/qt_pump.h"
#include "tests/support/visible_controls_qt.h"

namespace {

// Handling one event may post others, such as a layout or a repaint, so a single round could leave
// the window half arranged.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

QString lines(const QStringList& list) { return list.join(QLatin1Char('\n')); }

// Notes whether the frame's hidden pages existed when it was first painted.
class FirstPaintWatch : public QObject {
 public:
  explicit FirstPaintWatch(MainFrame* frame) : m_frame(frame) { frame->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter runs before the frame handles the event, so this is the state ahead of the first
    // painting; painted keeps later paints from overwriting it.
    if (watched == m_frame && event->type() == QEvent::Paint && !painted) {
      painted = true;
      pagesAtFirstPaint = m_frame->hiddenPagesBuilt();
    }
    return false;
  }
  // Tells a frame painted without its pages from one never painted, since pagesAtFirstPaint is
  // false for both.
  bool painted = false;
  bool pagesAtFirstPaint = false;

 private:
  MainFrame* m_frame;
};

// Gives each test a shown main frame with the built skin and the program's font. Skin root, font,
// login opener and upload runners outlive a test, so SetUp sets them before the frame is made and
// TearDown undoes them after it is gone.
class ScreensLook : public testing::Test {
 protected:
  void SetUp() override {
    setSkinRoot(QStringLiteral(ARO_TEST_SKIN_ROOT));
    // The program's own font, as the running program has it.
    savedFont = QApplication::font();
    applyProgramFont();
    UiRegistry::instance().reset();
    // A modal dialog would wait in its own event loop for a person; these replacements return at
    // once.
    QWorksManager::setLoginWindowOpener([] {});
    upload_runners::setDialogRunner([](QDialog*) { return 0; });
    upload_runners::setWarningRunner([](QWidget*, const QString&, bool) { return 0; });
    frame = std::make_unique<MainFrame>("Aro://|user|");
    frame->show();
    settle();
  }
  void TearDown() override {
    // Goes first, while the dialog replacements still hold, and so that clearing the sheet has no
    // frame to restyle.
    frame.reset();
    qApp->setStyleSheet(QString());
    QWorksManager::setLoginWindowOpener(nullptr);
    upload_runners::setDialogRunner(nullptr);
    upload_runners::setWarningRunner(nullptr);
    setSkinRoot(QString());
    QApplication::setFont(savedFont);
  }

  // Shows a window over the main frame and checks it as a person would.
  void expectLegible(QWidget* window, const char* name) {
    // Both checks are EXPECTs, so blank controls do not keep cut-off words from being reported;
    // the lists after << are worked out again only on failure.
    SCOPED_TRACE(name);
    window->show();
    settle();
    EXPECT_TRUE(aro::test::blankControls(window).isEmpty())
        << name << " shows blank controls:\n"
        << lines(aro::test::blankControls(window)).toStdString();
    EXPECT_TRUE(aro::test::clippedTexts(window).isEmpty())
        << name << " cuts words off:\n"
        << lines(aro::test::clippedTexts(window)).toStdString();
  }

  // Declared first and so destroyed last: the frame may still call the host while it goes.
  Recording_Host host;
  QFont savedFont;
  std::unique_ptr<MainFrame> frame;
};

}  // namespace

TEST_F(ScreensLook, EveryClientOfTheMainFrameShowsItsControls) {
  struct Case {
    FeatureType client;
    const char* name;
  };
  const Case cases[] = {
      {FeaturePhotoMv, "photo slide-show"}, {FeatureEmbellish, "embellish"},
      {FeatureCutJoin, "cut and join"},     {FeatureWorks, "works manager"},
      {FeatureUpload, "upload side"},
  };
  for (const Case& c : cases) {
    frame->responseFeatureTypeChanged(c.client, nullptr);
    expectLegible(frame.get(), c.name);
    // The features up to cut and join's 5 share the workspace, which gets a second look without
    // its start page; the works and upload sides get one look.
    if (c.client > FeatureCutJoin) continue;
    // The workspace under the start page, as it is once material arrived.
    frame->mainClient()->responsenitialisehide(true);
    expectLegible(frame.get(), c.name);
  }
}

// The first window is painted before the hidden pages exist, with the
// skin's sheet set before its widgets were made: building the pages and
// setting the sheet again over every widget, as when it came after them,
// change none of its pixels.
TEST_F(ScreensLook, TheFirstWindowLooksTheSameWhateverIsBuiltOrStyledAfterIt) {
  // The fixture's frame has already been shown and settled, so a fresh one is needed. Assignment
  // alone would build the new frame while the old one was still alive and registered as the
  // current one.
  frame.reset();
  frame = std::make_unique<MainFrame>("Aro://|user|");
  FirstPaintWatch watch(frame.get());
  EXPECT_FALSE(frame->hiddenPagesBuilt());
  frame->show();
  ASSERT_TRUE(aro::test::pump_until([&] { return frame->hiddenPagesBuilt(); }));
  EXPECT_TRUE(watch.painted);
  EXPECT_FALSE(watch.pagesAtFirstPaint);
  settle();
  const QImage first = frame->grab().toImage();
  frame->initSkin();
  settle();
  const QImage restyled = frame->grab().toImage();
  // Fatal on a mismatch, because the loop below uses the first picture's bounds to read both.
  ASSERT_EQ(first.size(), restyled.size());
  int differing = 0;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) differing += first.pixel(x, y) != restyled.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(ScreensLook, SaveCompletedWindowShowsEveryChoice) {
  QMvSaveCompletedWnd* window = frame->mainClient()->saveCompletedWindow();
  for (int feature : {1, 2}) {
    SaveCompletedParam saved;
    saved.file_path = "/tmp/a.mp4";
    saved.feature = feature;
    window->setSavedWork(saved);
    window->setFeature(feature);
    expectLegible(window, feature == 1 ? "saved slide-show" : "saved embellished video");
  }
  window->hide();
}

// Each dialog has its own scope and is gone before the next is shown. They are opened with show(),
// not exec(), so no modal loop holds up the test.
TEST_F(ScreensLook, DialogsShowTheirControls) {
  {
    loginWnd dialog(frame.get());
    expectLegible(&dialog, "login");
  }
  {
    BindUser dialog(frame.get(), 1);
    expectLegible(&dialog, "account binding");
  }
  {
    LoginBindPrompt dialog(frame.get(), 0, 1);
    expectLegible(&dialog, "binding prompt");
  }
  {
    aboutAroWnd dialog(frame.get());
    expectLegible(&dialog, "about");
  }
  {
    feedBackWnd dialog(frame.get());
    expectLegible(&dialog, "feedback");
  }
  {
    QPhotoSaveWnd dialog(frame.get(), 1, QString());
    expectLegible(&dialog, "save");
  }
  {
    QClipSaveDlg dialog(frame.get(), {}, false);
    expectLegible(&dialog, "save segments");
  }
  {
    QVsUploadAddDialog dialog(frame.get());
    expectLegible(&dialog, "upload to the first site");
  }
}

// A published video's row in either site's 已上传 list, hovered: its 播放
// and 删除 buttons show their pictures.
TEST_F(ScreensLook, UploadedListsShowThePlayAndDeleteButtonsOfAHoveredRow) {
  frame->responseFeatureTypeChanged(FeatureWorks, nullptr);
  QWorksManager* manager = frame->worksManager();
  QUploadWorksPanel* sites = manager->uploadWorksPanel();
  // Each site's uploaded list has the code after its upload page: 5 and 6 for the first site, 9
  // and 10 for the second.
  const struct {
    int code;
    QUploadPanelBase* page;
    const char* name;
  } lists[] = {{6, sites->firstSitePage(), "first site's uploaded list"},
               {10, sites->secondSitePage(), "second site's uploaded list"}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    manager->slotResponseClicked(list.code);
    // Nobody is logged in, so the prompt is put away by hand to uncover the list.
    manager->showLoginPrompt(false);
    QTableViewWithPageNumber* table = list.page->uploadedTable();
    QStandardItemModel* model = table->model();
    // The row must exist before its cells are filled, as item() gives null for a cell that has
    // none; the fixed row 0 relies on the list starting empty.
    model->appendRow(upload_page::emptyRow());
    model->item(0, 1)->setData(QStringLiteral("normal"), UploadRoleStateKey);
    model->item(0, 2)->setText(QStringLiteral("walk"));
    model->item(0, 15)->setText(QStringLiteral("V1"));
    settle();
    ASSERT_TRUE(table->table()->isVisible());
    // Plays the part of the pointer: the slot is called for row 0, and the buttons are then looked
    // up as cell widgets in columns 13 and 14.
    list.page->slotUploadingListOperation(model->index(0, 2), 0);
    for (const int column : {13, 14}) {
      QWidget* cell = table->table()->indexWidget(model->index(0, column));
      ASSERT_NE(cell, nullptr) << column;
      EXPECT_TRUE(cell->isVisible()) << column;
    }
    expectLegible(frame.get(), list.name);
  }
}

TEST_F(ScreensLook, EverySettingsTabShowsItsControls) {
  settingWnd dialog(frame.get());
  const char* const tabs[] = {"basic_tab_btn_settingWnd", "hotkey_tab_btn_settingWnd",
                              "path_tab_btn_settingWnd"};
  for (const char* tab : tabs) {
    // Found by object name; a renamed button gives null and stops the test here.
    auto* button = dialog.findChild<QPushButton*>(tab);
    ASSERT_NE(button, nullptr) << tab;
    button->click();
    expectLegible(&dialog, tab);
  }
}
