/*
 * Builds the settings menu, opens the dialogs behind its entries and carries upgrade notices from
 * the router to the upgrade dialogs. A notice becomes a signal; an answer text then goes to the
 * open check dialog, or a new one is run for it. That dialog can in turn ask for the download
 * dialog, which follows the progress signal. Both upgrade dialogs run as local objects inside
 * exec(), so their signals must be connected before the work that can answer is started.
 */
#include "services/gui/shell/qcaption_wnd.h"

#include <memory>

#include <QAction>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QUrl>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "services/gui/shell/about_wnd.h"
#include "services/gui/shell/feedback_wnd.h"
#include "services/gui/shell/setting_wnd.h"
#include "services/gui/shell/upgrade_wnd.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Router codes of the upgrade notices and the events the bar acts on.
constexpr int UPGRADE_RESULT = 200;
constexpr int UPGRADE_PROGRESS = 201;
constexpr int UPGRADE_EVENT = 202;
constexpr int EVENT_QUERY_FAILED = 2;
constexpr int EVENT_DOWNLOAD_FAILED = 4;

// The dialogs are centred over the main frame and have it as parent.
QWidget* dialogParent(QWidget* fallback) {
  QWidget* anchor = dialogAnchor();
  return anchor ? anchor : fallback->window();
}

}  // namespace

void openHelpPage() {
  // Trailing slashes are cut so that the path below, which starts with one, is not joined with a
  // double slash. The empty test comes first because back() needs at least one character.
  std::string base = bo::config::setting(bo::config::settings::site1_help_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  QDesktopServices::openUrl(QUrl(QString::fromStdString(base + "/help/view/fid/24")));
}

QCaptionWnd::QCaptionWnd(QWidget* parent) : QWidget(parent), m_menu(this) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setMouseTracking(true);
  m_logo.load(skinFile("res/frame/navigation/logo.png"));
  if (!m_background.load(skinFile("res/frame/navigation/nav_bg.png")))
    bo_log(bo::common::LM_INFO, "load nav_bg.png failed\n");

  const struct {
    const char* text;
    const char* icon;
    void (QCaptionWnd::*slot)();
  } actions[] = {
      {"设置", "res/setting/settings_icon_settings.png", &QCaptionWnd::clickSet},
      {"升级", "res/setting/settings_icon_update.png", &QCaptionWnd::clickUpgrade},
      {"反馈", "res/setting/settings_icon_feedback.png", &QCaptionWnd::clickFeedBack},
      {"帮助", "res/setting/settings_icon_help.png", &QCaptionWnd::clickHelp},
      {"关于Aro", "res/setting/settings_icon_about.png", &QCaptionWnd::clickAbout},
  };
  for (const auto& a : actions) {
    auto* action = new QAction(QIcon(skinFile(a.icon)), QString::fromUtf8(a.text), this);
    connect(action, &QAction::triggered, this, a.slot);
    m_menu.addAction(action);
  }
  // The notice may come from another thread than the bar's; the automatic connection then queues
  // the slot onto the bar's thread. void* is a type Qt can queue without registration.
  connect(this, &QCaptionWnd::check_upgrade_result, this, &QCaptionWnd::onCheckUpgradeResult);
}

QCaptionWnd::~QCaptionWnd() = default;

void QCaptionWnd::applySkinName(const QString&) {}

void QCaptionWnd::onUpgradeNotice(std::intptr_t value, int code) {
  switch (code) {
    case UPGRADE_RESULT:
      if (value) {
        // The slot may run after this call has returned, so it gets a heap copy rather than the
        // caller's pointer. onCheckUpgradeResult frees it or passes it on.
        emit check_upgrade_result(new std::wstring(reinterpret_cast<const wchar_t*>(value)));
      }
      return;
    case UPGRADE_PROGRESS: emit upgrade_download_progress(static_cast<int>(value)); return;
    case UPGRADE_EVENT:
      if (value == EVENT_QUERY_FAILED) emit upgrade_query_error(EVENT_QUERY_FAILED);
      // -1 lies outside the percentages and so marks the failure on the signal that otherwise
      // carries progress.
      if (value == EVENT_DOWNLOAD_FAILED) emit upgrade_download_progress(-1);
      return;
    default: return;
  }
}

