/*
 * Runs the program's top-level window: a navigation bar above a client area in which the workspace
 * and the later-built pages take turns. The constructor makes what the first paint needs;
 * buildHiddenPages() adds the rest after that paint, after a timeout or when an accessor asks, and
 * then replays the notifications kept meanwhile. A feature switch normally passes
 * responseFeatureTypeChanged(), where the workspace may refuse it, and then
 * responseShowUploadClient(), which shows and hides the pages and records the result in
 * m_currentClient. Work for the UI thread comes in through the carry_ methods, whose signals lead
 * to slots that run it.
 */
#include "services/gui/main/mainframe/mainframe.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "common/log/log_manager.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/gui/main/mainframe/main_frame_event.h"
#include "services/gui/dialogs/login_bind_prompt.h"
#include "services/gui/dialogs/login_wnd.h"
#include "services/gui/material/material_client.h"
#include "services/gui/shell/effect_archive_check.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/web/qhome_web_page_wnd.h"
#include "services/gui/editing/embellish/qvoice_record_wnd.h"
#include "services/gui/datacenter/thread_manager.h"
#include "services/gui/upload/upload_float_window.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_vesto_panel.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/pointer_hover.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/works/works_client.h"

namespace {

constexpr int kWidth = 1065;
constexpr int kHeight = 711;
// The start width is also the minimum width, so the window can shrink only in height, from 711 to
// 701.
constexpr int kMinHeight = 701;
constexpr int kBarHeight = 70;
constexpr int kPagesAtTheLatestMs = 1000;

MainFrame* g_mainFrame = nullptr;

}  // namespace

MainFrame* MainFrame::current() { return g_mainFrame; }

QPoint MainFrame::initialPosition(const QRect& available, const QSize& window) {
  const int x = (available.width() - window.width()) / 2;
  const int d = (available.height() - window.height()) / 2;
  // Places the window above the middle but at least 50 down. With 1040 available and a window
  // height of 711, d is 164 and y is 50; with 1400 available, d is 344 and y is 194. At d = 200
  // both branches give 50, so the position does not jump.
  const int y = d < 200 ? 50 : d - 150;
  // Relative to the available area, so that a screen that does not start
  // at the origin still gets the window.
  return available.topLeft() + QPoint(x, y);
}

MainFrame::MainFrame(const std::string& command_text) : m_commandText(command_text) {
  // The sheet comes before the widgets: each is styled once, when it is
  // first shown, instead of being restyled with everything made so far.
  initSkin();
  // The flags before the children: set after them, they would restyle each.
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  setObjectName("MainFrame");
  m_mainClient = new QMainClient(this);
  m_navigation = new QNavigationWnd(this);
  m_uploadFloat = new UploadFloatWindow(this);
  m_uploadFloat->resize(321, 448);
  m_uploadFloat->hide();

  setFocusPolicy(Qt::ClickFocus);
  resize(kWidth, kHeight);
  setMinimumSize(kWidth, kMinHeight);

  g_mainFrame = this;
  setDialogAnchor(this);

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(initialPosition(screen->availableGeometry(), size()));

  std::string formats;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    formats += format.toStdString() + ",";
  bo_log(bo::common::LM_INFO, "QT Supported Image Formats: %s\n", formats.c_str());

  // The default connection type queues an emit that comes from another thread, so the record
  // behind the pointer must outlive the emit; the router keeps a copy alive until the queued
  // deliveries have run.
  connect(this, &MainFrame::notifyLoginInfo, m_navigation, &QNavigationWnd::responseLoginStatus);
  connect(this, &MainFrame::notify_login_bind_prompt, this, &MainFrame::login_bind_prompt);
  connect(this, &MainFrame::notify_login_bind_result, this, &MainFrame::login_bind_result);
  connect(m_mainClient, &QMainClient::notifyFrameWndOperation, this,
          &MainFrame::responseMainClientOperation);
  connect(m_mainClient, &QMainClient::notifyFrameWndSwitchClient, this,
          &MainFrame::responseFeatureTypeChanged);
  connect(m_mainClient, &QMainClient::notify_works_save_completed, this,
          [this](FeatureType feature, int showType) {
            // The accessor builds the pages if need be, so a save that completes before they exist
            // still reaches the works list.
            worksClient()->works_save_completed(feature, showType);
          });
  connect(m_uploadFloat, &UploadFloatWindow::notify_link_to_client, this,
          &MainFrame::responseShowUploadClient);
  connect(m_uploadFloat, &UploadFloatWindow::notify_uploading_count, m_navigation,
          &QNavigationWnd::update_uploading_count);
  connect(m_navigation, &QNavigationWnd::main_frame_foreground, this, &MainFrame::on_foreground);
  connect(m_navigation, &QNavigationWnd::notifyUpdateCSS, this, &MainFrame::initSkin);
  connect(m_navigation, &QNavigationWnd::notifyBtnOperation, this,
          &MainFrame::responseBtnOperation);

  KGloble::install_ui_to_do(this);
  // Queued is stated here and for the next signal; under the default type an emit on the UI thread
  // would run the request at once instead of through the event loop.
  connect(this, &MainFrame::signalPostUiToDo, this, &MainFrame::slotPostUiToDo,
          Qt::QueuedConnection);
  connect(this, &MainFrame::signalSendUiToDoBlock, this, &MainFrame::slotSendUiToDoQueued,
          Qt::QueuedConnection);
  connect(this, &MainFrame::signalSendUiToDoDirect, this, &MainFrame::slotSendUiToDo,
          Qt::DirectConnection);
  // Work still queued when the loop has ended is discarded and waiting
  // senders are released.
  connect(qApp, &QCoreApplication::aboutToQuit, this,
          [this] { KGloble::ui_to_do_loop_ended(this); });

  m_loggedIn = false;
  m_mainClient->setObjectName("mainClient_MainFrame");
  m_mainClient->show();

  setMouseTracking(true);
  setAcceptDrops(true);
  initShell();
  // Only created here: routeHostMessage() has it started on the UI thread once the effect pack is
  // unpacked or refused.
  m_threadManager = new ThreadManager(this);
  QApplication::setActiveWindow(this);
}

