/*
 * Builds the works manager window and steers it by integer codes: a tab column on the left, and on
 * the right an operation strip above either the lists or the login prompt. Clicks on tabs and
 * strips arrive as codes in slotResponseClicked, which picks the strip and the list and passes the
 * code on to the current site's page. Host messages take another path, through handleHostMessage
 * and dispatchHostMessage on the router's thread, and page work is posted from there to the UI
 * thread. Both paths share the logged-in flag and m_currentCode, the page to return to after a
 * login.
 */
#include "services/gui/works/qworks_manager.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QSpacerItem>
#include <QStyleOption>
#include <QVBoxLayout>

#include "common/user/login_info.h"
#include "services/gui/works/upload_pallo_panel.h"
#include "services/gui/works/upload_vesto_panel.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/works/works_client.h"
#include "services/gui/works/works_manager_holder.h"

namespace {

// A QWidget subclass with its own paintEvent gets its style sheet background and border only when
// it draws PE_Widget itself, so the tab column and the strips paint through here.
void paintStyled(QWidget* widget) {
  QStyleOption option;
  option.initFrom(widget);
  QPainter painter(widget);
  widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

// The code serves both as the button's id in the group and as the code sent to the works manager.
// The place in the arrays below decides the position on screen, so the codes need not be in order.
struct TabButton {
  const char* name;
  const char* text;
  const char* icon;
  int code;
};

// Under "我的作品" the cut and the joined works have tabs of their own, so
// every kind the making features save is listed.
const TabButton k_local_tabs[] = {
    {"btnPhoto", "图片MV", "res/works/wk_mv.png", 0},
    {"btnEmbelish", "美化视频", "res/works/wk_embelish.png", 1},
    {"btnCutVideo", "剪辑视频", "res/works/wk_cut.png", 3},
    {"btnClipVideo", "剪切视频", "res/works/wk_cut.png", 2},
    {"btnConnectVideo", "拼接视频", "res/works/wk_cut.png", 4},
};
const TabButton k_vesto_tabs[] = {
    {"btnUploadingVesTo", "上传中", "res/works/wk_uploading.png", 5},
    {"btnUploadedVesto", "已上传", "res/works/wk_uploaded.png", 6},
    {"btnVesToFailed", "上传失败", "res/works/wk_upload_fail.png", 7},
};
const TabButton k_pallo_tabs[] = {
    {"btnUploadingPaLlo", "上传中", "res/works/wk_uploading.png", 9},
    {"btnUploadedPaLlo", "已上传", "res/works/wk_uploaded.png", 10},
    {"btnPaLloFailed", "上传失败", "res/works/wk_upload_fail.png", 11},
};

// One opener for the whole process, shared by every manager. While it is empty, openLoginWindow
// falls back to the notify_open_login_wnd signal.
std::function<void()>& loginWindowOpener() {
  static std::function<void()> opener;
  return opener;
}

// These ranges must match the codes in the tab arrays. Code 8 and the strip codes from 12 up
// belong to neither site, so they leave the shown site as it is.
bool isFirstSiteCode(int code) { return code >= 5 && code <= 7; }
bool isSecondSiteCode(int code) { return code >= 9 && code <= 11; }

}  // namespace

// ---------------------------------------------------------------- tab strip

QWorkTabItem::QWorkTabItem(QWidget* parent) : QWidgetBase(parent), m_group(new QButtonGroup(this)) {
  setObjectName("worktabitem");
  setWindowTitle("worktabitem");
  resize(207, 593);
  QPalette look = palette();
  look.setColor(QPalette::Window, QColor(232, 232, 232));
  setPalette(look);
  setAutoFillBackground(true);
  // check() keeps a single tab checked. An exclusive group would get in its way, because Qt
  // refuses setChecked(false) on the checked button of such a group.
  m_group->setExclusive(false);

  const char* const label_names[3] = {"label_localFile", "label_uploadVesTo", "label_uploadPaLlo"};
  const char* const label_texts[3] = {"我的作品", "上传至Vesto", "上传至Pallo"};
  for (int i = 0; i < 3; ++i) {
    m_labels[i] = new QLabel(QString::fromUtf8(label_texts[i]), this);
    m_labels[i]->setObjectName(label_names[i]);
    m_labels[i]->adjustSize();
  }
  auto add = [this](const TabButton& tab) {
    auto* button = new QCustomizePushButton(QString::fromUtf8(tab.text), this,
                                            skinFile("res/works/button/work_tab_item_btn.png"),
                                            tab.code, ButtonFrames{0, 1, 2, 2, 2, 3});
    button->setObjectName(tab.name);
    button->setIconImage(skinFile(tab.icon));
    button->setIconLayout();
    button->setTextFlags(0x81);
    button->setCheckable(true);
    const QColor text(123, 143, 159);
    button->setTextColor(text);
    button->setHoverTextColor(text);
    button->setCheckedTextColor(text);
    // Keeps a tab usable when the button comes out narrower than 40 pixels by giving it a fixed
    // size.
    if (button->width() < 40) button->setButtonSize(170, 36);
    m_group->addButton(button, tab.code);
    m_buttons.push_back(button);
  };
  // The order fills m_buttons with the local tabs at 0 to 4, the first site's at 5 to 7 and the
  // second site's at 8 to 10; resizeEvent places them by these indexes.
  for (const TabButton& tab : k_local_tabs) add(tab);
  for (const TabButton& tab : k_vesto_tabs) add(tab);
  for (const TabButton& tab : k_pallo_tabs) add(tab);
  // A click goes two ways: its code goes to the works manager, and the button itself goes to
  // slotResponseClicked, which moves the check mark. The second way is what checks tabs that
  // selectTabItem has no index for.
  connect(m_group, &QButtonGroup::idClicked, this, &QWidgetBase::notifyWorksManagerClicked);
  connect(m_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
          &QWorkTabItem::slotResponseClicked);
}

QCustomizePushButton* QWorkTabItem::button(const char* objectName) const {
  for (QCustomizePushButton* button : m_buttons)
    if (button->objectName() == QLatin1String(objectName)) return button;
  return nullptr;
}

QCustomizePushButton* QWorkTabItem::checkedButton() const {
  for (QCustomizePushButton* button : m_buttons)
    if (button->isButtonChecked()) return button;
  return nullptr;
}

// Null is ignored, so a failed name lookup leaves the present choice. The other tabs are reset in
// their own checked flag, in Qt's checked state and in the frame they draw, since the group does
// not uncheck them.
void QWorkTabItem::check(QCustomizePushButton* chosen) {
  if (!chosen) return;
  chosen->setButtonChecked(true);
  chosen->update();
  for (QCustomizePushButton* button : m_buttons) {
    if (button == chosen) continue;
    button->setButtonChecked(false);
    button->setChecked(false);
    button->setCurrentFrame(0);
    button->update();
  }
}

// Takes an index into the five names here, not a tab code: codes 0, 5, 6, 9 and 10 correspond to
// 0, 1, 2, 3 and 4. Other indexes change nothing.
void QWorkTabItem::selectTabItem(int index) {
  static const char* const names[5] = {"btnPhoto", "btnUploadingVesTo", "btnUploadedVesto",
                                       "btnUploadingPaLlo", "btnUploadedPaLlo"};
  if (index < 0 || index > 4) return;
  check(button(names[index]));
}

void QWorkTabItem::slotResponseClicked(QAbstractButton* clicked) {
  for (QCustomizePushButton* button : m_buttons)
    if (button == clicked) check(button);
}

void QWorkTabItem::paintEvent(QPaintEvent*) { paintStyled(this); }

void QWorkTabItem::resizeEvent(QResizeEvent* event) {
  QWidgetBase::resizeEvent(event);
  auto place_group = [this](QLabel* label, int top, int first, int count) {
    label->move(38, top);
    // QRect::bottom() is the last row inside the label, so the + 1 gives the true edge and 11 is
    // the gap. A label at 30 with height 12 has bottom() 41, and the first button starts at 53.
    // The returned y is the edge below the last button; with five buttons of height 36 that is
    // 233, which puts the next label at 290.
    int y = label->geometry().bottom() + 1 + 11;
    for (int i = first; i < first + count; ++i) {
      QCustomizePushButton* button = m_buttons[i];
      button->move((width() - button->width()) / 2, y);
      y += button->height();
    }
    return y;
  };
  const int locals = static_cast<int>(std::size(k_local_tabs));
  int bottom = place_group(m_labels[0], 30, 0, locals);
  bottom = place_group(m_labels[1], bottom + 57, locals, 3);
  place_group(m_labels[2], bottom + 57, locals + 3, 3);
}

// ---------------------------------------------------------------- strips

QOperationStrip::QOperationStrip(QWidget* parent)
    : QWidgetBase(parent), m_group(new QButtonGroup(this)) {
  setFixedHeight(60);
  connect(m_group, &QButtonGroup::idClicked, this, &QWidgetBase::notifyWorksManagerClicked);
}

// The code becomes the button's id in the group, and a click sends it to the works manager. A
// caller may put the button into a nested widget's layout, which changes its parent but not its
// group.
QPushButton* QOperationStrip::addButton(const char* objectName, const char* text, int code) {
  auto* button = new QPushButton(QString::fromUtf8(text), this);
  button->setObjectName(objectName);
  button->setMinimumSize(80, 20);
  m_group->addButton(button, code);
  return button;
}

// findChild searches nested widgets too, which is needed because several strips put their buttons
// into an inner widget. Null when no button has the name.
QPushButton* QOperationStrip::button(const char* objectName) const {
  return findChild<QPushButton*>(QLatin1String(objectName));
}

void QOperationStrip::paintEvent(QPaintEvent*) { paintStyled(this); }

QVideoOperationPanel::QVideoOperationPanel(QWidget* parent) : QOperationStrip(parent) {
  setObjectName("QVideoOperationPanel");
  auto* layout = new QHBoxLayout(this);
  layout->setObjectName("horizontalLayout");
  layout->setSpacing(5);
  layout->setContentsMargins(18, 0, 0, 0);
  QPushButton* create = addButton("btnNew", "新建上传", 15);
  create->setMaximumWidth(80);
  layout->addWidget(create);
  auto* play = new QWidget(this);
  play->setObjectName("playWidget");
  auto* inner = new QHBoxLayout(play);
  inner->setObjectName("horizontalLayout_2");
  inner->setSpacing(0);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(addButton("btnPlay", "开始", 12));
  inner->addWidget(addButton("btnPause", "暂停", 13));
  inner->addWidget(addButton("btnDelete", "删除", 14));
  layout->addWidget(play);
  layout->addItem(new QSpacerItem(275, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  QPushButton* interact = addButton("btnInteracte", "互动编辑", 16);
  interact->setMaximumWidth(80);
  // Hidden explicitly, so it stays hidden when the strip around it is shown.
  interact->hide();
  layout->addWidget(interact);
}

QLocalFileOperationPanel::QLocalFileOperationPanel(QWidget* parent) : QOperationStrip(parent) {
  setObjectName("QLocalFileOperationPanel");
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(6);
  layout->addWidget(addButton("btnDelete", "删除", 21));
  layout->addWidget(addButton("btnOpenFolder", "打开文件夹", 22));
  auto* inner_widget = new QWidget(this);
  inner_widget->setObjectName("widget");
  auto* inner = new QHBoxLayout(inner_widget);
  inner->setObjectName("horizontalLayout_2");
  inner->addWidget(addButton("btnUploadVesTo", "传Vesto", 23));
  inner->addWidget(addButton("btnUploadPaLlo", "传Pallo", 24));
  layout->addWidget(inner_widget);
}

// Serves both the uploaded pages (codes 6 and 10) and the failed pages (7 and 11);
// slotResponseClicked adapts it through setEditEnabled and setRestartShown. The restart button
// sends code 12, the same as the start button of the uploading strip, so the page has to tell by
// its current table what is meant.
QUploadedVesToOperationPanel::QUploadedVesToOperationPanel(QWidget* parent)
    : QOperationStrip(parent) {
  setObjectName("uploaded_vesto_video_oper_panel");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(18, 0, 0, 0);
  layout->addWidget(addButton("btnNew", "新建上传", 15));
  auto* inner_widget = new QWidget(this);
  inner_widget->setObjectName("widget");
  auto* inner = new QHBoxLayout(inner_widget);
  inner->setObjectName("horizontalLayout_4");
  inner->setContentsMargins(0, 0, 0, 0);
  // Starts the failed uploads checked under 上传失败 again (shown there only).
  QPushButton* restart = addButton("btnRestart", "开始", 12);
  restart->hide();
  inner->addWidget(restart);
  inner->addWidget(addButton("btnUploadEdit", "编辑", 17));
  inner->addWidget(addButton("btnDelete", "删除", 14));
  inner->addWidget(addButton("btnRefreshUpload", "刷新", 18));
  QPushButton* interact = addButton("btnInteracte", "互动编辑", 16);
  interact->hide();
  inner->addWidget(interact);
  layout->addWidget(inner_widget);
  layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void QUploadedVesToOperationPanel::setEditEnabled(bool enabled) {
  if (QPushButton* edit = button("btnUploadEdit")) edit->setEnabled(enabled);
}

void QUploadedVesToOperationPanel::setRestartShown(bool shown) {
  if (QPushButton* restart = button("btnRestart")) restart->setVisible(shown);
}

// ---------------------------------------------------------------- prompt

QNoLoginWnd::QNoLoginWnd(QWidget* parent)
    : QWidget(parent),
      m_picture(new QLabel(this)),
      m_tips(new QLabel(QString::fromUtf8("轻松上传视频,请先登录"), this)),
      m_login(new QPushButton(QString::fromUtf8("登录"), this)) {
  const QPixmap picture(skinFile("res/upload/upload_prompt_logo.png"));
  m_picture->setPixmap(picture);
  // With no picture the label shrinks to nothing, and resizeEvent then puts the tip and the button
  // just below the middle of the window.
  m_picture->resize(picture.isNull() ? QSize(0, 0) : picture.size());
  m_tips->setObjectName("labelLoginTips");
  m_tips->resize(170, 20);
  m_login->setObjectName("btnLogin");
  m_login->resize(80, 25);
  connect(m_login, &QPushButton::clicked, this, &QNoLoginWnd::notifyLogin);
}

// Stacks the picture, the tip and the button around one vertical axis, each 10 pixels below the
// one before. In a 600 by 400 window with a 100 by 50 picture, the picture is at (250, 100), the
// tip at (215, 160) and the button at (260, 190).
void QNoLoginWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int centre = width() / 2;
  m_picture->move(centre - m_picture->width() / 2, height() / 2 - 2 * m_picture->height());
  const int picture_centre = m_picture->x() + m_picture->width() / 2;
  m_tips->move(picture_centre - m_tips->width() / 2, m_picture->y() + m_picture->height() + 10);
  m_login->move(picture_centre - m_login->width() / 2, m_tips->y() + m_tips->height() + 10);
}

// ---------------------------------------------------------------- list panels

QLocalWorksPanel::QLocalWorksPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 0);
  m_client = new WorksClient(this);
  layout->addWidget(m_client);
}

// Passes true where a click on the tab passes false; showPage uses it so that works saved in the
// meantime get listed.
void QLocalWorksPanel::reloadPhotoWorks() { m_client->click_photo_mv(true); }

// Takes the codes of the local tabs, which are not in screen order: the third tab sends 3 and the
// fourth sends 2. Other codes leave the list as it is.
void QLocalWorksPanel::selectKind(int code) {
  switch (code) {
    case 0: m_client->click_photo_mv(false); break;
    case 1: m_client->click_embelish_video(); break;
    case 2: m_client->click_clip_video(); break;
    case 3: m_client->click_Clipconnect_video(); break;
    case 4: m_client->click_connect_video(); break;
    default: break;
  }
}

QUploadWorksPanel::QUploadWorksPanel(QWidget* parent)
    : QWidget(parent),
      m_layout(new QVBoxLayout(this)),
      m_vesto(new QUploadVesToPanel(this)),
      m_pallo(new QUploadPaLloPanel(this)),
      m_current(m_vesto) {
  m_layout->setContentsMargins(0, 10, 0, 0);
  m_layout->addWidget(m_vesto);
  m_layout->addWidget(m_pallo);
}

// Code 0 is a login state and goes to the first site's page, while the second site's page gets its
// part of the reaction as a posted call. Codes 101 and 102 go to the first site's page and the
// remaining ones to the second's. The payload of a login message is read only during this call.
void QUploadWorksPanel::dispatchHostMessage(int code, void* buffer, void* name, void* payload) {
  if (code == 0) {
    const auto* info = static_cast<const Login_Info*>(payload);
    if (!info) return;
    const int state = info->login_state;
    // The flag is set before the page posts its login reaction, which reads
    // it on the UI thread.
    if (state == 1 || state == 2) m_loggedIn = true;
    // Login states other than 1, 2 and 3 leave the flag as it was.
    if (state == 3) m_loggedIn = false;
    bool handled = false;
    m_vesto->handleMessage(code, buffer, name, payload, &handled);
    // The posted calls run later on the UI thread, when the page may already be gone; the QPointer
    // then reads null and the call does nothing.
    QPointer<QUploadPaLloPanel> page(m_pallo);
    if (state == 3) {
      works_post([page] {
        if (page) page->clearTables();
      });
    } else if (state == 1 || state == 2) {
      // The second site's page asks its service for the account's tasks.
      const std::optional<LoginSnapshot> login = loginRecord();
      // The record is read after the first site's page has handled the message, because that call
      // stores the new copy. Read earlier, it could still hold the previous account. The posted
      // call captures its own copy of it.
      if (login) {
        works_post([page, login] {
          if (page) page->setLoginInfo(*login);
        });
      }
    }
    return;
  }
  bool handled = false;
  if (code == 101 || code == 102)
    m_vesto->handleMessage(code, buffer, name, payload, &handled);
  else
    m_pallo->handleMessage(code, buffer, name, payload, &handled);
}

// Makes the first site's page current as well as visible, because strip commands, dropped files
// and single uploads all go to m_current.
void QUploadWorksPanel::showFirstSite() {
  show();
  m_vesto->show();
  m_pallo->hide();
  m_current = m_vesto;
}

void QUploadWorksPanel::showSecondSite() {
  show();
  m_pallo->show();
  m_vesto->hide();
  m_current = m_pallo;
}

// A site code switches to that site first. Any other code stays with the current page: 10 brings
// up the second site and selects page 10 there, while 14 goes to whichever site is shown.
void QUploadWorksPanel::selectSitePage(int code) {
  if (isFirstSiteCode(code)) showFirstSite();
  if (isSecondSiteCode(code)) showSecondSite();
  m_current->selectPage(code);
}

// Selects the page and then lets it carry out the code as a command. A logged-out visitor gets
// selectSitePage instead, which leaves the command out.
void QUploadWorksPanel::showSitePage(int code) {
  selectSitePage(code);
  m_current->handleCommand(code);
}

void QUploadWorksPanel::uploadLocalFile(const std::wstring& path) {
  m_current->uploadLocalFile(path);
}

// Site 1 is the first site; every other value means the second.
void QUploadWorksPanel::uploadFilesToSite(const QStringList& files, int site) {
  if (site == 1)
    m_vesto->uploadFileList(files);
  else
    m_pallo->uploadFileList(files);
}

// ---------------------------------------------------------------- manager

QWorksManager::QWorksManager(QWidget* parent) : QBaseClient(parent) {
  setObjectName("QWorksManager");
  setWindowTitle("QWorksManager");
  resize(627, 424);
  QPalette look = palette();
  look.setColor(QPalette::Window, Qt::white);
  setPalette(look);
  setAutoFillBackground(true);

  auto* horizontal = new QHBoxLayout(this);
  horizontal->setObjectName("horizontalLayout");
  horizontal->setSpacing(0);
  horizontal->setContentsMargins(0, 0, 0, 0);
  m_tabs = new QWorkTabItem(this);
  m_tabs->setObjectName("leftPanel");
  m_tabs->setFixedWidth(211);
  horizontal->addWidget(m_tabs);
  m_rightPanel = new QWidget(this);
  m_rightPanel->setObjectName("rightPanel");
  horizontal->addWidget(m_rightPanel);
  auto* vertical = new QVBoxLayout(m_rightPanel);
  vertical->setObjectName("verticalLayout");
  vertical->setSpacing(0);
  vertical->setContentsMargins(15, 20, 0, 0);
  m_operationPanel = new QWidget(m_rightPanel);
  m_operationPanel->setObjectName("operationPanel");
  m_operationPanel->setFixedHeight(60);
  vertical->addWidget(m_operationPanel);
  m_listPanel = new QWidget(m_rightPanel);
  m_listPanel->setObjectName("listPanel");
  vertical->addWidget(m_listPanel);
  auto* list_layout = new QVBoxLayout(m_listPanel);
  list_layout->setObjectName("verticalLayout_2");
  list_layout->setSpacing(0);
  list_layout->setContentsMargins(0, 0, 0, 0);
  m_local = new QLocalWorksPanel(m_listPanel);
  m_local->setObjectName("localWorksPanel");
  list_layout->addWidget(m_local);
  m_upload = new QUploadWorksPanel(m_listPanel);
  m_upload->setObjectName("uploadWorksPanel");
  list_layout->addWidget(m_upload);
  // The local and the upload panel share one layout and take turns, starting with the local one.
  m_upload->hide();
  connect(m_upload->firstSitePage(), &QUploadPanelBase::notify_uploading_count, this,
          &QWorksManager::notify_first_site_uploading_count);
  connect(m_upload->secondSitePage(), &QUploadPanelBase::notify_uploading_count, this,
          &QWorksManager::notify_second_site_uploading_count);

  auto* strips = new QVBoxLayout(m_operationPanel);
  strips->setContentsMargins(0, 0, 0, 0);
  m_uploadedStrip = new QUploadedVesToOperationPanel(m_operationPanel);
  m_uploadingStrip = new QVideoOperationPanel(m_operationPanel);
  m_localStrip = new QLocalFileOperationPanel(m_operationPanel);
  strips->addWidget(m_uploadedStrip);
  strips->addWidget(m_uploadingStrip);
  strips->addWidget(m_localStrip);

  m_prompt = new QNoLoginWnd(m_rightPanel);
  vertical->addWidget(m_prompt);
  m_prompt->hide();

  // The tabs and the strips feed one slot, so their codes share one number space. A new button
  // needs a code of its own unless it should do the same as an existing one.
  for (QWidgetBase* source :
       std::initializer_list<QWidgetBase*>{m_tabs, m_uploadedStrip, m_uploadingStrip, m_localStrip})
    connect(source, &QWidgetBase::notifyWorksManagerClicked, this,
            &QWorksManager::slotResponseClicked);
  connect(m_local->worksClient(), &WorksClient::notify_upload_selected_file, this,
          &QWorksManager::slotUploadFromLocalWorks);
  connect(m_prompt, &QNoLoginWnd::notifyLogin, this, &QWorksManager::notify_open_login_wnd);

  // The marks are children of the tab column because placeMark positions them by the geometry of
  // its buttons, which is relative to that column.
  m_vsMark = new QLabel(m_tabs);
  m_vsMark->setObjectName("new_vs_task_label");
  m_vsMark->hide();
  m_plMark = new QLabel(m_tabs);
  m_plMark->setObjectName("new_pl_task_label");
  m_plMark->hide();

  // Registered once the panels, strips and marks exist, so a manager reached through the holder
  // has them all.
  worksManagerHolder().set(this);

  // Nobody is logged in yet: the local side.
  showLocalSide(0);
  // Code 0 belongs to neither site, so this selects a page inside the hidden upload panel without
  // showing it.
  m_upload->showSitePage(0);
  m_tabs->selectTabItem(0);
  switchOperationPanel(0);
}

QWorksManager::~QWorksManager() { worksManagerHolder().release(this); }

void QWorksManager::setLoginWindowOpener(std::function<void()> opener) {
  loginWindowOpener() = std::move(opener);
}

void QWorksManager::openLoginWindow() {
  if (loginWindowOpener())
    loginWindowOpener()();
  else
    emit notify_open_login_wnd();
}

namespace {
// Atomic because it may be set on one thread while handleHostMessage reads it on another.
std::atomic<QWorksManager::HostMessageObserver> g_hostObserver{nullptr};
}  // namespace

void QWorksManager::setHostMessageObserver(HostMessageObserver observer) {
  g_hostObserver = observer;
}

// The observer is loaded once, so the pointer that was tested is the one called, even if it is
// cleared in between. It sees the message before the pages do.
void QWorksManager::handleHostMessage(int code, void* w1, void*, void* w2, void* w3) {
  if (HostMessageObserver observer = g_hostObserver.load()) observer(this, code, w1, w2, w3);
  m_upload->dispatchHostMessage(code, w1, w2, w3);
}

// The local side shows no operation strip: switchOperationPanel(0) hides all three, and the panel
// that holds them is hidden at the end. Code that turns to a site page must show that panel again,
// as slotResponseClicked does.
void QWorksManager::showLocalSide(int code) {
  m_operationPanel->show();
  switchOperationPanel(0);
  m_upload->hide();
  m_listPanel->show();
  m_prompt->hide();
  m_local->show();
  m_local->selectKind(code);
  m_operationPanel->hide();
}

// 0 stands for the local side, 1 for the uploading strip and any larger number for the uploaded
// strip, so 2 and 3 choose the same one. With 0 no strip is shown, yet m_currentStrip still points
// to the local strip. Negative numbers change nothing.
void QWorksManager::switchOperationPanel(int n) {
  if (n < 0) return;
  QWidget* chosen = n == 0   ? static_cast<QWidget*>(m_localStrip)
                    : n == 1 ? static_cast<QWidget*>(m_uploadingStrip)
                             : static_cast<QWidget*>(m_uploadedStrip);
  for (QWidget* strip :
       {static_cast<QWidget*>(m_localStrip), static_cast<QWidget*>(m_uploadingStrip),
        static_cast<QWidget*>(m_uploadedStrip)})
    strip->setVisible(n > 0 && strip == chosen);
  m_currentStrip = chosen;
}

// The prompt and the list panel share one layout, so one is hidden whenever the other is shown;
// the current strip goes along with the list.
void QWorksManager::showLoginPrompt(bool show) {
  m_prompt->setVisible(show);
  m_listPanel->setVisible(!show);
  if (m_currentStrip) m_currentStrip->setVisible(!show);
}

void QWorksManager::slotResponseClicked(int code) {
  const bool logged_in = m_upload->loggedIn();
  if ((isFirstSiteCode(code) || isSecondSiteCode(code)) && !logged_in) {
    // Remembers the wanted page so that restorePage can open it after the login. The page is
    // selected now, but its command is not run.
    m_currentCode = code;
    m_local->hide();
    m_upload->selectSitePage(code);
    openLoginWindow();
    return;
  }
  // A visit to the local side has hidden this panel. For codes 0 to 4 showLocalSide hides it
  // again.
  m_operationPanel->show();
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      // Codes 0 to 4 leave m_currentCode alone, so restorePage still returns to the site page
      // remembered before. The call after this one does not bring the upload panel back, since
      // these codes belong to neither site.
      showLocalSide(code);
      m_upload->showSitePage(code);
      break;
    case 5:
      m_currentCode = 5;
      // Needed although a click checks the tab by itself, because restorePage comes here without a
      // click.
      m_tabs->selectTabItem(1);
      switchOperationPanel(1);
      m_local->hide();
      m_upload->showSitePage(5);
      break;
    case 6:
    case 10:
      m_currentCode = code;
      switchOperationPanel(2);
      m_tabs->selectTabItem(code == 6 ? 2 : 4);
      m_uploadedStrip->setEditEnabled(true);
      m_uploadedStrip->setRestartShown(false);
      m_local->hide();
      (code == 6 ? m_vsMark : m_plMark)->hide();
      m_upload->showSitePage(code);
      break;
    case 7:
    case 11:
      // No tab is selected here, since selectTabItem has no index for the failed tabs; a click on
      // one checks it through the tab column's own slot.
      m_currentCode = code;
      switchOperationPanel(3);
      m_uploadedStrip->setEditEnabled(false);
      m_uploadedStrip->setRestartShown(true);
      m_local->hide();
      m_upload->showSitePage(code);
      break;
    case 9:
      m_currentCode = 9;
      m_tabs->selectTabItem(3);
      switchOperationPanel(1);
      m_local->hide();
      m_upload->showSitePage(9);
      break;
    case 15:
      if (logged_in)
        m_upload->showSitePage(15);
      else
        openLoginWindow();
      break;
    // Strip commands such as 12, 13, 14, 17 and 18 end here and go to the current site's page.
    // They leave m_currentCode alone, so a command is not repeated when the page is restored.
    default: m_upload->showSitePage(code); break;
  }
}

