#include "services/gui/main/mainframe/mainframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "services/gui/material/material_client.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/web/qhome_web_page_wnd.h"
#include "services/gui/upload/upload_float_window.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/works_client.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/frameless_window.h"
#include "services/gui/widgets/skin_paths.h"
#include "tests/services/gui/frame/recording_host.h"
#include "tests/support/qt_pump.h"
#include "tests/support/test_env.h"

namespace {

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class MainFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    UiRegistry::instance().reset();
    // The works manager asks for the modal login window while nobody is
    // logged in.
    QWorksManager::setLoginWindowOpener([] {});
    // Files dropped on the works page open the upload dialogs: never modal here.
    upload_runners::setDialogRunner([](QDialog*) { return 0; });
    upload_runners::setWarningRunner([](QWidget*, const QString&, bool) { return 0; });
    frame = std::make_unique<MainFrame>("Aro://|user|");
  }
  void TearDown() override {
    frame.reset();
    QWorksManager::setLoginWindowOpener(nullptr);
    upload_runners::setDialogRunner(nullptr);
    upload_runners::setWarningRunner(nullptr);
  }

  Recording_Host host;
  std::unique_ptr<MainFrame> frame;
};

}  // namespace

TEST(MainFramePlacement, TopOfTheAvailableArea) {
  struct Case {
    QRect available;
    QPoint expected;
  };
  const QSize window(1065, 711);
  const Case cases[] = {
      {QRect(0, 0, 1280, 800), QPoint(107, 50)},       // free height 89: near the top
      {QRect(0, 0, 1920, 1110), QPoint(427, 50)},      // d = 199
      {QRect(0, 0, 1920, 1112), QPoint(427, 50)},      // d = 200: 150 above centre
      {QRect(0, 0, 1920, 1200), QPoint(427, 94)},      // d = 244
      {QRect(1280, 30, 1280, 800), QPoint(1387, 80)},  // a screen right of the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available.height());
    EXPECT_EQ(MainFrame::initialPosition(c.available, window), c.expected);
  }
}

TEST_F(MainFrameTest, BuildsFramelessWithTheWorkspaceShown) {
  EXPECT_EQ(frame->size(), QSize(1065, 711));
  EXPECT_EQ(frame->minimumSize(), QSize(1065, 701));
  EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(MainFrame::current(), frame.get());
  EXPECT_EQ(dialogAnchor(), frame.get());
  EXPECT_EQ(UiRegistry::instance().mainReceiver(), frame->materialClient());
  EXPECT_EQ(frame->mainClient()->objectName(), "mainClient_MainFrame");
  EXPECT_EQ(frame->navigation()->objectName(), "captionWnd_NavigationWnd");
  frame->show();
  settle();
  EXPECT_TRUE(frame->mainClient()->isVisible());
  EXPECT_FALSE(frame->homePage()->isVisible());
  EXPECT_FALSE(frame->worksManager()->isVisible());
  EXPECT_FALSE(frame->materialClient()->isVisible());
  EXPECT_FALSE(frame->uploadFloatWindow()->isVisible());

  frame.reset();
  EXPECT_EQ(MainFrame::current(), nullptr);
  EXPECT_EQ(dialogAnchor(), nullptr);
  EXPECT_EQ(UiRegistry::instance().mainReceiver(), nullptr);
}

TEST_F(MainFrameTest, LayoutAndBorder) {
  frame->show();
  frame->resize(1200, 800);
  settle();
  EXPECT_EQ(frame->navigation()->geometry(), QRect(0, 0, 1200, 70));
  EXPECT_EQ(frame->mainClient()->geometry(), QRect(1, 70, 1198, 729));
  EXPECT_EQ(frame->worksManager()->geometry(), QRect(1, 70, 1198, 729));
  const QImage shot = frame->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(0, 799)), QColor(63, 83, 116));
  EXPECT_EQ(QColor(shot.pixel(1199, 799)), QColor(63, 83, 116));
  EXPECT_EQ(QColor(shot.pixel(1199, 400)), QColor(63, 83, 116));
}

TEST_F(MainFrameTest, ClientSwitchingShowsOneClient) {
  struct Case {
    int client;
    bool home, workspace, material, works;
    int works_page;
  };
  const Case cases[] = {
      {6, false, false, false, true, 6}, {1, false, true, false, false, 6},
      {7, false, false, false, true, 7}, {8, false, false, true, false, 7},
      {5, false, true, false, false, 7}, {0, false, false, false, false, 7},
  };
  frame->show();
  settle();
  int previous = frame->currentClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    frame->responseShowUploadClient(static_cast<FeatureType>(c.client));
    EXPECT_EQ(frame->homePage()->isVisible(), c.home);
    EXPECT_EQ(frame->mainClient()->isVisible(), c.workspace);
    EXPECT_EQ(frame->materialClient()->isVisible(), c.material);
    EXPECT_EQ(frame->worksManager()->isVisible(), c.works);
    EXPECT_EQ(frame->worksManager()->page(), c.works_page);
    EXPECT_EQ(frame->currentClient(), c.client);
    EXPECT_EQ(frame->navigation()->currentClient(), c.client);
    if (c.client == 8) {
      EXPECT_EQ(frame->materialClient()->back_feature(), previous);
    }
    previous = c.client;
  }
  // An unknown number changes no client but becomes the current number.
  frame->responseShowUploadClient(static_cast<FeatureType>(9));
  EXPECT_FALSE(frame->mainClient()->isVisible());
  EXPECT_EQ(frame->currentClient(), 9);
}