void MainFrame::buildHiddenPages() {
  // The flag is set before the first page is made, so a call that comes back here during the build
  // returns at once instead of making a second set.
  if (m_pagesBuilt) return;
  m_pagesBuilt = true;
  m_homePage = new QHomeWebPageWnd(this);
  m_worksClient = new WorksClient(this);
  m_materialClient = new MaterialClient(this);
  m_worksManager = new QWorksManager(this);
  for (QWidget* page :
       std::initializer_list<QWidget*>{m_homePage, m_worksClient, m_materialClient, m_worksManager})
    page->hide();
  // The stacking they had when they were made with the frame: the home page
  // under the workspace, the lists under the navigation bar, the works
  // manager on top.
  m_homePage->stackUnder(m_mainClient);
  m_worksClient->stackUnder(m_navigation);
  m_materialClient->stackUnder(m_navigation);

  connect(m_worksClient, &WorksClient::notify_upload_selected_file, this,
          &MainFrame::open_select_video_dialog);
  connect(m_materialClient, &MaterialClient::notify_open_login_wnd, this,
          &MainFrame::open_login_wnd);
  connect(m_materialClient, &MaterialClient::notify_back_edit_feature, this,
          &MainFrame::responseFeatureTypeChanged);
  connect(m_homePage, &QHomeWebPageWnd::notifyLinkCommand, this,
          [this](const std::string& link) { execLinkCommand(link); });
  connect(m_worksManager, &QWorksManager::notify_open_login_wnd, this, &MainFrame::open_login_wnd);
  connect(m_worksManager, &QWorksManager::notify_first_site_uploading_count, m_navigation,
          &QNavigationWnd::update_vesto_uploading_count);
  connect(m_worksManager, &QWorksManager::notify_second_site_uploading_count, m_navigation,
          [bar = m_navigation](int count) {
            // A negative count would become a huge unsigned number, so it is shown as 0: -1 gives
            // 0, 3 stays 3.
            bar->update_uploading_count(static_cast<unsigned>(std::max(0, count)));
          });
  // The floating window's first-site rows take their titles from the first
  // site's uploading table (its service reports states without them).
  m_uploadFloat->setFirstSiteTitles([works = m_worksManager](const QString& id) {
    QTableViewWithPageNumber* table = works->uploadWorksPanel()->firstSitePage()->uploadingTable();
    const int row = table->table()->findRowById(id);
    // A row below 0 means that the id is not in the table. That case and a cell without an item
    // both end in an empty title.
    const QStandardItem* title = row < 0 ? nullptr : table->model()->item(row, 2);
    return title ? title->text() : QString();
  });
  UiRegistry::instance().setMainReceiver(m_materialClient);

  // The resize events so far passed the missing pages by, so they get their place here. One pixel
  // stays free at the left, right and bottom for the border of paintEvent(): at 1065 x 711 the
  // area starts at (1, 70) and measures 1063 x 640. Keep this equal to the rectangle in
  // resizeEvent().
  const QRect client(1, kBarHeight, width() - 2, height() - kBarHeight - 1);
  for (QWidget* page :
       std::initializer_list<QWidget*>{m_homePage, m_materialClient, m_worksManager})
    page->setGeometry(client);

  // What came for them while they did not exist, in its order; later
  // notifications wait on the lock and follow.
  std::lock_guard<std::mutex> guard(m_earlyLock);
  // The reply word is null because the sender's call returned long ago. The lock is held during
  // these calls and m_pagesReady is still false, so a page's handler must not lead back into
  // routeToPages() on this thread: it would wait for a lock its own thread holds.
  for (const Early_Host_Message& m : m_earlyMessages)
    deliverToPages(m.code(), m.w1(), nullptr, m.w2(), m.w3());
  m_earlyMessages.clear();
  // Set last and under the lock. routeToPages() skips the lock once it reads true, so setting it
  // earlier would let a new notification overtake the kept ones.
  m_pagesReady.store(true);
}

