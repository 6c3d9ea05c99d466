// The main frame's desktop side: the notification-area icon and its menu,
// the slots that bring the window forward and open the help page and the
// feedback, upgrade and about dialogs, the floating upload window near the
// upload button, and the way out of the program:
//
//   prompt (when a feature holds material) -> window hidden -> UiToDo shut
//   -> configuration file saved -> loader threads joined -> event loop ends
//
// UI thread only.

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QThread>
#include <QTimer>

#include "common/log/log_manager.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/shell/about_wnd.h"
#include "services/gui/shell/effect_archive_check.h"
#include "services/gui/shell/feedback_wnd.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/shell/upgrade_wnd.h"
#include "services/gui/datacenter/thread_manager.h"
#include "services/gui/upload/upload_float_window.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/core/work_changes.h"
#include "services/gui/widgets/customize_left_background.h"
#include "services/gui/widgets/customize_menu.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

std::function<bool()>& trayProbe() {
  static std::function<bool()> probe;
  return probe;
}

bool trayAvailable() {
  return trayProbe() ? trayProbe()() : QSystemTrayIcon::isSystemTrayAvailable();
}

constexpr int kDropEditsPrompt = 0;
constexpr int kLoopWaitMs = 10;

// Ends the running event loop with code. Before the loop runs (an "exit"
// link given at start-up is carried out by the first show) an exit would be
// lost and the program would never end: it waits for the loop instead.
void endEventLoop(QObject* context, int code) {
  if (QThread::currentThread()->loopLevel() > 0) {
    QCoreApplication::exit(code);
    return;
  }
  QTimer::singleShot(kLoopWaitMs, context, [context, code] { endEventLoop(context, code); });
}
constexpr int kLeaveDelayMs = 500;

}  // namespace

void MainFrame::setTrayProbe(std::function<bool()> probe) { trayProbe() = std::move(probe); }

void MainFrame::initShell() {
  createTrayIcon();
  // The left panel's feedback link of the settings, upgrade and about
  // dialogs opens the feedback dialog over the main frame.
  CustomizeLeftBackground::setFeedbackDialogRunner([] {
    feedBackWnd dialog(dialogAnchor());
    dialog.exec();
  });
}

void MainFrame::createTrayIcon() {
  if (!trayAvailable()) {
    bo_log(bo::common::LM_INFO, "System Tray Is Not Available\n");
    return;
  }
  createTrayMenu();
  m_trayIcon = new QSystemTrayIcon(QIcon(skinFile("res/frame/logo16.png")), this);
  m_trayIcon->setToolTip(QStringLiteral("Aro"));
  m_trayIcon->setContextMenu(m_trayMenu);
  m_trayIcon->show();
  connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainFrame::iconActivated);
}

void MainFrame::createTrayMenu() {
  const struct {
    const char* text;
    const char* icon;
    void (MainFrame::*slot)();
  } entries[] = {
      {"显示/隐藏", nullptr, &MainFrame::on_restore},
      {"使用帮助", "res/setting/settings_icon_help.png", &MainFrame::on_help_action},
      {"用户反馈", "res/setting/settings_icon_feedback.png", &MainFrame::on_feedback_action},
      {"在线升级", "res/setting/settings_icon_update.png", &MainFrame::on_upgrade_action},
      {"关于", "res/setting/settings_icon_about.png", &MainFrame::on_about_action},
      {"退出", nullptr, &MainFrame::quitActionMainFrame},
  };
  m_trayMenu = new CustomizeMenu(this);
  for (int i = 0; i < 6; ++i) {
    const auto& e = entries[i];
    QAction* action = e.icon ? new QAction(QIcon(skinFile(e.icon)), QString::fromUtf8(e.text), this)
                             : new QAction(QString::fromUtf8(e.text), this);
    connect(action, &QAction::triggered, this, e.slot);
    m_trayActions[i] = action;
    if (i == 1 || i == 5) m_trayMenu->addSeparator();
    m_trayMenu->addAction(action);
  }
}

void MainFrame::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) on_restore();
}

