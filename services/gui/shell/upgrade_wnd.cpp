/*
 * Takes the user through an online upgrade with two dialogs that command the basic service by one
 * message. checkUpgradeWnd shows the answer it was built with, or sends a query from ask and waits
 * for on_check_result or recv_query_error. The level in the answer decides which buttons appear
 * and what closing means. Going on may first turn the dialog into a warning about unsaved work,
 * and then emits showUpgradeDownloadWnd with the level. upgradeDownloadWnd sends its command from
 * start, follows on_progress and, when cancelled, may end the program.
 */
#include "services/gui/shell/upgrade_wnd.h"

#include <memory>

#include <QCoreApplication>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>

#include "common/codec/base64.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/main_window_link.h"
#include "services/gui/shell/about_wnd.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/widgets/customize_left_background.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/warning_wnd.h"

// True from the end of the checkUpgradeWnd constructor's set-up until its destructor.
bool g_checkUpgradeWndOpen = false;

namespace {

// Words of "service-name.basic.upgrade-command".
constexpr std::intptr_t kQuery = 1;
constexpr std::intptr_t kDownloadAndInstall = 2;
constexpr std::intptr_t kCancelDownload = 3;
// p4 of a query the user asked for (the start-up check sends 1).
constexpr std::intptr_t kAskedByUser = 3;
// The one code recv_query_error reacts to; it ignores other values.
constexpr int kQueryFailed = 2;

// Stands in the decoded description where the version text belongs; showAnswer replaces it with
// kAroVersionText.
const char kVersionMark[] = "@@@###&&&";
const char kGreyButtonSheet[] = "QPushButton {color:#999999; font-size:12px;}";

// The command travels as the third parameter and its detail as the fourth. Only the query has a
// detail; download and cancel send 0.
void sendUpgradeCommand(std::intptr_t command, std::intptr_t p4) {
  gui_service::host_send("service-name.basic.upgrade-command", 0, 0, command, p4);
}

// Buttons start hidden, and each state of the dialog shows the ones it needs. The size of 89 by 35
// is what the button positions below reckon with.
QCustomizePushButton* button(QWidget* parent, const char* text, const char* picture,
                             const char* sheet, bool white) {
  auto* b = new QCustomizePushButton(QString::fromUtf8(text), parent, QString::fromLatin1(picture),
                                     0, ButtonFrames{0, 1, 1, 1, 2, 3});
  b->setStyleSheet(QString::fromLatin1(sheet));
  const QColor colour = white ? QColor(Qt::white) : QColor("#999999");
  b->setTextColor(colour);
  b->setHoverTextColor(colour);
  b->setCheckedTextColor(colour);
  b->setButtonSize(89, 35);
  b->hide();
  return b;
}

// The program's orderly end without the prompt (the user already refused
// to go on), through the main window the dialog belongs to; the event loop
// returns code.
void endProgram(QWidget* dialog, int code) {
  // Without a main window the event loop is ended directly, so the program ends either way.
  if (MainWindowLink* frame = mainWindowLink(dialog)) {
    frame->exitProgram(code);
    return;
  }
  QCoreApplication::exit(code);
}

}  // namespace

int replaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
  // An empty pattern is found at every position, so the loop below would never end.
  if (pattern.empty()) return 0;
  int count = 0;
  std::size_t at = 0;
  while ((at = text.find(pattern, at)) != std::string::npos) {
    text.replace(at, pattern.size(), replacement);
    // Goes on behind the inserted text, so a replacement that contains the pattern is not replaced
    // again: "a" by "aa" turns "aba" into "aabaa" and returns 2.
    at += replacement.size();
    ++count;
  }
  return count;
}

