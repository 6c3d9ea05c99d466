/*
 * Lays out the top navigation bar and turns its buttons into client switches, window commands and
 * login actions. Feature buttons emit notifyParentSwitchClient, while markCurrent separately moves
 * the checked look to the button of the client in use. The minimise, maximise, restore and close
 * buttons act on the parent widget, as does dragging the bar. Login records set m_user, which
 * decides whether a click on the head button opens the logout menu or the login window. The upload
 * badge lies outside the layouts, so an event filter on the upload button and the bar's own resize
 * keep it in place.
 */
#include "services/gui/shell/qnavigation_wnd.h"

#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/core/config.h"
#include "services/gui/core/main_window_link.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/widgets/pointer_hover.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

constexpr int kBarHeight = 69;
// The head button's size while nobody is logged in.
constexpr int kHeadWidth = 50;
// Reply buffer of the logout request: 1024 UTF-16 bytes' worth of wide
// characters.
constexpr uint32_t kLogoutReplyBytes = 1024 * sizeof(wchar_t);

// Button-group ids; id - 20 is the client number (28 switches through its
// own click).
enum ButtonId : int {
  IdHome = 20,
  IdPhoto = 21,
  IdEmbellish = 22,
  IdCutJoin = 25,
  IdUpload = 26,
  IdWorks = 27,
  IdMaterial = 28,
};

}  // namespace