// Goes through the normal click path, so the logged-in flag must be set before this runs;
// otherwise a site code would open the login window again. The lines after it undo
// showLoginPrompt(true).
void QWorksManager::restorePage() {
  slotResponseClicked(m_currentCode);
  m_prompt->hide();
  m_listPanel->show();
  if (m_currentStrip) m_currentStrip->show();
}

// These codes are not the tab codes: 6 opens the first site's uploading page (tab code 5) and 7
// the local photo works. Other values are only stored.
void QWorksManager::showPage(int code) {
  m_page = code;
  if (code == 6) {
    m_tabs->selectTabItem(1);
    switchOperationPanel(1);
    // The login prompt may have hidden the list panel, so it is shown explicitly.
    m_listPanel->show();
    m_operationPanel->show();
    m_upload->showFirstSite();
    m_upload->firstSitePage()->selectPage(5);
    m_local->hide();
    promptLoginIfNeeded();
  } else if (code == 7) {
    m_tabs->selectTabItem(0);
    switchOperationPanel(0);
    m_listPanel->show();
    m_upload->hide();
    m_local->show();
    // The works saved since the list was read (the main frame's own works
    // client is the one told of saves) are listed on this view too.
    m_local->reloadPhotoWorks();
    m_operationPanel->hide();
  }
}