void QCaptionWnd::clickBtnMenu() {
  m_menu.popup(mapToGlobal(QPoint(width() - 108, 24)));
  m_menuButtonHover = false;
  update();
}

void QCaptionWnd::clickSet() { settingWnd::run(dialogParent(this)); }

void QCaptionWnd::clickFeedBack() { feedBackWnd::run(dialogParent(this)); }

void QCaptionWnd::clickAbout() { aboutAroWnd::run(dialogParent(this)); }

void QCaptionWnd::clickHelp() { openHelpPage(); }

void QCaptionWnd::clickUpgrade() { runCheckUpgrade(std::wstring()); }

void QCaptionWnd::wireCheckDialog(checkUpgradeWnd* dialog) {
  // Every check dialog, however it was opened, takes the answers pushed
  // while it is open.
  connect(this, &QCaptionWnd::notify_check_upgrade, dialog, &checkUpgradeWnd::on_check_result);
  connect(this, &QCaptionWnd::upgrade_query_error, dialog, &checkUpgradeWnd::recv_query_error);
  connect(dialog, &checkUpgradeWnd::showUpgradeDownloadWnd, this,
          &QCaptionWnd::onShowUpgradeDownloadWnd);
}

void QCaptionWnd::runCheckUpgrade(const std::wstring& answer) {
  if (g_checkUpgradeWndOpen) return;
  // The dialog asks only once it listens: a failure comes back at once, on
  // the service's thread.
  checkUpgradeWnd dialog(dialogParent(this), answer);
  wireCheckDialog(&dialog);
  dialog.ask();
  // exec() runs a nested event loop, so pushed answers still arrive while this call waits. The
  // dialog's destruction on return removes its connections to the bar.
  dialog.exec();
}

void QCaptionWnd::onCheckUpgradeResult(void* text) {
  // Taking ownership first means the text is freed on each return that does not release it. It
  // also keeps *answer alive until runCheckUpgrade returns, after its dialog has closed.
  std::unique_ptr<std::wstring> answer(static_cast<std::wstring*>(text));
  if (!answer) return;
  if (g_checkUpgradeWndOpen) {
    // The open dialog owns what it receives; without a receiver the text
    // is dropped here.
    if (receivers(SIGNAL(notify_check_upgrade(std::wstring*))) > 0)
      emit notify_check_upgrade(answer.release());
    return;
  }
  runCheckUpgrade(*answer);
}

void QCaptionWnd::onShowUpgradeDownloadWnd(int level) {
  upgradeDownloadWnd dialog(this, level);
  // Queued even from this thread: a failure told during start() closes the
  // dialog from inside its loop, not before the loop begins.
  connect(this, &QCaptionWnd::upgrade_download_progress, &dialog, &upgradeDownloadWnd::on_progress,
          Qt::QueuedConnection);
  dialog.start();
  dialog.exec();
}

void QCaptionWnd::mousePressEvent(QMouseEvent* event) {
  m_pressPos = event->pos();
  QWidget::mousePressEvent(event);
}

void QCaptionWnd::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }

void QCaptionWnd::mouseMoveEvent(QMouseEvent* event) {
  update();
  QWidget::mouseMoveEvent(event);
}

void QCaptionWnd::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  // A plain QWidget subclass must draw PE_Widget itself for a style sheet's background and border
  // to appear.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void QCaptionWnd::resizeEvent(QResizeEvent* event) {
  setFocus();
  QWidget::resizeEvent(event);
  // Both corners belong to the rectangle: at a width of 1000 it covers x 870 to 899 and y 11 to
  // 25, 30 by 15 pixels. It is anchored to the right edge, hence recomputed on resize.
  m_menuButtonRect = QRect(QPoint(width() - 130, 11), QPoint(width() - 101, 25));
}