TEST_F(MainFrameTest, FeatureSwitchTellsTheEngineTheModeOfTheFeatureShown) {
  frame->show();
  auto modes = [&] {
    std::vector<std::wstring> sent;
    for (const auto& c : host.calls())
      if (c.target == "multimedia.set_mode") sent.push_back(c.payload);
    return sent;
  };
  // What the switches tell the engine. (The frame's own start-up work, the
  // effect pack's check on its thread among it, asks the host for settings
  // meanwhile.)
  auto engine_calls = [&] {
    std::vector<std::string> sent;
    for (const auto& c : host.calls())
      if (c.target.rfind("multimedia.", 0) == 0) sent.push_back(c.target);
    return sent;
  };
  frame->responseFeatureTypeChanged(FeatureCutJoin, nullptr);
  EXPECT_EQ(frame->currentClient(), 5);
  ASSERT_EQ(modes().size(), 1u);
  EXPECT_NE(modes().back().find(L"\"mode\":\"5\""), std::wstring::npos);
  // The same client again does nothing at all: nothing for the engine, the
  // same client shown.
  const std::vector<std::string> after_switch = engine_calls();
  frame->responseFeatureTypeChanged(FeatureCutJoin, nullptr);
  EXPECT_EQ(engine_calls(), after_switch);
  EXPECT_EQ(frame->currentClient(), 5);
  EXPECT_EQ(frame->navigation()->currentClient(), 5);
  EXPECT_TRUE(frame->mainClient()->isVisible());

  // No feature holds material: the feature shown is the engine's mode.
  frame->responseShowUploadClient(FeaturePhotoMv);
  ASSERT_EQ(modes().size(), 2u);
  EXPECT_NE(modes().back().find(L"\"mode\":\"1\""), std::wstring::npos);
}

TEST_F(MainFrameTest, DropsGoToTheVisibleClientButNotFromTheBar) {
  frame->show();
  settle();
  auto drop = [&](QPoint at, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    // The toolkit hands a drop only to the widget that took the drag's entry.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &event);
    settle();
  };
  frame->responseShowUploadClient(FeatureUpload);
  drop(QPoint(500, 30), {"/tmp/on-bar.mp4"});
  EXPECT_TRUE(frame->worksManager()->uploadFiles().isEmpty());
  drop(QPoint(500, 300), {"/tmp/a.mp4", "/tmp/b.mp4"});
  EXPECT_EQ(frame->worksManager()->uploadFiles(), QStringList({"/tmp/a.mp4", "/tmp/b.mp4"}));
}

TEST_F(MainFrameTest, AWorkChosenInTheHiddenListOpensTheUploadSideOfItsSite) {
  int login_windows = 0;
  QWorksManager::setLoginWindowOpener([&] { ++login_windows; });
  frame->show();
  settle();
  QWorksManager* manager = frame->worksManager();
  auto choose = [&](const std::wstring& path, bool first_site) {
    WorksInfo work;
    work.file_path = path;
    work.to_first_site = first_site;
    emit frame->worksClient()->notify_upload_selected_file(FeaturePhotoMv, &work);
  };

  choose(L"/tmp/\u4f5c\u54c1 one.mp4", true);
  EXPECT_EQ(frame->currentClient(), FeatureUpload);
  EXPECT_TRUE(manager->isVisible());
  EXPECT_FALSE(frame->mainClient()->isVisible());
  EXPECT_EQ(frame->navigation()->currentClient(), FeatureUpload);
  // The first site's upload page (code 5); nobody is logged in, so the
  // login window is asked for.
  EXPECT_EQ(manager->currentTabCode(), 5);
  EXPECT_GT(login_windows, 0);

  // Already on the upload side: a second choice is not taken.
  int before = login_windows;
  choose(L"/tmp/two.mp4", false);
  EXPECT_EQ(manager->currentTabCode(), 5);
  EXPECT_EQ(login_windows, before);

  // From the workspace again, the second site's upload page (code 9).
  frame->responseShowUploadClient(FeaturePhotoMv);
  choose(L"/tmp/two.mp4", false);
  EXPECT_EQ(frame->currentClient(), FeatureUpload);
  EXPECT_EQ(manager->currentTabCode(), 9);

  // A record without a file only shows the upload side.
  frame->responseShowUploadClient(FeaturePhotoMv);
  choose(L"", true);
  EXPECT_EQ(frame->currentClient(), FeatureUpload);
  EXPECT_TRUE(manager->isVisible());
  EXPECT_EQ(manager->currentTabCode(), 9);
}