void QWorksManager::promptLoginIfNeeded() {
  if (!m_upload->loggedIn()) openLoginWindow();
}

// Null works or an empty path do nothing. The target site comes from the works item: code 5 for
// the first site, 9 for the second.
void QWorksManager::slotUploadFromLocalWorks(FeatureType, WorksInfo* works) {
  if (!works || works->file_path.empty()) return;
  m_local->hide();
  const bool first = works->to_first_site;
  const int code = first ? 5 : 9;
  if (!m_upload->loggedIn()) {
    m_currentCode = code;
    if (first)
      m_upload->showFirstSite();
    else
      m_upload->showSecondSite();
    m_upload->currentPage()->selectPage(code);
    openLoginWindow();
  } else {
    m_operationPanel->show();
    m_currentCode = code;
    m_tabs->selectTabItem(first ? 1 : 3);
    switchOperationPanel(1);
    m_upload->showSitePage(code);
  }
  // Must follow the branches above: both make the chosen site's page current, and the file goes to
  // the current page whether or not anyone is logged in.
  m_upload->uploadLocalFile(works->file_path);
}

// Site 1 is the first site and 0 the second. While logged out, the files wait for
// flushPendingUpload, and a second request replaces those of the first. For example, files
// requested for site 0 before a login go to the second site once flushPendingUpload(true) runs.
void QWorksManager::requestUpload(const QStringList& files, int site) {
  m_pendingSite = site;
  m_pendingFiles = files;
  if (!m_upload->loggedIn()) return;
  if (site == 1) m_tabs->selectTabItem(1);
  if (site == 0) m_tabs->selectTabItem(3);
  m_lastUploadFiles = m_pendingFiles;
  m_upload->uploadFilesToSite(m_pendingFiles, site);
  m_pendingFiles.clear();
}