QNavigationWnd::QNavigationWnd(QWidget* parent)
    : QCaptionWnd(parent),
      m_group(new QButtonGroup(this)),
      m_left(new QWidget(this)),
      m_right(new QWidget(this)) {
  setObjectName("captionWnd_NavigationWnd");
  m_headPicture.load(skinFile("res/frame/navigation/head_default.png"));
  m_uploadPicture.load(skinFile("res/frame/navigation/btn_upload.png"));

  auto* bar = new QHBoxLayout(this);
  bar->setContentsMargins(0, 1, 0, 0);
  bar->setSpacing(0);
  m_left->resize(600, 90);
  bar->addWidget(m_left);
  bar->addWidget(m_right);

  auto* left = new QHBoxLayout(m_left);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  m_logo = new QLabel(QStringLiteral("Aro"), m_left);
  m_logo->setObjectName("labelLogo");
  m_logo->setFixedSize(229, kBarHeight);
  m_logo->setAlignment(Qt::AlignCenter);
  auto* line = new QLabel(m_left);
  line->setObjectName("tmp_line");
  m_btnHomePage = makeClientButton(m_left, "QNavigationWnd_btnHomePage", "推荐", 68, IdHome, true);
  m_btnDynamicPhoto =
      makeClientButton(m_left, "QNavigationWnd_btnDynamicPhoto", "图片MV", 100, IdPhoto, false);
  m_btnEmbelishVideo =
      makeClientButton(m_left, "QNavigationWnd_btnEmbelishVideo", "美化", 68, IdEmbellish, false);
  m_btnClipConnectVideo =
      makeClientButton(m_left, "QNavigationWnd_btnClipConnectVideo", "剪辑", 68, IdCutJoin, false);
  m_btnMyWorks = makeClientButton(m_left, "QNavigationWnd_labelMyWorks", "作品", 68, IdWorks, true);
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_logo, line, m_btnHomePage, m_btnDynamicPhoto,
                                       m_btnEmbelishVideo, m_btnClipConnectVideo, m_btnMyWorks})
    left->addWidget(w);
  left->addItem(new QSpacerItem(80, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

  auto* right = new QHBoxLayout(m_right);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  right->addItem(new QSpacerItem(27, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_btnMaterial =
      makeClientButton(m_right, "QNavigationWnd_labelMaterialCenter", "素材", 50, IdMaterial, true);
  m_btnUpload = makeClientButton(m_right, "QNavigationWnd_m_btnUpload", "上传", 50, IdUpload, true);
  m_btnLogin = new QPushButton(QString::fromUtf8("登录"), m_right);
  m_btnLogin->setObjectName("btnLogin_QNavigationWnd");
  m_btnLogin->setFixedSize(kHeadWidth, kHeadWidth);
  m_btnLogin->setFlat(true);
  m_btnLogin->setFocusPolicy(Qt::NoFocus);
  m_btnLogin->setCursor(Qt::PointingHandCursor);
  m_btnSet = makeWindowButton(m_right, "set_lable", "菜单");
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_btnMaterial, m_btnUpload, m_btnLogin, m_btnSet})
    right->addWidget(w);
  m_btnMin = makeWindowButton(m_right, "btnMin_QNavigationWnd", "最小化");
  m_btnRestore = makeWindowButton(m_right, "btnRestore_QNavigationWnd", "还原");
  m_btnMax = makeWindowButton(m_right, "btnMax_QNavigationWnd", "最大化");
  m_btnClose = makeWindowButton(m_right, "btnClose_QNavigationWnd", "关闭");
  for (QWidget* w : std::initializer_list<QWidget*>{m_btnMin, m_btnRestore, m_btnMax, m_btnClose})
    right->addWidget(w, 0, Qt::AlignRight);
  auto* line1 = new QLabel(m_right);
  line1->setObjectName("tmp_line1");
  right->addWidget(line1);
  m_btnRestore->hide();
  m_btnHomePage->hide();
  m_btnMaterial->hide();
  m_btnHomePage->setChecked(true);

  // The order is part of uncheckButton's contract: its index 0 to 4 picks home, photo, embellish,
  // clip or works. Upload and material stay behind them at 5 and 6, out of its range.
  m_buttons = {m_btnHomePage, m_btnDynamicPhoto, m_btnEmbelishVideo, m_btnClipConnectVideo,
               m_btnMyWorks,  m_btnUpload,       m_btnMaterial};

  m_triangle = new QCustomizePushButton(QString(), this, "res/frame/navigation/triangle.png", 0,
                                        ButtonFrames{});
  m_triangle->hide();
  m_uploadCount = new QCustomizePushButton(QString(), this, "res/frame/navigation/upload_count.png",
                                           0, ButtonFrames{});
  m_uploadCount->setFixedSize(16, 16);
  m_uploadCount->setFont(QFont("Arial"));
  m_uploadCount->setStyleSheet("QPushButton{ color: white; font-size: 10px;}");
  m_uploadCount->setTextColor(Qt::white);
  m_uploadCount->setHoverTextColor(Qt::white);
  m_uploadCount->setTextFlags(Qt::AlignCenter);
  m_uploadCount->setStateRects(QRect(QPoint(0, 0), QPoint(15, 15)),
                               QRect(QPoint(2, 2), QPoint(11, 11)));
  m_uploadCount->hide();

  connect(m_group, &QButtonGroup::idReleased, this, &QNavigationWnd::responsebuttonReleased);
  connect(m_btnMin, &QPushButton::clicked, this, &QNavigationWnd::showMinimized);
  connect(m_btnMax, &QPushButton::clicked, this, &QNavigationWnd::showMaximized);
  connect(m_btnRestore, &QPushButton::clicked, this, &QNavigationWnd::showRestore);
  connect(m_btnClose, &QPushButton::clicked, this, &QNavigationWnd::closeWidget);
  connect(m_btnLogin, &QPushButton::clicked, this, &QNavigationWnd::clickUserHead);
  connect(m_btnUpload, &QPushButton::clicked, this, &QNavigationWnd::clickUpload);
  // Without tracking, Qt sends moves only while a mouse button is down, and eventFilter would
  // never see the button-free moves it reports.
  m_btnUpload->setMouseTracking(true);
  m_btnUpload->installEventFilter(this);
  connect(m_btnMaterial, &QPushButton::clicked, this, &QNavigationWnd::link_material_client);
  connect(m_btnSet, &QPushButton::pressed, this, &QNavigationWnd::response_set);
  // The menu opens on the press and takes the release and the pointer's
  // leaving: without this the button stayed pressed and hovered.
  connect(settingsMenu(), &QMenu::aboutToHide, this, [this] {
    m_btnSet->setDown(false);
    refreshUnderPointer(m_btnSet);
  });
  if (parent) {
    // Connected by name, so the parent needs only a slot of this signature and no shared base
    // type. A mismatch is not caught when compiling; Qt warns at run time and the connection is
    // not made.
    connect(this, SIGNAL(notifyParentSwitchClient(FeatureType, void*)), parent,
            SLOT(responseFeatureTypeChanged(FeatureType, void*)));
  }
  setMouseTracking(true);
}

QNavigationWnd::~QNavigationWnd() = default;

QPushButton* QNavigationWnd::makeClientButton(QWidget* container, const char* name,
                                              const char* text, int w, int id, bool checkable) {
  auto* button = new QPushButton(QString::fromUtf8(text), container);
  button->setObjectName(name);
  button->setFixedSize(w, kBarHeight);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setCheckable(checkable);
  m_group->addButton(button, id);
  return button;
}

QPushButton* QNavigationWnd::makeWindowButton(QWidget* container, const char* name,
                                              const char* tip) {
  auto* button = new QPushButton(container);
  button->setObjectName(name);
  button->setToolTip(QString::fromUtf8(tip));
  button->setFixedSize(35, kBarHeight);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QPushButton* QNavigationWnd::featureButton(int client) const {
  switch (client) {
    case FeatureNone: return m_btnHomePage;
    case FeaturePhotoMv: return m_btnDynamicPhoto;
    case FeatureEmbellish: return m_btnEmbelishVideo;
    case FeatureCutJoin: return m_btnClipConnectVideo;
    case FeatureUpload: return m_btnUpload;
    case FeatureWorks: return m_btnMyWorks;
    case FeatureMaterial: return m_btnMaterial;
    default: return nullptr;
  }
}

void QNavigationWnd::markCurrent(int client) {
  if (client == m_currentClient) {
    refreshCurrentButton();
    return;
  }
  if (QPushButton* button = featureButton(client)) {
    // Making the previous button uncheckable also drops its checked state, and a later click on it
    // cannot check it before markCurrent is called for it. The new button must be made checkable
    // first, since setChecked does nothing on an uncheckable button.
    if (m_currentButton && m_currentButton != button) m_currentButton->setCheckable(false);
    button->setCheckable(true);
    button->setChecked(true);
    m_currentButton = button;
  }
  m_triangle->hide();
  m_currentClient = client;
  update();
}

void QNavigationWnd::refreshCurrentButton() {
  if (!m_currentButton) return;
  m_currentButton->setCheckable(true);
  m_currentButton->update();
}

void QNavigationWnd::uncheckButton(int index) {
  if (index < 0 || index > 4) return;
  QPushButton* button = m_buttons[static_cast<std::size_t>(index)];
  // An exclusive group keeps its checked button checked.
  m_group->setExclusive(false);
  button->setChecked(false);
  // Exclusivity must return at once, or later clicks could leave two buttons checked together.
  m_group->setExclusive(true);
}

// Unites the visible buttons of the left half in the bar's coordinates: neighbours 68 and 100
// pixels wide give a strip 168 wide. The result is a null rectangle when none qualifies.
QRect QNavigationWnd::featureStripRect() const {
  QRect strip;
  for (QPushButton* button : m_buttons) {
    if (button->parentWidget() != m_left || !button->isVisibleTo(this)) continue;
    strip |= QRect(button->mapTo(this, QPoint(0, 0)), button->size());
  }
  return strip;
}

void QNavigationWnd::responsebuttonReleased(int id) {
  refreshCurrentButton();
  if (id < IdHome || id > IdWorks) return;
  // Subtracting 20 gives the client number, so id 25 asks for client 5. The method only asks;
  // m_currentClient changes in markCurrent.
  emit notifyParentSwitchClient(static_cast<FeatureType>(id - IdHome), nullptr);
}

void QNavigationWnd::responseBtnOperation(CustomizeButtonOperation operation,
                                          QCustomizePushButton* button) {
  if (operation != ButtonReleased || !button) return;
  const int value = button->userValue();
  // Custom buttons carry the same numbers in userValue, but only 20 to 25 are accepted, so upload,
  // works and material do not switch through this path.
  if (value < IdHome || value > IdCutJoin) return;
  emit notifyParentSwitchClient(static_cast<FeatureType>(value - IdHome), nullptr);
}

bool QNavigationWnd::eventFilter(QObject* watched, QEvent* event) {
  // Tested apart from the enabled check below, so the badge follows the upload button even while
  // it is disabled.
  if (watched == m_btnUpload && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
    placeUploadCount();
  if (watched == m_btnUpload && m_btnUpload->isEnabled()) {
    switch (event->type()) {
      case QEvent::Enter: emit notifyBtnOperation(ButtonEntered, m_btnUpload); break;
      case QEvent::Leave: emit notifyBtnOperation(ButtonLeft, m_btnUpload); break;
      case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
          emit notifyBtnOperation(ButtonMoved, m_btnUpload);
        break;
      default: break;
    }
  }
  return QCaptionWnd::eventFilter(watched, event);
}

void QNavigationWnd::clickUpload() {
  bo::common::CStat::instance().increase("mev-gui-tmp-upload", 0);
  emit notifyParentSwitchClient(FeatureUpload, nullptr);
}

void QNavigationWnd::link_material_client(bool) {
  emit notifyParentSwitchClient(FeatureMaterial, nullptr);
}

void QNavigationWnd::link_works_client(bool on) {
  if (!on) return;
  bo::common::CStat::instance().increase("mev-gui-tmp-works", 0);
  const QRect works = m_btnMyWorks->geometry();
  m_triangle->move(works.center().x() + m_right->x(), height() - m_triangle->height());
  emit notifyParentSwitchClient(FeatureWorks, nullptr);
}

void QNavigationWnd::hover_works_client(bool on) {
  if (on) m_btnMyWorks->setCursor(Qt::PointingHandCursor);
}

void QNavigationWnd::hover_material_client(bool on) {
  if (on) m_btnMaterial->setCursor(Qt::PointingHandCursor);
}

void QNavigationWnd::update_uploading_count(unsigned int count) {
  // The cap comes before the conversion to int: 4,000,000,000 would not fit and becomes 1,000,000.
  // Two capped counts add up to at most 2,000,000, so the sum cannot overflow.
  m_palloUploading = static_cast<int>(std::min<unsigned int>(count, 1000000));
  showUploadCount(m_vestoUploading + m_palloUploading);
}

void QNavigationWnd::update_vesto_uploading_count(int count) {
  m_vestoUploading = std::clamp(count, 0, 1000000);
  showUploadCount(m_vestoUploading + m_palloUploading);
}

void QNavigationWnd::showUploadCount(int count) {
  if (count < 1) {
    m_uploadCount->hide();
    return;
  }
  if (count > 99) {
    m_uploadCount->setStateRects(QRect(QPoint(0, 0), QPoint(15, 15)),
                                 QRect(QPoint(3, 2), QPoint(12, 11)));
    // A total of 150 shows as 99, which keeps the text to two digits on a badge 16 pixels wide.
    m_uploadCount->setText(QStringLiteral("99"));
  } else {
    m_uploadCount->setText(QString::number(count));
  }
  m_uploadCount->raise();
  m_uploadCount->show();
}

void QNavigationWnd::placeUploadCount() {
  // The button lies in nested layouts and moves with the head button's
  // name: its place is taken in this bar's coordinates.
  const QRect upload(m_btnUpload->mapTo(this, QPoint(0, 0)), m_btnUpload->size());
  // For an upload button at x 800, y 1, sized 50 by 69, right() is 849 and the badge goes to x 849
  // - 12 = 837. Its y is (1 + 69) / 2 - 16 = 19, which puts its lower edge at the button's middle.
  const int x = upload.right() - upload.width() / 4;
  const int y = (upload.top() + upload.bottom()) / 2 - m_uploadCount->height();
  m_uploadCount->move(x, y);
}

void QNavigationWnd::showHeadText(const QString& text) {
  const QFontMetrics metrics = m_btnLogin->fontMetrics();
  // Measured against the logged-out width: the button shrinks to a short
  // name, and a later, longer one must not be cut to that.
  const QString shown = metrics.elidedText(text, Qt::ElideRight, kHeadWidth);
  m_btnLogin->setText(shown);
  m_btnLogin->setToolTip(text);
  // An empty name still leaves a button to click (to log out).
  const int w = shown.isEmpty() ? kHeadWidth : metrics.horizontalAdvance(shown);
  // A name 30 pixels wide gives a button 30 pixels wide. The layout then shifts the upload button,
  // whose Move event brings the badge along through eventFilter.
  m_btnLogin->setFixedSize(w, m_btnLogin->height());
}

void QNavigationWnd::responseLoginStatus(void* record) {
  if (!record) return;
  // The record is copied, so m_user stays usable after the caller's record is gone. The states
  // below split it three ways: 1 and 2 are a login, 3 a logout, and the rest a failed login.
  m_user = *static_cast<const Login_Info*>(record);
  const int state = m_user->login_state;
  if (state == 1 || state == 2) {
    const std::string& name = m_user->nick.empty() ? m_user->user_name : m_user->nick;
    showHeadText(QString::fromStdString(name));
    // Listeners get a pointer into m_user, which the next record overwrites or clears; they must
    // copy what they want to keep.
    emit notifyLoginWnd(1, &*m_user);
    return;
  }
  if (state == 3) {
    m_btnLogin->setText(QString::fromUtf8("登录"));
    m_btnLogin->setToolTip(QString());
    m_btnLogin->setFixedSize(kHeadWidth, kHeadWidth);
    // Cleared before the signal, so a listener already finds nobody logged in and clickUserHead
    // would open the login window.
    m_user.reset();
    emit notifyLoginWnd(0, nullptr);
    m_uploadCount->hide();
    return;
  }
  // A failed login: nobody is logged in, so the head button offers a login.
  Login_Info failed = *m_user;
  // The copy above outlives this reset but not the method, so the pointer in the signal is valid
  // only during direct delivery. Code 1 is used here as for a login; login_state tells them apart.
  m_user.reset();
  emit notifyLoginWnd(1, &failed);
  m_uploadCount->hide();
}

void QNavigationWnd::clickUserHead() {
  if (m_user) {
    // Built on the first click and kept, so the logout action is connected once and one choice
    // sends one request.
    if (!m_headMenu) {
      m_headMenu = new CustomizeMenu(this);
      QAction* logout = m_headMenu->addAction(QString::fromUtf8("退出"));
      connect(logout, &QAction::triggered, this, &QNavigationWnd::clickLoginout);
    }
    m_headMenu->popup(QCursor::pos());
    return;
  }
  if (MainWindowLink* frame = mainWindowLink(parentWidget())) frame->open_login_wnd();
}

void QNavigationWnd::clickLoginout() {
  if (!m_user) return;
  // The reply is received but not read here. The head button is reset only when a record with
  // state 3 reaches responseLoginStatus.
  Memory_Buffer reply(nullptr, kLogoutReplyBytes, 1);
  gui_service::call_service(&reply, "user_pl.logout", std::wstring());
}

void QNavigationWnd::response_set() {
  if (!m_btnSet) return;
  // m_btnSet->x() counts from m_right, which ends at the bar's right edge, so the left edge of
  // m_right is added. With a bar of 1000, an m_right of 300 and the button at 150, x is 700 + 150
  // = 850.
  const int x = m_btnSet->x() + (width() - m_right->width());
  const int y = m_btnSet->geometry().bottom();
  settingsMenu()->popup(mapToGlobal(QPoint(x, y)));
}

void QNavigationWnd::showMinimized() {
  if (QWidget* frame = parentWidget()) frame->showMinimized();
}

void QNavigationWnd::showMaximized() {
  QWidget* frame = parentWidget();
  if (!frame) return;
  // The frame gets the screen's free area as an ordinary geometry, not a maximised window state,
  // so Qt keeps no normal size to return to; it must be saved before the change. Hiding m_btnMax
  // below keeps its next click from saving the enlarged size.
  m_savedGeometry = frame->geometry();
  if (QScreen* screen = frame->screen()) frame->setGeometry(screen->availableGeometry());
  m_btnRestore->show();
  m_btnMax->hide();
  emit main_frame_foreground();
  if (m_maxTimer) return;
  m_maxTimer = new QTimer(this);
  m_maxTimer->setSingleShot(true);
  connect(m_maxTimer, &QTimer::timeout, this, &QNavigationWnd::timerCheckPositon);
  m_maxTimer->start(100);
}

void QNavigationWnd::showRestore() {
  QWidget* frame = parentWidget();
  if (frame && m_savedGeometry.isValid()) frame->setGeometry(m_savedGeometry);
  m_btnRestore->hide();
  m_btnMax->show();
  emit main_frame_foreground();
}

void QNavigationWnd::timerCheckPositon() {
  // Old and new size are the same: the event is made only to run resizeEvent again, which
  // recomputes the menu rectangle and the badge's place 100 ms after the frame was enlarged.
  QResizeEvent again(size(), size());
  resizeEvent(&again);
  // The timer is still emitting when this slot runs, so it must not be deleted directly. Clearing
  // the pointer lets the next showMaximized start a new one.
  if (m_maxTimer) m_maxTimer->deleteLater();
  m_maxTimer = nullptr;
}

void QNavigationWnd::closeWidget() {
  MainWindowLink* frame = mainWindowLink(parentWidget());
  const bool quit = gui::Config::instance().close_for_exit();
  if (frame) {
    // Without a tray icon a hidden window could not be brought back, and a
    // desktop without a tray may have nowhere to minimise to: the button
    // then ends the program as the exit choice does.
    if (quit || !frame->hasTrayIcon()) {
      frame->closeMainFrame();
    } else {
      frame->hideToTray();
    }
    return;
  }
  QWidget* window = parentWidget();
  if (!window) return;
  if (quit) {
    window->close();
  } else {
    window->hide();
  }
}

void QNavigationWnd::onUpdateCSS() { emit notifyUpdateCSS(); }

void QNavigationWnd::applySkinName(const QString& name) {
  // The name is set before the signal, so style sheets reloaded by its listeners can match the new
  // object name.
  setObjectName(name);
  emit notifyUpdateCSS();
}

void QNavigationWnd::mousePressEvent(QMouseEvent* event) { QCaptionWnd::mousePressEvent(event); }

void QNavigationWnd::mouseReleaseEvent(QMouseEvent* event) {
  // (0, 0) stands for no press, and mouseMoveEvent then leaves the frame alone.
  m_pressPos = QPoint();
  QCaptionWnd::mouseReleaseEvent(event);
}

void QNavigationWnd::mouseMoveEvent(QMouseEvent* event) {
  QCaptionWnd::mouseMoveEvent(event);
  QWidget* frame = parentWidget();
  if (!frame || !(event->buttons() & Qt::LeftButton) || m_pressPos.x() == 0) return;
  // The pressed point stays under the pointer: pressed at (40, 20) in a bar at the frame's origin,
  // with the pointer now at (500, 300), the frame moves to (460, 280).
  frame->move(event->globalPos() - mapTo(frame, m_pressPos));
}

void QNavigationWnd::resizeEvent(QResizeEvent* event) {
  QCaptionWnd::resizeEvent(event);
  placeUploadCount();
}