// The floating upload window opens under the navigation bar's upload
// button while the pointer is on it and there are uploads, and goes when
// the pointer has left both.
TEST_F(MainFrameTest, FloatingUploadWindowFollowsTheUploadButton) {
  frame->show();
  settle();
  auto* upload = frame->navigation()->findChild<QPushButton*>("QNavigationWnd_m_btnUpload");
  ASSERT_NE(upload, nullptr);
  UploadFloatWindow* floating = frame->uploadFloatWindow();
  QEvent enter(QEvent::Enter);
  QEvent leave(QEvent::Leave);

  // No uploads: nothing to show.
  QApplication::sendEvent(upload, &enter);
  settle();
  EXPECT_FALSE(floating->isVisible());
  QApplication::sendEvent(upload, &leave);

  const auto file = aro::test::make_temp_subdir("float") / "v.mp4";
  aro::test::write_file(file, "x");
  floating->loadUploadingTasks(L"{\"tasks\":[{\"id\":\"10\",\"state\":\"1\",\"file_name\":\"" +
                               file.wstring() + L"\",\"progress\":\"10\"}]}");
  ASSERT_EQ(floating->taskCount(), 1);
  QApplication::sendEvent(upload, &enter);
  settle();
  ASSERT_TRUE(floating->isVisible());
  // The pointer came back before the first leave's delayed check ran: that
  // check leaves the window shown.
  aro::test::pump_until([] { return false; }, std::chrono::milliseconds(800));
  ASSERT_TRUE(floating->isVisible());
  // Its arrow points at the button, just above the button's bottom edge.
  const QRect button(upload->mapTo(frame.get(), QPoint(0, 0)), upload->size());
  EXPECT_EQ(floating->x() + floating->horizontalOffset(), button.x() + 20);
  EXPECT_EQ(floating->y(), button.bottom() - 5);

  QCursor::setPos(frame->mapToGlobal(QPoint(5, 400)));
  QApplication::sendEvent(upload, &leave);
  EXPECT_TRUE(aro::test::pump_until([&] { return !floating->isVisible(); }));
}

TEST_F(MainFrameTest, SkinJoinsCssFilesInNameOrder) {
  const auto root = aro::test::make_temp_subdir("skin");
  const auto css = root / "skin" / "css";
  aro::test::write_file(css / "b.css", "#b{}");
  aro::test::write_file(css / "a.css", "#a{}");
  aro::test::write_file(css / "c.CSS", "#upper{}");
  aro::test::write_file(css / "d.css.bak", "#bak{}");
  aro::test::write_file(css / "e.css" / "inner.css", "#folder{}");
  // Found under the skin's root (the program's folder), not the current one.
  setSkinRoot(QString::fromStdString(root.string()));
  frame->setMinimumSize(10, 10);
  frame->initSkin();
  EXPECT_EQ(qApp->styleSheet(), "#a{}#b{}");
  EXPECT_EQ(frame->minimumSize(), QSize(1065, 701));

  // An empty folder empties the sheet and still sets the minimum size.
  for (const char* name : {"a.css", "b.css", "c.CSS", "d.css.bak"})
    std::filesystem::remove(css / name);
  std::filesystem::remove_all(css / "e.css");
  frame->setMinimumSize(10, 10);
  frame->initSkin();
  EXPECT_EQ(qApp->styleSheet(), "");
  EXPECT_EQ(frame->minimumSize(), QSize(1065, 701));
  setSkinRoot(QString());
}

TEST_F(MainFrameTest, VisiblePreviewPanelTakesTheMouseInTheBand) {
  frame->show();
  settle();
  // Between the feature buttons and the buttons of the right half.
  const int free_x = frame->navigation()->featureStripRect().right() + 20;
  QWidget panel(frame.get());
  panel.setGeometry(free_x, 20, 30, 40);
  UiRegistry::instance().setPlayWindowPanel(&panel);
  panel.hide();
  EXPECT_EQ(frame->hitTest(QPoint(free_x + 15, 40)), FramelessHit::Caption);
  panel.show();
  EXPECT_EQ(frame->hitTest(QPoint(free_x + 15, 40)), FramelessHit::None);
  EXPECT_EQ(frame->hitTest(QPoint(free_x + 40, 40)), FramelessHit::Caption);
  UiRegistry::instance().setPlayWindowPanel(nullptr);
}

TEST_F(MainFrameTest, EscapeMinimisesInsteadOfHidingForGood) {
  frame->show();
  settle();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(frame.get(), &escape);
  settle();
  EXPECT_TRUE(frame->isMinimized());
  frame->on_foreground();
  settle();
  EXPECT_FALSE(frame->isMinimized());
  EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainFrameTest, ScreenshotHookSavesAPictureOnceShown) {
  const auto path = aro::test::make_temp_subdir("shot") / "frame.png";
  qputenv("ARO_SCREENSHOT", QByteArray::fromStdString(path.string()));
  frame.reset();
  frame = std::make_unique<MainFrame>("");
  frame->show();
  const bool saved = aro::test::wait_for([&] {
    QApplication::processEvents();
    return std::filesystem::exists(path);
  });
  qunsetenv("ARO_SCREENSHOT");
  ASSERT_TRUE(saved);
  QImage picture(QString::fromStdString(path.string()));
  EXPECT_EQ(picture.size(), QSize(1065, 711));
}