// An empty answer leaves the dialog in its waiting state with the running picture; the query
// itself goes out from ask. Any other answer is shown at once, as the last step, because
// showAnswer moves and changes widgets that must be set up by then.
checkUpgradeWnd::checkUpgradeWnd(QWidget* parent, const std::wstring& answer)
    : QBaseDialogUI(parent),
      m_icon(new QLabel(this)),
      m_spare1(new QLabel(this)),
      m_version(new QLabel(this)),
      m_spare2(new QLabel(this)),
      m_text(new QLabel(this)),
      m_background(new CustomizeLeftBackground(this)),
      m_btnUpgrade(button(this, "马上升级", "res/frame/button/highlight_button_m.png",
                          "QPushButton {color:white; font-size:12px;}", true)),
      m_btnLater(
          button(this, "下次再说", "res/frame/button/m_button.png", kGreyButtonSheet, false)),
      m_btnPause(
          button(this, "暂不升级", "res/frame/button/m_button.png", kGreyButtonSheet, false)),
      m_btnQuitProject(
          button(this, "放弃作品", "res/frame/button/m_button.png", kGreyButtonSheet, false)),
      m_movie(new QMovie(skinFile("res/setting/loading.gif"), QByteArray(), this)) {
  setTitle(QString::fromUtf8("在线升级"));
  resize(540, 310);
  const int tb = titleBarHeight();
  m_spare1->hide();
  m_version->hide();
  m_spare2->hide();

  m_background->move(10, tb + 10);
  m_background->lower();
  m_background->feedbackLink()->hide();

  m_icon->resize(24, 24);
  m_icon->setMovie(m_movie);
  m_movie->start();
  // The icon has to be sized and placed before the text, which hangs 30 pixels below it: y 120
  // with height 24 puts the text at 174.
  centreIcon(120);
  m_text->setFont(QFont(QStringLiteral("SimSun")));
  m_text->setStyleSheet("QLabel { color:#999999; font-size:12px; }");
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setText(QString::fromUtf8("正在检查更新 请稍候！"));
  m_text->resize(200, 12);
  m_text->move(m_background->geometry().right() + 1 + (332 - 200) / 2,
               m_icon->geometry().bottom() + 1 + 30);

  // In the 540-pixel window the buttons stand at x 302 and 411. Being 89 wide, they leave a gap of
  // 20 between them and 40 to the right edge.
  m_btnUpgrade->move(width() - 238, height() - 65);
  m_btnLater->move(width() - 129, height() - 65);
  connect(m_btnUpgrade, &QPushButton::clicked, this, &checkUpgradeWnd::clickUpgrade);
  connect(m_btnLater, &QPushButton::clicked, this, &checkUpgradeWnd::clickCancel);
  connect(m_btnPause, &QPushButton::clicked, this, &checkUpgradeWnd::click_pause_upgrade);
  connect(m_btnQuitProject, &QPushButton::clicked, this, &checkUpgradeWnd::click_quit_project);
  g_checkUpgradeWndOpen = true;

  m_waitsForAnswer = answer.empty();
  if (!m_waitsForAnswer) showAnswer(answer);
}

// The flag is cleared before sending, so a second call sends no second query. A dialog built with
// an answer never sends one.
void checkUpgradeWnd::ask() {
  if (!m_waitsForAnswer) return;
  m_waitsForAnswer = false;
  sendUpgradeCommand(kQuery, kAskedByUser);
}

checkUpgradeWnd::~checkUpgradeWnd() { g_checkUpgradeWndOpen = false; }

// Centres the icon in the 332 pixels right of the background. It uses the icon's present width, so
// call it after resizing: 24 pixels wide gives an offset of 154.
void checkUpgradeWnd::centreIcon(int y) {
  const int x = m_background->geometry().right() + 1 + (332 - m_icon->width()) / 2;
  m_icon->move(x, y);
}

// Takes over the string and deletes it on return, so it must come from new and the sender must not
// use it afterwards. Null is ignored.
void checkUpgradeWnd::on_check_result(std::wstring* text) {
  std::unique_ptr<std::wstring> answer(text);
  if (answer) showAnswer(*answer);
}

void checkUpgradeWnd::recv_query_error(int code) {
  if (code != kQueryFailed) return;
  bo_log(bo::common::LM_WARNING,
         "checkUpgradeWnd::recv_query_error: the upgrade query failed (the basic service's log "
         "says why)\n");
  // Setting a picture takes the movie off the label but does not stop it, hence the explicit stop.
  m_movie->stop();
  const QPixmap warning(skinFile("res/setting/settings_icon_warning.png"));
  m_icon->setPixmap(warning);
  // If the picture cannot be loaded the icon keeps its old size, so the layout stays as it was.
  if (!warning.isNull()) m_icon->resize(warning.size());
  m_text->setText(QString::fromUtf8("更新出错，可能网络访问有问题！"));
  // The button keeps its connection to clickCancel; as the confirm button it just closes the
  // dialog.
  m_btnLater->setText(QString::fromUtf8("确定"));
  m_btnLater->show();
}