// True once the frame itself is exiting or the host has sent its stop message (code 4), which is
// noted on the sender's thread. Deferred work asks this when it runs, so that it builds or starts
// nothing during the shutdown.
bool MainFrame::stopBegan() const { return m_exiting || m_hostStopping.load(); }

// This accessor and the three after it create widgets on demand, so they belong to the UI thread.
// Code that cares only about a page that already exists tests the member instead, as customEvent()
// does.
QWorksManager* MainFrame::worksManager() {
  buildHiddenPages();
  return m_worksManager;
}

WorksClient* MainFrame::worksClient() {
  buildHiddenPages();
  return m_worksClient;
}

MaterialClient* MainFrame::materialClient() {
  buildHiddenPages();
  return m_materialClient;
}

QHomeWebPageWnd* MainFrame::homePage() {
  buildHiddenPages();
  return m_homePage;
}

MainFrame::~MainFrame() {
  // Its thread may still hash the effect pack: stopped and joined first.
  delete m_archiveCheck;
  m_archiveCheck = nullptr;
  KGloble::ui_to_do_frame_destroyed(this);
  // These globals are cleared only while they still point to this frame or its page; a
  // registration made by another owner in the meantime stays.
  if (UiRegistry::instance().mainReceiver() == m_materialClient)
    UiRegistry::instance().setMainReceiver(nullptr);
  if (dialogAnchor() == this) setDialogAnchor(nullptr);
  if (g_mainFrame == this) g_mainFrame = nullptr;
}

// Runs in the constructor and again whenever the navigation bar reports a style change. Each run
// replaces the whole application sheet; if the folder is missing, the sheet in use stays.
void MainFrame::initSkin() {
  QDir folder(skinFile("./skin/css"));
  if (!folder.exists()) return;
  QString sheet;
  // The files are joined in name order, which matters: between rules of equal weight the later one
  // wins. A file that cannot be opened is left out and the others still apply.
  for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name)) {
    if (info.suffix() != "css") continue;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    sheet += QString::fromUtf8(file.readAll());
  }
  qApp->setStyleSheet(skinSheet(sheet));
  setMinimumSize(kWidth, kMinHeight);
}

void MainFrame::resizeEvent(QResizeEvent* event) {
  const int w = width();
  const int h = height();
  m_navigation->setGeometry(0, 0, w, kBarHeight);
  m_navigation->show();
  const QRect client(1, kBarHeight, w - 2, h - kBarHeight - 1);
  m_mainClient->setGeometry(client);
  // Null until buildHiddenPages() has run, and the first resize comes before that.
  for (QWidget* page :
       std::initializer_list<QWidget*>{m_worksManager, m_materialClient, m_homePage})
    if (page) page->setGeometry(client);
  m_uploadFloat->resize(321, 448);
  m_uploadFloat->hide();
  QBaseWidget::resizeEvent(event);
}

void MainFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor(63, 83, 116));
  painter.drawRect(0, 0, width() - 1, height() - 1);
  if (!m_firstPaint) return;
  m_firstPaint = false;
  // Once this paint has reached the screen.
  QTimer::singleShot(0, this, [this] {
    // Asked when the timer fires, not when it is set, since a stop may begin in between.
    if (!stopBegan()) buildHiddenPages();
  });
}