// Passing false drops the waiting files, because the list is emptied before the flag is looked at.
void QWorksManager::flushPendingUpload(bool loggedIn) {
  // Emptied once handed over: a later login state (the same user again)
  // must not upload the same files a second time.
  const QStringList files = std::exchange(m_pendingFiles, QStringList());
  if (!loggedIn || files.isEmpty()) return;
  m_lastUploadFiles = files;
  m_upload->uploadFilesToSite(files, m_pendingSite);
}

// The login window is only an offer here: the files go to the current page even if nobody is
// logged in. An empty list does no more than prompt.
void QWorksManager::addFilesToUploadPage(const QStringList& files) {
  promptLoginIfNeeded();
  if (files.isEmpty()) return;
  m_lastUploadFiles = files;
  m_upload->currentPage()->uploadDroppedFiles(files);
}

// Puts the mark over the right end of the named tab, 16 pixels in from its edge and 2 above the
// middle. For a button at (20, 300) sized 170 by 36 and a 10 by 10 mark, right() is 189 and the
// centre row 317, so the mark lands at (164, 310). An unknown name shows nothing.
void QWorksManager::placeMark(QLabel* mark, const char* buttonName) {
  QCustomizePushButton* button = m_tabs->button(buttonName);
  if (!button) return;
  if (mark->width() < 1 || mark->height() < 1)
    mark->resize(mark->sizeHint().expandedTo(QSize(8, 8)));
  const QRect at = button->geometry();
  mark->move(at.right() + 1 - 16 - mark->width(), at.center().y() - mark->height() / 2 - 2);
  // The button is a sibling of the mark and could cover it without this.
  mark->raise();
  mark->show();
}

// The mark stays until slotResponseClicked opens the uploaded page it belongs to, code 6 for this
// one and 10 for the other.
void QWorksManager::showNewVesToTaskMark() { placeMark(m_vsMark, "btnUploadedVesto"); }
void QWorksManager::showNewPaLloTaskMark() { placeMark(m_plMark, "btnUploadedPaLlo"); }