void checkUpgradeWnd::showAnswer(const std::wstring& answer) {
  bo::common::Json_Document document;
  // An empty or unreadable answer returns before anything is touched, so the dialog stays as it
  // was, still waiting if it was waiting.
  if (answer.empty() || !document.parse(answer)) return;
  // Kept beyond this method: clickClose tests it, and click_quit_project passes it on to the
  // download window.
  m_level = bo::common::json_node_get_int(L"level", document);
  m_movie->stop();
  const int tb = titleBarHeight();
  const int left = m_background->geometry().right() + 1;

  // Levels 1 to 4 offer an upgrade; any other number, such as 0, is shown as "up to date".
  if (m_level < 1 || m_level > 4) {
    const QPixmap ok(skinFile("res/setting/settings_icon_ok.png"));
    m_icon->setPixmap(ok);
    // A missing picture becomes 0 by 0, and the text moves up into its place. The order from here
    // matters: the icon's size sets its centre, its bottom edge places the text, and the text's
    // places the version line.
    m_icon->resize(ok.isNull() ? QSize(0, 0) : ok.size());
    m_icon->show();
    centreIcon(tb + 74);
    m_text->setFont(QFont(QStringLiteral("SimSun")));
    m_text->setStyleSheet("QLabel { color:#666666; font-size:12px; }");
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(false);
    m_text->setText(QString::fromUtf8("您的Aro已经是最新版本，无需更新！"));
    m_text->setGeometry(left + (332 - 200) / 2, m_icon->geometry().bottom() + 1 + 20, 200, 12);
    m_version->setFont(QFont(QStringLiteral("SimSun")));
    m_version->setStyleSheet("QLabel { color:#999999; font-size: 12px; }");
    m_version->setText(QString::fromUtf8("版本：") + QString::fromLatin1(kAroVersionText));
    m_version->setGeometry(left + 67, m_text->geometry().bottom() + 1 + 10, 110, 12);
    m_version->show();
    m_btnUpgrade->hide();
    m_btnLater->setText(QString::fromUtf8("确定"));
    m_btnLater->show();
    return;
  }

  // The description arrives as base64 of UTF-8 text. The version mark can be found only after
  // decoding, and the conversion to QString comes last, when the bytes are final.
  std::string description =
      bo::utils::base64_decode(bo::common::to_utf8_string(document.get_string(L"desc")));
  replaceAll(description, kVersionMark, kAroVersionText);
  m_icon->hide();
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_text->setWordWrap(true);
  m_text->setText(QString::fromUtf8(description.data(), static_cast<int>(description.size())));
  m_text->setGeometry(left + 30, tb + 20, 510 - (left - 1), 215);
  // With level 1 the upgrade button moves into the right-hand place, x 411, which the hidden
  // button leaves empty. Levels 2 to 4 show both buttons side by side.
  if (m_level == 1) {
    // A forced upgrade cannot be postponed.
    m_btnUpgrade->move(width() - 129, height() - 65);
    m_btnLater->hide();
  } else {
    m_btnUpgrade->move(width() - 238, height() - 65);
    m_btnLater->move(width() - 129, height() - 65);
    m_btnLater->show();
  }
  m_btnUpgrade->show();
}

// With no main window, or one that holds no material, the upgrade goes on at once. Otherwise this
// same dialog is rebuilt as a warning, where one button gives up the upgrade and the other goes on
// through click_quit_project.
void checkUpgradeWnd::clickUpgrade() {
  MainWindowLink* frame = mainWindowLink(this);
  if (!frame || !frame->holdsMaterial()) {
    click_quit_project();
    return;
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_btnUpgrade, m_btnLater, m_btnPause, m_btnQuitProject,
                                       m_background, m_spare1, m_spare2, m_version})
    w->hide();
  const int tb = titleBarHeight();
  // Must come before the buttons are moved, as their places are taken from width() and height().
  // At 378 wide they stand at x 140 and 249, with the same gap of 20 and right margin of 40 as
  // before.
  resize(378, tb + 206);
  const QPixmap warning(skinFile("res/setting/settings_icon_warning.png"));
  m_icon->setPixmap(warning);
  m_icon->resize(warning.isNull() ? QSize(24, 24) : warning.size());
  m_icon->move(40, tb + 65);
  m_icon->show();
  m_text->setStyleSheet("QLabel { color:#999999; font-size:12px; }");
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_text->setWordWrap(true);
  m_text->setText(QString::fromUtf8(
      "<p "
      "style='line-height:20px'>您的作品尚未保存，升级过程中将会重启Aro，<br>请先保存作品，再升级！"
      "</p>"));
  m_text->setGeometry(m_icon->geometry().right() + 1 + 10, tb + 60, 246, 40);
  m_btnPause->move(width() - 238, height() - 75);
  m_btnQuitProject->move(width() - 129, height() - 75);
  m_btnPause->show();
  m_btnQuitProject->show();
}