// Switches the visible client without asking the workspace: 0 leaves none of them visible, 1 to 5
// show the workspace, 6 and 7 the works manager, 8 the material centre. A caller that must let the
// workspace refuse has to ask it first, as responseFeatureTypeChanged() does.
void MainFrame::responseShowUploadClient(FeatureType feature) {
  const int n = feature;
  m_navigation->markCurrent(n);
  // The hidden pages may not exist yet: a page to show is built first.
  const auto hide = [](QWidget* page) {
    if (page) page->hide();
  };
  switch (n) {
    case 0:
      hide(m_homePage);
      m_mainClient->hide();
      hide(m_materialClient);
      hide(m_worksManager);
      break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      hide(m_homePage);
      m_mainClient->show();
      hide(m_materialClient);
      hide(m_worksManager);
      // The engine is told the feature unless it already edits it.
      if (m_mainClient->activeFeatureType() != n) {
        // The number travels as a string: n = 3 sends {"mode":"3"}. The reply buffer is passed
        // along but not read.
        Memory_Buffer reply(nullptr, 1024, 1);
        gui_service::call_service(&reply, "multimedia.set_mode",
                                  L"{\"mode\":\"" + std::to_wstring(n) + L"\"}");
      }
      break;
    }
    case 6:
    case 7:
      buildHiddenPages();
      m_homePage->hide();
      m_mainClient->hide();
      m_materialClient->hide();
      m_worksManager->show();
      if (n == 7) m_worksManager->raise();
      m_worksManager->showPage(n);
      break;
    case 8:
      buildHiddenPages();
      m_homePage->hide();
      m_mainClient->hide();
      // m_currentClient is updated only at the end, so here it still names the feature being left:
      // coming from 3, the material centre is told to go back to 3.
      m_materialClient->set_back_feature(m_currentClient);
      m_materialClient->show();
      m_worksManager->hide();
      break;
    default: break;
  }
  m_currentClient = n;
}

// Handles a request to change the feature; one for the current client does nothing, its data
// included. While the save-completed window is visible the workspace is not asked: the window is
// closed and the feature shown. Otherwise switchFeature() decides, and its refusal leaves the
// current client in place.
void MainFrame::responseFeatureTypeChanged(FeatureType feature, void* data) {
  if (feature == m_currentClient) return;
  if (m_mainClient->isSaveCompletedVisible()) {
    m_mainClient->hideSaveCompletedWindow();
    if (feature >= FeaturePhotoMv && feature <= FeatureCutJoin) {
      m_mainClient->showFeature(feature);
    } else {
      responseShowUploadClient(feature);
      return;
    }
  } else if (!m_mainClient->switchFeature(feature)) {
    // A refused switch must not leave its mark on the bar: the requested button (0 to 4) is
    // unchecked and the current client is marked again.
    if (feature >= 0 && feature <= 4) m_navigation->uncheckButton(feature);
    m_navigation->markCurrent(m_currentClient);
    return;
  }
  // What data points to depends on the feature: a MaterialCategory here, a SaveCompletedParam for
  // the upload below. The casts cannot check this, so a sender must pass the matching type or
  // null.
  if (feature == FeatureMaterial && data) {
    const auto* category = static_cast<const MaterialCategory*>(data);
    materialClient()->select_category(category->index, category->id);
  }
  // Shows the feature the workspace reports after the switch rather than the requested one, so the
  // bar and the pages follow the workspace.
  responseShowUploadClient(m_mainClient->currentFeature());
  if (feature == FeatureUpload && data) {
    // The save-completed window's upload buttons: the saved files go to the
    // site of the button (its first-site button: the first site).
    const auto* saved = static_cast<const SaveCompletedParam*>(data);
    m_navigation->markCurrent(FeatureUpload);
    worksManager()->requestUpload(saved->file_paths, saved->from_upload_button ? 0 : 1);
  }
}

void MainFrame::responseMainClientOperation(mainClientOperation operation, void* data) {
  switch (operation) {
    case MainClientRecordMask:
      // Here data is only a switch: any non-null value shows the mask over the whole frame, bar
      // included, and null deletes it. Deleting a null pointer does nothing, so a repeated null is
      // harmless.
      if (data) {
        if (!m_recordMask) m_recordMask = new QRecordMaskPanel(this);
        m_recordMask->setGeometry(0, 0, width(), height());
        m_recordMask->raise();
        m_recordMask->show();
      } else {
        delete m_recordMask;
        m_recordMask = nullptr;
      }
      break;
    case MainClientMaterialCentre:
      emit m_navigation->notifyParentSwitchClient(FeatureMaterial, nullptr);
      break;
    case MainClientWorks: responseFeatureTypeChanged(FeatureWorks, nullptr); break;
    default: break;
  }
}