void MainFrame::on_restore() {
  if (isMinimized()) {
    showNormal();
  } else if (isVisible()) {
    showMinimized();
    hide();
    return;
  } else {
    show();
  }
  raise();
  activateWindow();
}

void MainFrame::hideToTray() {
  // Without a tray icon a hidden window could not be brought back.
  if (m_trayIcon) {
    hide();
  } else {
    showMinimized();
  }
}

void MainFrame::on_help_action() {
  on_foreground();
  openHelpPage();
}

void MainFrame::on_feedback_action() {
  on_foreground();
  if (g_feedBackWndOpen) return;
  showNormal();
  feedBackWnd::run(this);
}

void MainFrame::on_upgrade_action() {
  on_foreground();
  if (g_checkUpgradeWndOpen) return;
  showNormal();
  m_navigation->runCheckUpgrade(std::wstring());
}

void MainFrame::on_about_action() {
  on_foreground();
  if (g_aboutWndOpen) return;
  aboutAroWnd::run(this);
}

void MainFrame::responseBtnOperation(CustomizeButtonOperation operation, QPushButton* button) {
  if (!button) return;
  if (operation == ButtonMoved || operation == ButtonEntered) {
    ++m_uploadButtonVisits;
    if (m_uploadFloat->taskCount() <= 0) {
      m_uploadFloat->hide();
      return;
    }
    // The window is this frame's child: the button's place in this frame.
    const QPoint corner = button->mapTo(this, QPoint(0, 0));
    m_floatAnchor = QPoint(corner.x() + 20, corner.y() + button->height() - 1 - 5);
    m_uploadFloat->move(m_floatAnchor.x() - m_uploadFloat->horizontalOffset(), m_floatAnchor.y());
    m_uploadFloat->show();
    m_uploadFloat->raise();
  } else if (operation == ButtonLeft) {
    QTimer::singleShot(kLeaveDelayMs, this, [this, visits = m_uploadButtonVisits] {
      if (visits == m_uploadButtonVisits) leave_upload_button();
    });
  }
}

void MainFrame::leave_upload_button() {
  const QPoint cursor = mapFromGlobal(QCursor::pos());
  if (m_uploadFloat->taskCount() > 0 && m_uploadFloat->frameGeometry().contains(cursor)) {
    m_uploadFloat->move(m_floatAnchor.x() - m_uploadFloat->horizontalOffset(), m_floatAnchor.y());
    m_uploadFloat->show();
    return;
  }
  m_uploadFloat->hide();
}

bool MainFrame::holdsMaterial() const {
  return m_materialProbe ? m_materialProbe() : m_mainClient->holdsMaterial();
}

void MainFrame::quitActionMainFrame() {
  if (m_quitting.load()) return;
  // The question that follows needs a visible parent.
  if (holdsMaterial()) show();
  m_quitting.store(true);
  closeMainFrame();
}

void MainFrame::closeMainFrame() {
  // One question at a time, and nothing more once the way out has begun.
  if (m_exiting || m_closePrompting) return;
  // Nothing to lose right after a save of the whole work.
  if (holdsMaterial() && work_changes::work_changed_since_save()) {
    m_closePrompting = true;
    const int answer = WarningWnd::askPrompt(this, kDropEditsPrompt, 0, true, QString());
    m_closePrompting = false;
    if (answer != 1) {
      m_quitting.store(false);
      return;
    }
  }
  exitProgram(0);
}

void MainFrame::exitProgram(int code) {
  if (m_exiting) return;
  m_exiting = true;
  hide();
  // From here on work handed to the UI thread is dropped.
  KGloble::ui_exited.store(true);
  gui_service::host_send("service-name.basic.save-config-file", 0, 0, 0, 0);
  on_before_exit();
  endEventLoop(this, code);
}

void MainFrame::on_before_exit() {
  if (m_archiveCheck) m_archiveCheck->stop();
  if (m_threadManager) m_threadManager->wait_data_center();
  bo_log(bo::common::LM_INFO, "MainFrame::on_before_exit()\n");
}