void checkUpgradeWnd::clickCancel() { reject(); }

void checkUpgradeWnd::click_pause_upgrade() { reject(); }

// Also the ordinary way on when there is nothing to save. It discards no work itself: it closes
// the dialog first and then hands the level to whoever receives the signal.
void checkUpgradeWnd::click_quit_project() {
  accept();
  emit showUpgradeDownloadWnd(m_level);
}

// At level 1 closing the window counts as refusing a forced upgrade and ends the program with its
// own exit code. At other levels it just closes.
void checkUpgradeWnd::clickClose() {
  reject();
  if (m_level == 1) endProgram(this, kRefusedUpgradeExitCode);
}

// Builds the window without sending anything; the download begins with start. The level is kept
// for clickCancel.
upgradeDownloadWnd::upgradeDownloadWnd(QWidget* parent, int level)
    : QBaseDialog(parent, false),
      m_text(new QLabel(this)),
      m_progress(new QProgressBar(this)),
      m_background(new CustomizeLeftBackground(this)),
      m_btnClose(new QCustomizePushButton(QString(), this, "res/upload/upload_icon_delete.png", 0,
                                          ButtonFrames{})),
      m_movie(new QMovie(skinFile("res/setting/settings_icon_box.gif"), QByteArray(), this)),
      m_movieLabel(new QLabel(this)),
      m_level(level) {
  resize(433, 111);
  m_background->resize(88, 90);
  m_background->move(10, 10);
  m_background->nameLabel()->hide();
  m_background->feedbackLink()->hide();
  m_background->logoLabel()->hide();
  m_movieLabel->setMovie(m_movie);
  m_movieLabel->resize(44, 40);
  // Centres the 44 by 40 movie on the 88 by 90 background: x 10 + 22 = 32, y 10 + 25 = 35.
  m_movieLabel->move(m_background->x() + (88 - 44) / 2, m_background->y() + (90 - 40) / 2);
  m_movie->start();

  m_text->setFont(QFont(QStringLiteral("SimSun")));
  m_text->setStyleSheet("QLabel { color:#999999; font-size: 12px;}");
  m_text->setText(QString::fromUtf8("正在下载升级包..."));
  m_text->setGeometry(m_background->geometry().right() + 1 + 10, 40, 200, 12);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  m_progress->setStyleSheet(
      "QProgressBar { background-color: #F5F5F5; border: none } \t\tQProgressBar::chunk "
      "{background-color: rgb(51, 180, 233); }");
  // The bar runs from x 108 to 371, and the 16-pixel close button begins at 377, so a wider bar
  // would run under it.
  m_progress->setGeometry(m_text->x(), m_text->geometry().bottom() + 1 + 10, 264, 10);
  m_btnClose->setButtonSize(16, 16);
  m_btnClose->move(width() - 56, height() - 56);
  m_btnClose->setStyleSheet(QString::fromLatin1(kGreyButtonSheet));
  connect(m_btnClose, &QPushButton::clicked, this, &upgradeDownloadWnd::clickCancel);
}

void upgradeDownloadWnd::start() { sendUpgradeCommand(kDownloadAndInstall, 0); }

upgradeDownloadWnd::~upgradeDownloadWnd() = default;

void upgradeDownloadWnd::on_progress(int percent) {
  // Any negative value means failure. The user sees a message and the dialog ends, but the program
  // runs on, even at the levels where clickCancel would end it.
  if (percent < 0) {
    hide();
    WarningWnd::askWarning(this, QString::fromUtf8("升级出现错误，请稍后再试"), false, false,
                           QString());
    accept();
    return;
  }
  // QProgressBar ignores values outside its range of 0 to 100, so a larger number leaves the bar
  // where it was.
  m_progress->setValue(percent);
}

// The cancel command goes out first, before the program may end. Level 2 shows how the dialogs
// differ: the offer could be postponed in checkUpgradeWnd, but cancelling the download it led to
// ends the program, with code 0. Levels 3 and 4 just close the window.
void upgradeDownloadWnd::clickCancel() {
  sendUpgradeCommand(kCancelDownload, 0);
  reject();
  // Below level 3 the upgrade may not be refused.
  if (m_level < 3) endProgram(this, 0);
}