void MainFrame::responseChange(int id) { m_navigation->responsebuttonReleased(id); }

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers no drop for a drag that was not accepted, which is why dropEvent() does not ask
  // again whether the workspace is idle.
  if (m_mainClient->isIdle()) event->acceptProposedAction();
}

void MainFrame::dragLeaveEvent(QDragLeaveEvent*) {}

void MainFrame::dropEvent(QDropEvent* event) {
  if (event->source() == this && (event->possibleActions() & Qt::MoveAction)) return;
  // Drops on the navigation bar are ignored: y = 69 ends here, y = 70 is handled.
  if (event->pos().y() < kBarHeight) return;
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls()) files << url.toLocalFile();
  // Qt owns a posted event and deletes it after delivery, so it has to come from new.
  QApplication::postEvent(this, new QMainFrameEvent(files));
}

bool MainFrame::event(QEvent* event) {
  // Work queued by another thread was written under the hand-over lock,
  // the event that carries it included (so even its type is read after).
  KGloble::ui_to_do_sync_with_senders();
  // While a dialog blocked the frame, the pointer's leaving of the button
  // that opened it never arrived: that button would keep its hovered look.
  if (event->type() == QEvent::WindowUnblocked) refreshUnderPointer(this);
  return QBaseWidget::event(event);
}

void MainFrame::customEvent(QEvent* event) {
  // Other event types in the user range arrive here too; the type must match before the cast
  // below.
  if (event->type() != QMainFrameEvent::eventType()) return;
  const QStringList& files = static_cast<QMainFrameEvent*>(event)->files();
  // Tests the member instead of calling worksManager(): a page not built yet cannot be the visible
  // one, and a drop need not build it.
  if (m_worksManager && m_worksManager->isVisible())
    m_worksManager->addFilesToUploadPage(files);
  else
    m_mainClient->addFiles(files);
}

void MainFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QBaseWidget::keyPressEvent(event);
    return;
  }
  hideToTray();
}

bool MainFrame::isInteractiveArea(const QPoint& point) {
  if (m_navigation->featureStripRect().contains(point)) return true;
  // Every visible button of the bar takes its own clicks.
  if (QWidget* child = childAt(point)) {
    // childAt() gives the innermost widget, for example a label inside a button, so the parents
    // are climbed until a button is found or the frame is reached.
    for (QWidget* w = child; w && w != this; w = w->parentWidget())
      if (w->inherits("QAbstractButton")) return true;
  }
  QWidget* panel = UiRegistry::instance().playWindowPanel();
  if (panel && panel->isVisible()) {
    // The point is in frame coordinates, so the panel's corner is mapped to them first. mapTo()
    // requires the frame to be an ancestor of the panel.
    const QRect area(panel->mapTo(this, QPoint(0, 0)), panel->size());
    if (area.contains(point)) return true;
  }
  return false;
}

void MainFrame::onHotKey(int, int) {}

bool MainFrame::onKeyUp(int key) {
  QWidget* active = QApplication::activeWindow();
  // Another active window or a visible play panel keeps the key from the workspace. If no window
  // of the program is active, the pointer is null and the key still goes on to the workspace.
  if (active && active != this) return true;
  QWidget* panel = UiRegistry::instance().playWindowPanel();
  if (panel && panel->isVisible()) return true;
  return m_mainClient->keyPressed(key);
}

void MainFrame::showEvent(QShowEvent* event) {
  QBaseWidget::showEvent(event);
  if (!m_firstShow) return;
  // Cleared before firstShow(), so that a further show event raised from within it does not run it
  // twice. Later shows, such as a return from hiding, end at the test above.
  m_firstShow = false;
  firstShow();
  // A window that is never painted (minimised, covered) builds its pages
  // all the same, so that nothing waits on them for long.
  QTimer::singleShot(kPagesAtTheLatestMs, this, [this] {
    if (!stopBegan()) buildHiddenPages();
  });
  // With this variable set to a path, the first show saves a PNG of the frame there.
  const QByteArray shot = qgetenv("ARO_SCREENSHOT");
  if (!shot.isEmpty()) {
    const QString path = QString::fromLocal8Bit(shot);
    // After the pending layout and paint of the first show.
    QTimer::singleShot(200, this, [this, path] { saveScreenshot(path); });
  }
}

void MainFrame::saveScreenshot(const QString& path) {
  const bool saved = grab().save(path, "PNG");
  bo_log(bo::common::LM_INFO, "MainFrame::saveScreenshot: %s %s\n", saved ? "saved" : "failed",
         path.toUtf8().constData());
}

void MainFrame::on_foreground() {
  show();
  // Removes only the minimised bit and keeps the others, so a maximised window comes back
  // maximised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void MainFrame::open_select_video_dialog(FeatureType feature, WorksInfo* work) {
  if (m_currentClient == FeatureUpload) return;
  if (m_mainClient->isSaveCompletedVisible()) {
    // As in responseFeatureTypeChanged(), the workspace can refuse only while the save-completed
    // window is not visible.
    m_mainClient->showFeature(FeatureUpload);
  } else if (!m_mainClient->switchFeature(FeatureUpload)) {
    m_navigation->markCurrent(m_currentClient);
    return;
  }
  responseShowUploadClient(FeatureUpload);
  // Without a work, or with one that has no file path, the call ends with the upload page shown
  // and no file handed to it.
  if (!work || work->file_path.empty()) return;
  m_navigation->markCurrent(FeatureUpload);
  m_navigation->clickUpload();
  // The record lives in the works list: it is read now, during the signal.
  worksManager()->slotUploadFromLocalWorks(feature, work);
}

void MainFrame::open_login_wnd() {
  // exec() runs an event loop of its own, so another request can arrive while the dialog is open;
  // the flag keeps it from opening a second one.
  if (g_loginWndOpen) return;
  loginWnd dialog(this);
  // The dialog lives on the stack. Qt removes the connection when it is destroyed, so later login
  // news cannot reach a dead dialog.
  connect(this, &MainFrame::notifyLoginWnd, &dialog, &loginWnd::responseCaptionWnd);
  dialog.exec();
}

void MainFrame::carry_post(KGloble::ui_to_do_param request) { emit signalPostUiToDo(request); }

void MainFrame::carry_send_direct(const KGloble::ui_to_do_param& request) {
  emit signalSendUiToDoDirect(request);
}

void MainFrame::carry_send_queued(KGloble::ui_to_do_param request,
                                  KGloble::ui_to_do_ticket ticket) {
  // A queued connection copies its arguments until the slot runs, so both types must be known to
  // Qt's meta-type system.
  emit signalSendUiToDoBlock(request, ticket);
}

void MainFrame::slotPostUiToDo(KGloble::ui_to_do_param request) { KGloble::run_posted(request); }

void MainFrame::slotSendUiToDo(const KGloble::ui_to_do_param& request) {
  // No ticket on the direct path: the emit itself returns only after the request has run.
  KGloble::run_sent(request, nullptr);
}

void MainFrame::slotSendUiToDoQueued(KGloble::ui_to_do_param request,
                                     KGloble::ui_to_do_ticket ticket) {
  KGloble::run_sent(request, &ticket);
}

// The text comes by value because the router emits on the sender's thread and this runs later,
// when the sender's buffer may be gone. A text that does not parse opens no prompt.
void MainFrame::login_bind_prompt(std::wstring json) {
  bo::common::Json_Document document;
  if (!document.parse(json)) return;
  const int band_type = bo::common::json_node_get_int(L"band_type", document);
  const int user_type = bo::common::json_node_get_int(L"user_type", document);
  bo_log(bo::common::LM_INFO, "MainFrame::login_bind_prompt: band_type %d user_type %d\n",
         band_type, user_type);
  LoginBindPrompt prompt(this, band_type, user_type);
  // Signal to signal: the prompt's answer leaves the frame as the same notify_band_result that
  // login_bind_result() emits, so listeners need only one connection.
  connect(&prompt, &LoginBindPrompt::notify_band_result, this, &MainFrame::notify_band_result);
  prompt.exec();
}

void MainFrame::login_bind_result(std::wstring json) {
  bo::common::Json_Document document;
  if (!document.parse(json)) return;
  const bool bound = bo::common::json_node_get_bool(L"band_result", document);
  emit notify_band_result(bound);
  // The user service bound the accounts by itself: the user hears how it went.
  WarningWnd::showTimerWarning(
      this,
      QString::fromUtf8(bound ? "Vesto、Pallo账号已绑定" : "Vesto、Pallo账号绑定失败，请稍后重试"),
      !bound);
}
