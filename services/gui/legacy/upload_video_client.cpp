/*
 * Runs the second-site upload page: tabs in the client window, and inside its scroll area a panel
 * that shows one card per upload task or uploaded item. Service notifications enter through
 * handleHostMessage, are copied into events, and reach customEvent, which parses their JSON text
 * and changes the two card lists. After a change to the lists the counts are taken first and the
 * grid laid out second, because the filters and the empty-page buttons read the counts. User
 * actions go the other way, as requests to the service, and a deleted task's card stays until the
 * service confirms. An upload asked for while logged out is parked and resumed by the login event.
 */
#include "services/gui/legacy/upload_video_client.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <memory>

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "common/user/login_info.h"
#include "services/gui/dialogs/login_wnd.h"
#include "services/gui/legacy/upload_cards.h"
#include "services/gui/upload/select_video_dialog.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/qdialog_ui_parent.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

// The index picks the action being counted: 1 for the new-upload button, 9 for opening the web
// page that lists the videos.
void countUpload(int index) { bo::common::CStat::instance().increase("mev-gui-tmp-upload", index); }

// Calls read once per row of the named list. The same document is the cursor, so read must take
// what it needs from the current row and not keep the reference. Returns false, without a call,
// when the text does not parse or the list cannot be selected.
template <typename Read>
bool forEach(const std::wstring& text, const wchar_t* list, Read read) {
  bo::common::Json_Document d;
  if (!d.parse(text) || !d.select(list)) return false;
  // The loop tests at its end because a successful select is taken to stand on the first row
  // already.
  do {
    read(d);
  } while (d.next());
  return true;
}

double itemDouble(const bo::common::Json_Document& d, const wchar_t* key) {
  bool ok = false;
  const double v = QString::fromStdWString(d.item_string(key)).toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

// A 64-bit id from its decimal text; 0 when it is not one.
int64_t itemId64(const bo::common::Json_Document& d, const wchar_t* key) {
  // A number beyond the signed 64-bit range fails as well: 9223372036854775808 clears ok and gives
  // 0.
  bool ok = false;
  const qlonglong v = QString::fromStdWString(d.item_string(key)).trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

// Rounds half up for values from 0: 41.4 becomes 41.9 and is cut to 41, while 41.5 becomes 42.
int roundProgress(double p) { return static_cast<int>(p + 0.5); }

// The works tables the update names: 1 photos_mv, 2 embelish_video,
// 3 clip_video, 4 connect_video.
bool isUpdatedWorksKind(int kind) { return kind >= 1 && kind <= 4; }

// One flag for the whole process, not one per window; see showEvent.
bool g_firstShow = true;

// The works file that an upload belongs to. It is kept apart from the pending path so that id,
// uuid and type survive the detour through the login window, after which upload_file is called
// with the path alone.
struct Remembered {
  bool set = false;
  int id = 0;
  std::wstring uuid;
  int type = 0;
};
// A single record shared by all panels, created at the first call.
Remembered& remembered() {
  static Remembered r;
  return r;
}

// The three runners below replace a built-in window when set; while one is empty, the built-in
// window is used. As function-local statics they exist from the first call, so a setter may run at
// any point of program start.
UploadVideoPanel::Prompt_Runner& promptRunner() {
  static UploadVideoPanel::Prompt_Runner r;
  return r;
}
UploadVideoPanel::Login_Runner& loginRunner() {
  static UploadVideoPanel::Login_Runner r;
  return r;
}
UploadVideoPanel::Form_Runner& formRunner() {
  static UploadVideoPanel::Form_Runner r;
  return r;
}

// The images are named by relative res/ paths, so this sheet is passed through skinSheet before it
// is set; WHITE_BUTTON_STYLE names no image and is set as it is.
const char FILTER_STYLE[] =
    "QComboBox{border:1px solid rgb(214,219,226);border-radius:2px;padding:2px;background:white;"
    "color:#666666;font-size:12px;}\t\t\t\t\t\t\tQComboBox:hover{border:1px solid #666666;}"
    "\t\t\t\t\t\t\tQComboBox:pressed{border:1px solid "
    "rgb(50,180,233);border-bottom-left-radius:0px;"
    "border-bottom-right-radius:0px;}\t\t\t\t\t\t\tQComboBox::down-arrow{image:url(res/frame/"
    "button/combobox_down.png);}\t\t\t\t\t\t\tQComboBox::down-arrow:on{image:url(res/frame/button/"
    "combobox_up.png);}\t\t\t\t\t\t\tQComboBox::drop-down{width:30px;border:none;}\t\t\t\t\t\t\t"
    "QComboBox:on{border:1px solid rgb(50,180,233);}\t\t\t\t\t\t\tQComboBox QAbstractItemView{"
    "border:1px solid rgb(50,180,233);outline:none;border-bottom-left-radius:2px;"
    "border-bottom-right-radius:2px;background:white;selection-background-color:#EEEEEE;"
    "color:#666666;selection-color:#666666;font-size:12px;padding-top:1px;}\t\t\t\t\t\t\t"
    "QComboBox QAbstractItemView::item{height:35px;}\t\t\t\t\t\t\tQComboBox QAbstractItemView::"
    "item:selected,QComboBox QAbstractItemView::item:hover{border:none;background:#EEEEEE;}";

const char WHITE_BUTTON_STYLE[] =
    "QPushButton{ color: white; font-size: 12px; border-radius: 2px; border-width: 1px; }";

}  // namespace

// --- UploadVideoClient ---

UploadVideoClient::UploadVideoClient(QWidget* parent) : QBaseClient(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(248, 253, 255));
  setPalette(p);
  // Without this the palette colour would not be painted, since paintEvent draws nothing but the
  // line under the tabs.
  setAutoFillBackground(true);
  m_panel = new UploadVideoPanel(this);
  m_panel->hide();
  m_scrollArea = new QScrollArea(this);
  m_scrollArea->setFrameShape(QFrame::NoFrame);
  m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Only the starting policy: placeGrid turns the bar on when the cards need more height than the
  // area has.
  m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scrollArea->verticalScrollBar()->setStyleSheet(skinSheet(
      "QScrollBar:vertical{width:11px;border-radius:2px;background:rgba(248, 253, 255, "
      "1);margin:60px,5px,0px,0px;margin-right:5px;padding-top:9px;padding-bottom:9px;}QScrollBar::"
      "handle:vertical{width:6px;background:rgb(221,221,221);border-radius:2px;}QScrollBar::handle:"
      "vertical:hover{background:rgb(136, 132, 130);}QScrollBar::sub-line:vertical{height:9px;"
      "width:11px;border-image:url(res/frame/scrollbar/"
      "up.png);subcontrol-position:top;}QScrollBar::"
      "add-line:vertical{height:9px;width:11px;border-image:url(res/frame/scrollbar/down.png);"
      "subcontrol-position:bottom;}"));
  // The area takes ownership and makes the panel a child of its viewport, so parentWidget() in the
  // panel means the viewport from here on.
  m_scrollArea->setWidget(m_panel);
  // The panel's constructor has already run show_login_view by now, which is why the panel tests
  // this pointer before each use.
  m_panel->set_scroll_area(m_scrollArea);
  const ButtonFrames tabFrames{0, 1, 1, 1, 1, 2};
  m_palloTab = new QCustomizePushButton(tr8("上传视频到Pallo"), this,
                                        "res/frame/button/upload_tab_pallo.png", 0, tabFrames);
  m_vestoTab = new QCustomizePushButton(tr8("上传视频到Vesto"), this,
                                        "res/frame/button/upload_tab_vesto.png", 0, tabFrames);
  m_palloTab->setCheckedTextColor(QColor(51, 180, 233));
  m_vestoTab->setCheckedTextColor(QColor(51, 180, 233));
  // The client only relays: works states travel from the panel outwards, the band result from
  // outside into the panel.
  connect(m_panel, &UploadVideoPanel::notify_works_state, this,
          &UploadVideoClient::notify_works_state);
  connect(this, &UploadVideoClient::notify_band_result, m_panel,
          &UploadVideoPanel::recv_band_result);
  connect(m_palloTab, &QPushButton::clicked, this, &UploadVideoClient::slotClickPaLlo);
  connect(m_vestoTab, &QPushButton::clicked, this, &UploadVideoClient::slotClickVesTo);
  m_vestoTab->setButtonChecked(true);
  m_vestoTab->setCurrentFrame(1);
  bo_log(bo::common::LM_INFO, "UploadVideoClient::init: w=%d, h=%d\n", m_panel->width(),
         m_panel->height());
}

UploadVideoClient::~UploadVideoClient() = default;  // the panel and area are children

// The first site has no page of its own here. Hiding the area leaves the bare window under the
// tabs; the cards and their state stay alive in the hidden panel.
void UploadVideoClient::slotClickVesTo() {
  m_palloTab->setButtonChecked(false);
  m_palloTab->setCurrentFrame(0);
  m_vestoTab->setButtonChecked(true);
  m_vestoTab->setCurrentFrame(1);
  m_scrollArea->hide();
}

void UploadVideoClient::slotClickPaLlo() {
  m_palloTab->setButtonChecked(true);
  m_palloTab->setCurrentFrame(1);
  m_vestoTab->setButtonChecked(false);
  m_vestoTab->setCurrentFrame(0);
  // What is left below the tabs, less one pixel: a window 600 high with tabs 40 high gives 559.
  const QSize area(width(), height() - m_vestoTab->height() - 1);
  m_scrollArea->resize(area);
  m_panel->resize(area);
  m_panel->show();
  m_scrollArea->show();
}

void UploadVideoClient::showEvent(QShowEvent* event) {
  QBaseClient::showEvent(event);
  // Show events also come each time the window returns from being hidden. Without the flag every
  // return would throw the user back to the first-site tab.
  if (g_firstShow) {
    slotClickVesTo();
    g_firstShow = false;
  }
}

void UploadVideoClient::resizeEvent(QResizeEvent* event) {
  QBaseClient::resizeEvent(event);
  m_vestoTab->move(20, 0);
  m_palloTab->move(m_vestoTab->width() + 20, 0);
  const int tab = m_vestoTab->height();
  m_scrollArea->setGeometry(0, tab + 1, width(), height() - tab - 1);
  m_panel->resize(width(), height() - tab - 1);
  m_panel->move(0, 0);
  bo_log(bo::common::LM_INFO, "UploadVideoClient::resizeEvent: w=%d, h=%d\n", m_panel->width(),
         m_panel->height());
}

// The line lies in the bottom pixel row of the tabs. Child widgets paint over their parent, so it
// shows beside the tabs and not across them.
void UploadVideoClient::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::gray);
  const int y = m_vestoTab->height() - 1;
  painter.drawLine(0, y, width(), y);
}

// Site 1 only switches the tab, and the path and works data are dropped. Any other value goes to
// the second site. The tab is switched first, so the panel is visible before upload_file opens a
// window over it.
void UploadVideoClient::open_site_upload(const std::wstring& path, int worksFileId,
                                         const std::wstring& worksFileUuid, int worksType,
                                         int site) {
  if (site == 1) {
    slotClickVesTo();
    return;
  }
  slotClickPaLlo();
  m_panel->upload_file(path, worksFileId, worksFileUuid, worksType);
}

// --- UploadVideoPanel ---

void UploadVideoPanel::setPromptRunner(Prompt_Runner runner) { promptRunner() = std::move(runner); }
// The runner has to block until the login attempt is over, because login() enables its button
// again as soon as the runner returns. Setting an empty runner brings back the built-in window.
void UploadVideoPanel::setLoginRunner(Login_Runner runner) { loginRunner() = std::move(runner); }
// The runner's result counts: upload_file records the works upload only when it is 1.
void UploadVideoPanel::setFormRunner(Form_Runner runner) { formRunner() = std::move(runner); }

UploadVideoPanel::UploadVideoPanel(QWidget* parent) : QBaseClient(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(248, 253, 255));
  setPalette(p);
  setAutoFillBackground(true);
  // Needed for Qt to deliver dragEnterEvent and dropEvent to the panel at all.
  setAcceptDrops(true);
  init();
}

// Frees the cards while the lists are still whole. The base class would delete them as children
// too, but only after the lists are gone.
UploadVideoPanel::~UploadVideoPanel() { delete_item(false); }

// Builds the widgets, then sets the logged-out view, then connects the signals. Positions are not
// set here but in resizeEvent.
void UploadVideoPanel::init() {
  const ButtonFrames three{0, 1, 1, 1, 2, 3};
  m_loginButton = new QCustomizePushButton(tr8("登录"), this,
                                           "res/frame/button/highlight_button_m.png", 0, three);
  m_loginButton->setStyleSheet(WHITE_BUTTON_STYLE);
  m_loginButton->setTextColor(Qt::white);
  m_loginButton->setHoverTextColor(Qt::white);
  m_loginButton->resize(89, 35);
  m_refreshButton = new QCustomizePushButton(QString(), this, "res/upload/refresh.png", 0,
                                             ButtonFrames{0, 1, 1, 1, 0, 2});
  m_refreshButton->setIconImage("res/upload/refresh");
  m_refreshButton->resize(16, 16);
  m_newUploadButton = new QCustomizePushButton(tr8("新建上传"), this,
                                               "res/frame/button/upload_new_button.png", 0, three);
  m_newUploadButton->setStyleSheet(WHITE_BUTTON_STYLE);
  m_newUploadButton->setTextColor(Qt::white);
  m_newUploadButton->setHoverTextColor(Qt::white);
  m_newUploadButton->resize(60, 29);
  m_addButton = new QCustomizePushButton(QString(), this, "res/upload/btn_null_add.png", 0, three);
  m_addButton->resize(181, 61);
  m_manageButton =
      new QCustomizePushButton(tr8("管理Pallo视频"), this, "res/upload/upload_pallologo.png", 0,
                               ButtonFrames{0, 0, 0, 0, 0, 1});
  m_manageButton->setFlat(true);
  m_manageButton->setStyleSheet(
      "QPushButton{  font-size:12px; text-align: left; }\t\t\t\t\t\t\t  QPushButton:hover{  "
      "font-size:12px; }");
  m_manageButton->setTextFlags(Qt::AlignVCenter);
  m_manageButton->resize(95, 20);
  // A QRect made from two points includes both corners: the first is 16 x 16, the second 74 x 20
  // and ends at the right edge of the 95 x 20 button.
  m_manageButton->setStateRects(QRect(QPoint(0, 2), QPoint(15, 17)),
                                QRect(QPoint(21, 0), QPoint(94, 19)));
  m_promptLabel = new QLabel(tr8("轻松上传视频，请先登录"), this);
  m_promptLabel->resize(240, 22);
  m_promptLabel->setFont(QFont("Microsoft YaHei"));
  m_promptLabel->setAlignment(Qt::AlignCenter);
  m_promptLabel->setStyleSheet("QLabel { color:#999999; font-size:20px;}");
  m_logoLabel = new QLabel(this);
  m_logoLabel->setPixmap(QPixmap(skinFile("res/upload/upload_prompt_logo.png")));
  m_logoLabel->resize(54, 56);
  m_dropHintLabel = new QLabel(tr8("或拖放文件到这里"), this);
  m_dropHintLabel->resize(100, 14);
  m_dropHintLabel->setFont(QFont("SimSun"));
  m_dropHintLabel->setStyleSheet("QLabel { color:#999999; font-size:12px;}");
  m_vestoLinkLabel = new QLabel(this);
  const QString vestoUpload =
      "http://" +
      QString::fromStdString(bo::config::setting(bo::config::settings::site1_video_host)) +
      "/v/upload";
  // Escaped because the address comes from a setting and lands inside markup, where an ampersand
  // or angle bracket would be read as part of the HTML.
  m_vestoLinkLabel->setText("<a style='color:rgb(51,180,233); text-decoration:none;' href='" +
                            vestoUpload.toHtmlEscaped() + "'>" + tr8("上传视频到Vesto") + "</a>");
  // With true the label would open the link itself and linkActivated would not be emitted, so the
  // handler below would not run.
  m_vestoLinkLabel->setOpenExternalLinks(false);
  // Splits the link into its origin (scheme, host and port) and its path, the two arguments
  // openSitePage takes.
  connect(m_vestoLinkLabel, &QLabel::linkActivated, this, [](const QString& link) {
    const QUrl url(link);
    upload_runners::openSitePage((url.scheme() + "://" + url.authority()).toStdString(),
                                 url.path());
  });
  m_vestoLinkLabel->setAlignment(Qt::AlignCenter);
  m_vestoLinkLabel->resize(180, 60);
  m_vestoLinkLabel->setStyleSheet(
      "QLabel { border: 1px solid rgb(184,184,184);border-radius: 2px; color:rgb(102,102,102); "
      "font-size:20px; font-weight:bold; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: "
      "1,stop: 0 #FFFFFF, stop: 1 #EEEEEE);}");
  m_filterBox = new QComboBox(this);
  m_filterBox->resize(110, 29);
  m_filterBox->setFont(QFont("SimSun"));
  auto* view = new QListView(m_filterBox);
  view->setFont(QFont("SimSun"));
  m_filterBox->setView(view);
  m_filterBox->addItems({tr8(" 全部"), tr8(" 已发布"), tr8(" 发布失败")});
  m_filterBox->setMaxCount(3);
  m_filterBox->setCurrentIndex(0);
  m_filterBox->setStyleSheet(skinSheet(FILTER_STYLE));
  // All widgets must exist by now, because both calls show, hide or change nearly all of them.
  filter_items(0);
  show_login_view(false);
  connect(m_loginButton, &QPushButton::clicked, this, &UploadVideoPanel::login);
  connect(m_newUploadButton, &QPushButton::clicked, this, &UploadVideoPanel::upload_new_video);
  connect(m_addButton, &QPushButton::clicked, this, &UploadVideoPanel::upload_new_video);
  connect(m_refreshButton, &QPushButton::clicked, this, &UploadVideoPanel::refresh);
  connect(m_manageButton, &QPushButton::clicked, this, &UploadVideoPanel::link_pallo_video_web);
  // Connected after the box was filled: adding the first entries moves the index from -1 to 0,
  // which would run filter_items while the page is still being set up.
  connect(m_filterBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &UploadVideoPanel::filter_items);
  logCounts("init");
}

void UploadVideoPanel::logSize(const char* what) {
  bo_log(bo::common::LM_INFO, "UploadVideoPanel::%s: w=%d, h=%d\n", what, width(), height());
}

// Logs the counts of the last set_filter_item_text, which can lag behind the lists until it runs
// again.
void UploadVideoPanel::logCounts(const char* what) {
  bo_log(bo::common::LM_INFO,
         "UploadVideoPanel::%s: video_count_all_ =%d, video_count_release_ =%d, "
         "video_count_fail_ =%d\n",
         what, m_videoCountAll, m_videoCountReleased, m_videoCountFailed);
}

// postEvent may be called from any thread and takes ownership of the event, so the event must come
// from new and must not be touched afterwards.
void UploadVideoPanel::post(int type, std::wstring text) {
  QCoreApplication::postEvent(this, new UploadEvent(type, std::move(text)));
}

// Touches no widget: it copies what it is given and queues it, and customEvent does the work later
// on the panel's own thread. Code 0 brings the login record in w3. Code 100 brings a name in w2,
// with the text in w3 for created and deleted tasks, or in a Memory_Buffer in w1 for the internal
// names. Other codes and names are dropped.
void UploadVideoPanel::handleHostMessage(int code, void* w1, void*, void* w2, void* w3) {
  if (code == 0) {
    if (!w3) return;
    // The record belongs to the user service and changes after this call:
    // the event and the login window get copies.
    const auto* info = static_cast<const Login_Info*>(w3);
    QCoreApplication::postEvent(this, new UploadEvent(info->login_state, info->user_type));
    auto copy = std::make_shared<Login_Info>(*info);
    QPointer<UploadVideoPanel> self(this);
    // Queued, so the signal is emitted on the panel's thread. The shared pointer keeps the copy
    // alive until the lambda has run; receivers get a raw pointer that they must not keep after
    // the emit.
    QMetaObject::invokeMethod(
        this,
        [self, copy] {
          if (self) emit self->notifyLoginWnd(1, copy.get());
        },
        Qt::QueuedConnection);
    return;
  }
  if (code != 100 || !w2) return;
  const std::string name = static_cast<const char*>(w2);
  if (name == "gui.upload.delete_uploading_task" || name == "gui.upload.create_new_task") {
    const auto* payload = static_cast<const wchar_t*>(w3);
    post(name == "gui.upload.create_new_task" ? legacy_events::newTask()
                                              : legacy_events::uploadingDeleted(),
         payload ? std::wstring(payload) : std::wstring());
    return;
  }
  // 0 can stand for an unknown name because it is QEvent::None and so no registered type.
  int type = 0;
  if (name == "internal.uploading-load")
    type = legacy_events::uploadingLoaded();
  else if (name == "internal.uploading-update")
    type = legacy_events::uploadingUpdate();
  else if (name == "internal.uploaded-load")
    type = legacy_events::uploadedLoaded();
  else if (name == "internal.uploaded-refresh")
    type = legacy_events::uploadedRefresh();
  if (type == 0) return;
  std::wstring text;
  if (const auto* buffer = static_cast<const Memory_Buffer*>(w1); buffer && buffer->begin) {
    // The service's wide text; a zero character ends it early.
    const std::size_t chars = buffer->length() / sizeof(wchar_t);
    // The division drops an incomplete last character: 11 bytes with a two-byte wchar_t give 5
    // characters.
    text.assign(reinterpret_cast<const wchar_t*>(buffer->begin), chars);
    text.resize(std::wcslen(text.c_str()));
  }
  // Sent even without a buffer, with an empty text. A refresh answer relies on this: it must reach
  // refresh_uploaded_items to enable the button again, whether or not it lists anything.
  post(type, std::move(text));
}

// Turns each queued notification into card changes, in a fixed order: change the lists, recount,
// lay out. show_uploaded_released and show_login_view read the counts, so a layout before the
// recount would use old numbers. The types are numbers registered at run time, hence the chain of
// ifs in place of a switch.
void UploadVideoPanel::customEvent(QEvent* event) {
  QBaseClient::customEvent(event);
  auto* e = dynamic_cast<UploadEvent*>(event);
  if (!e) return;
  const int type = e->type();
  if (type == legacy_events::loginState()) {
    m_loginState = e->value();
    m_userType = e->userType();
    m_notPalloAccount = m_userType == 3;
    if (m_loginState == 1 || m_loginState == 2) {
      sendUploadPlRequest("upload_pl.load_old_tasks", L"{\"load_old_tasks\":\"1\"}");
      // Resumes an upload that had to log in first. The empty uuid leaves the remembered works
      // file in place, and an empty pending path makes the call do nothing. In state 2 upload_file
      // keeps the path pending and calls login().
      upload_file(m_pendingFile, 0, std::wstring(), 0);
    } else if (m_loginState == 3) {
      hide_all_items();
      delete_item(false);
      set_filter_item_text();
      // The grid may have made the panel taller than the area; with the cards gone it goes back to
      // the size of its parent.
      if (parentWidget()) resize(parentWidget()->size());
      // The answer to a running refresh is ignored once the login state is not 1, so the button is
      // released here.
      m_refreshButton->setButtonEnabled(true);
      m_refreshButton->setCurrentFrame(0);
      m_pendingFile.clear();
    }
    // Runs filter_items through the signal only if another filter was chosen, so the view is
    // switched explicitly below.
    m_filterBox->setCurrentIndex(0);
    show_login_view(m_loginState == 1);
  } else if (type == legacy_events::uploadingLoaded()) {
    logSize("customEvent-loaduploading1");
    load_uploading_tasks(e->text());
    set_filter_item_text();
    logSize("customEvent-loaduploading2");
    filter_items(0);
  } else if (type == legacy_events::uploadingUpdate()) {
    // No recount or layout follows: a card that moves from the tasks to the uploaded items leaves
    // the total as it was.
    update_uploading_task(e->text());
  } else if (type == legacy_events::uploadedLoaded()) {
    logSize("customEvent-loaduploaded1");
    load_uploaded_items(e->text());
    set_filter_item_text();
    logSize("customEvent-loaduploaded2");
    filter_items(0);
  } else if (type == legacy_events::uploadedRefresh()) {
    if (m_loginState == 1) {
      refresh_uploaded_items(e->text());
      set_filter_item_text();
    }
  } else if (type == legacy_events::uploadingDeleted()) {
    logSize("customEvent-del uploading1");
    remove_uploading_items(e->text());
    set_filter_item_text();
    logSize("customEvent-del uploading2");
    // Keeps the user's filter, whereas a load or a new task goes back to showing all cards.
    filter_items(m_filterBox->currentIndex());
  } else if (type == legacy_events::newTask()) {
    create_new_task(e->text());
    set_filter_item_text();
    logSize("customEvent-new1");
    filter_items(0);
  } else if (type == legacy_events::droppedFile()) {
    const QString path = QString::fromStdWString(e->text());
    // The suffix is what follows the last dot: clip.old.mp4 gives mp4, and a name without a dot
    // gives an empty suffix.
    const int dot = path.lastIndexOf('.');
    const QString suffix = dot >= 0 ? path.mid(dot + 1) : QString();
    if (isUploadableVideoSuffix(suffix)) {
      upload_file(e->text(), 0, std::wstring(), 0);
    } else {
      const QString text = tr8(
          "1个文件添加失败!\n请选择mp4、flv、avi、wmv、3gp\n mov、rmvb、mkv、mpg、mts格式的视频");
      if (promptRunner()) {
        promptRunner()(this, text);
      } else {
        WarningWnd::showTimerPrompt(this, 2, 1);
      }
    }
    bo_log(bo::common::LM_INFO, "UploadVideoPanel::customEvent-file path=%s\n",
           path.toUtf8().constData());
  }
}

// Accepts any list of links; whether the first one is a local video file is only checked after the
// drop.
void UploadVideoPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat("text/uri-list")) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void UploadVideoPanel::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // Drags that start in the panel itself and drags that would move or link the file are refused.
  if (!data->hasUrls() || event->source() == this || event->proposedAction() != Qt::CopyAction) {
    event->ignore();
    return;
  }
  // Only the first of several files is taken. A web link has no local path, so the result is empty
  // and the drop is left unaccepted.
  const QString path = data->urls().first().toLocalFile();
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // Posted rather than handled here, so that the drop is finished before a login window or upload
  // form starts its own event loop.
  post(legacy_events::droppedFile(), path.toStdWString());
}

// Creates a card, wires its buttons to the panel and puts it at the front of the list, so the rows
// A, B of a text end up as B, A and the newest task comes first. The card is a child of the panel
// and the list holds a plain pointer, so deleting a card and erasing its entry must go together.
// It stays hidden until placeGrid shows it.
UploadVideoItem* UploadVideoPanel::makeCard(int64_t id, const QString& title,
                                            std::list<UploadVideoItem*>& list) {
  auto* card = new UploadVideoItem(id, title, this);
  card->resize(248, 202);
  connect(card, &UploadVideoItem::notify_delete_item, this,
          qOverload<int64_t, long>(&UploadVideoPanel::delete_item));
  connect(card, &UploadVideoItem::notify_start_stop_item, this,
          &UploadVideoPanel::start_stop_upload_item);
  list.push_front(card);
  return card;
}

void UploadVideoPanel::deleteCards(std::list<UploadVideoItem*>& list) {
  for (auto* card : list) delete card;
  list.clear();
}

// An id without a card changes nothing. The return right after the erase matters, as the iterator
// is no longer valid.
void UploadVideoPanel::removeFirst(std::list<UploadVideoItem*>& list, int64_t id) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->taskId() == id) {
      delete *it;
      list.erase(it);
      return;
    }
  }
}

void UploadVideoPanel::load_uploading_tasks(const std::wstring& text) {
  bo::common::Json_Document probe;
  // Checked before the old cards go, so that a text which cannot be read leaves the page as it is.
  if (!probe.parse(text) || !probe.select(L"tasks")) return;
  deleteCards(m_uploadingItems);
  forEach(text, L"tasks", [this](const bo::common::Json_Document& d) {
    const int64_t id = itemId64(d, L"id");
    const int state = d.item_int(L"state");
    const std::wstring file = d.item_string(L"file_name");
    if (file.empty()) return;
    UploadVideoItem* card =
        makeCard(id, QString::fromStdWString(d.item_string(L"info_title")), m_uploadingItems);
    card->update_item(state, 0.0, roundProgress(itemDouble(d, L"progress")),
                      d.item_int(L"error_code"));
  });
}

// Adds to the present cards instead of replacing them. Rows without a file name or a title get no
// card.
void UploadVideoPanel::create_new_task(std::wstring videoData) {
  forEach(videoData, L"tasks", [this](const bo::common::Json_Document& d) {
    const std::wstring file = d.item_string(L"file_name");
    const std::wstring title = d.item_string(L"info_title");
    if (file.empty() || title.empty()) return;
    UploadVideoItem* card =
        makeCard(itemId64(d, L"id"), QString::fromStdWString(title), m_uploadingItems);
    card->update_item(d.item_int(L"state"), 0.0, 0, 0);
    // The uuid ties the card to its entry in m_worksUploads; delete_item uses it to report the
    // works file back.
    card->setFileUuid(d.item_string(L"file_uuid"));
  });
}

void UploadVideoPanel::update_uploading_task(const std::wstring& text) {
  forEach(text, L"tasks", [&](const bo::common::Json_Document& d) {
    bo_log(bo::common::LM_DEBUG, "[UploadVideoPanel::update_uploading_task] jison = %s",
           QString::fromStdWString(text).toUtf8().constData());
    const int64_t id = itemId64(d, L"id");
    const int state = d.item_int(L"state");
    const std::wstring itemId = d.item_string(L"item_id");
    const int ftType = d.item_int(L"ft_type");
    const std::wstring filePath = d.item_string(L"file_path");
    const std::wstring fileUuid = d.item_string(L"file_uuid");
    for (auto it = m_uploadingItems.begin(); it != m_uploadingItems.end(); ++it) {
      UploadVideoItem* card = *it;
      if (card->taskId() != id) continue;
      card->update_item(state, itemDouble(d, L"speed"), roundProgress(itemDouble(d, L"progress")),
                        d.item_int(L"error_code"));
      // With an item id the upload has become an item of the site. The card swaps its task id for
      // the item id and changes lists: task 17 with item_id 9001 is found as 9001 by later
      // refreshes.
      if ((state == 2 || state == 8) && !itemId.empty()) {
        bool ok = false;
        const qlonglong item = QString::fromStdWString(itemId).toLongLong(&ok);
        card->setTaskId(ok ? item : 0);
        // Invalidates the iterator; the card pointer was taken before, and the break below ends
        // the loop.
        m_uploadingItems.erase(it);
        m_uploadedItems.push_front(card);
      }
      // This is still the task's id from the text, even if the card now carries the item id.
      if (ftType >= 1) updateWorksState(ftType, id, fileUuid, filePath, state);
      break;
    }
  });
}

// Compares the state stored for this path with the new one and signals only when they differ and
// the update succeeds, so repeated progress messages in the same state reach no listener. The id
// is narrowed to int for the signal.
void UploadVideoPanel::updateWorksState(int ftType, int64_t id, const std::wstring& uuid,
                                        const std::wstring& path, int state) {
  // Other kinds name no table here.
  if (!isUpdatedWorksKind(ftType)) return;
  Sqlite& db = Sqlite::instance();
  db.openWorksDb();
  const int stored = db.selectInt(ftType, path);
  bool changed = false;
  if (stored != state) changed = db.updateState(ftType, path, state);
  // Closed before the signal, so no slot runs while this method holds the database open.
  db.close();
  if (changed) {
    emit notify_works_state(static_cast<FeatureType>(ftType), static_cast<int>(id), uuid, path,
                            state);
  }
}

// Replaces all uploaded cards, but only once the text has proved readable. Publication data is
// taken over for state 11 alone; other states get just their title and look.
void UploadVideoPanel::load_uploaded_items(const std::wstring& text) {
  if (text.empty()) return;
  bo::common::Json_Document probe;
  if (!probe.parse(text) || !probe.select(L"tasks")) return;
  deleteCards(m_uploadedItems);
  forEach(text, L"tasks", [this](const bo::common::Json_Document& d) {
    UploadVideoItem* card = makeCard(
        itemId64(d, L"item_id"), QString::fromStdWString(d.item_string(L"title")), m_uploadedItems);
    const int state = d.item_int(L"item_state");
    if (state == 11) {
      card->setPublishedInfo(d.item_string(L"item_code"), 11, d.item_string(L"release_date"),
                             d.item_string(L"item_url"), d.item_string(L"picture_path"),
                             d.item_int(L"item_duration"), d.item_bool(L"item_secret"));
    }
    card->update_item(state, 0.0, 0, 0);
  });
  // The loaded states may be out of date, so the current ones are requested at once. With an empty
  // list this sends nothing.
  refresh();
}

void UploadVideoPanel::refresh_uploaded_items(const std::wstring& text) {
  // Done before the text is looked at, so that an empty answer also frees the button that
  // refresh() locked.
  m_refreshButton->setCurrentFrame(0);
  m_refreshButton->setButtonEnabled(true);
  if (text.empty()) return;
  forEach(text, L"tasks", [this](const bo::common::Json_Document& d) {
    const int64_t itemId = itemId64(d, L"item_id");
    // Rows without a card are skipped, and cards the text does not mention stay as they are: a
    // refresh neither adds nor removes cards.
    for (UploadVideoItem* card : m_uploadedItems) {
      if (card->taskId() != itemId) continue;
      // Must be read before the calls below, which give the card its new state.
      const int before = card->state();
      const int state = d.item_int(L"item_state");
      card->setTitle(QString::fromStdWString(d.item_string(L"title")));
      card->setPublishedInfo(d.item_string(L"item_code"), state, d.item_string(L"release_date"),
                             d.item_string(L"item_url"), d.item_string(L"picture_path"),
                             d.item_int(L"item_duration"), d.item_bool(L"item_secret"));
      card->update_item(state, 0.0, 100, 0);
      // A published video that failed a later review only changes its
      // card: removing it from the site is the user's decision.
      if (before == 11 && state >= 14 && state <= 16) {
        bo_log(bo::common::LM_INFO,
               "UploadVideoPanel::refresh_uploaded_items: item %lld failed its review (%d)\n",
               static_cast<long long>(itemId), state);
      }
      break;
    }
  });
}

void UploadVideoPanel::remove_uploading_items(const std::wstring& text) {
  forEach(text, L"taskids", [this](const bo::common::Json_Document& d) {
    removeFirst(m_uploadingItems, itemId64(d, L"id"));
  });
}

void UploadVideoPanel::remove_uploaded_items(const std::wstring& text) {
  forEach(text, L"taskids", [this](const bo::common::Json_Document& d) {
    removeFirst(m_uploadedItems, itemId64(d, L"id"));
  });
}

// With false it frees all cards and zeroes the counts, as on logout and in the destructor; with
// true it only logs.
void UploadVideoPanel::delete_item(bool isLogined) {
  logCounts("delete_item111");
  if (!isLogined) {
    deleteCards(m_uploadingItems);
    deleteCards(m_uploadedItems);
    m_videoCountAll = m_videoCountReleased = m_videoCountFailed = 0;
    update();
  }
  logCounts("delete_item222");
}

// The state tells the two kinds apart: from 11 on it is an uploaded item, whose card is removed
// here at once; below 11 it is a task, for which only the request is sent. The task's card goes
// later, when the service's deletion notice reaches remove_uploading_items.
void UploadVideoPanel::delete_item(int64_t videoId, long state) {
  logCounts("delete_item1");
  const uint64_t id = static_cast<uint64_t>(videoId);
  if (state >= 11) {
    // The disabled button means that a refresh is running, and its answer may still change this
    // item's state.
    if (!m_refreshButton->isEnabled()) {
      upload_runners::askWarning(this, tr8("正在更新视频状态,无法删除视频,请稍等!"), true);
    } else {
      auto found = std::find_if(m_uploadedItems.begin(), m_uploadedItems.end(),
                                [&](UploadVideoItem* c) { return c->taskId() == videoId; });
      // The skip flag is tested first and so suppresses the question; it is cleared after the
      // deletion, so it serves for one video only.
      if (found != m_uploadedItems.end() &&
          (m_skipDeleteConfirm ||
           upload_runners::askWarning(this, tr8("确定要删除该视频吗？"), true) == 1)) {
        sendPaLloDeleteTasks({id}, true);
        delete *found;
        m_uploadedItems.erase(found);
        set_filter_item_text();
        filter_items(m_filterBox->currentIndex());
        m_skipDeleteConfirm = false;
      }
    }
  } else {
    auto found = std::find_if(m_uploadingItems.begin(), m_uploadingItems.end(),
                              [&](UploadVideoItem* c) { return c->taskId() == videoId; });
    if (found != m_uploadingItems.end() &&
        upload_runners::askWarning(this, tr8("上传任务尚未完成，确定要删除该任务吗？"), true) ==
            1) {
      sendPaLloDeleteTasks({id}, false);
      const std::wstring uuid = (*found)->fileUuid();
      // An empty uuid must not be looked up: upload_file stores uploads without a works file under
      // the empty key, and one of those would be found instead.
      auto work = uuid.empty() ? m_worksUploads.end() : m_worksUploads.find(uuid);
      if (work != m_worksUploads.end()) {
        // Reports state 0 for the works file and then forgets it, since its upload no longer
        // exists. The signal comes first because it reads the entry.
        emit notify_works_state(static_cast<FeatureType>(work->second.ft_type),
                                static_cast<int>(work->second.id), work->second.file_uuid,
                                work->second.file_path, 0);
        m_worksUploads.erase(work);
      }
    }
  }
  logCounts("delete_item2");
}

// The card says whether to stop, the request says whether to start, hence the negation.
void UploadVideoPanel::start_stop_upload_item(int64_t videoId, bool isStop) {
  sendUploadPlStartStop({static_cast<uint64_t>(videoId)}, !isStop);
}

// Blocks until the login window closes. Whether the login worked is not read here: the new state
// arrives as a login event. The guard prevents a second window, as this is called from buttons and
// from a waiting upload alike.
void UploadVideoPanel::login() {
  if (g_loginWndOpen) return;
  m_loginButton->setCurrentFrame(2);
  m_loginButton->setButtonEnabled(false);
  if (loginRunner()) {
    loginRunner()(this);
  } else {
    auto* window = new loginWnd(this);
    // Passes login notifications on to the window while it is open; deleting the window ends the
    // connection.
    connect(this, &UploadVideoPanel::notifyLoginWnd, window, &loginWnd::responseCaptionWnd);
    upload_runners::runDialog(window);
    delete window;
  }
  m_loginButton->setCurrentFrame(0);
  m_loginButton->setButtonEnabled(true);
}

void UploadVideoPanel::refresh() {
  // The disabled button also serves as the busy mark: it blocks a second request until
  // refresh_uploaded_items enables it with the answer.
  if (!m_refreshButton->isEnabled() || m_uploadedItems.empty()) return;
  sendUploadPlRefresh();
  m_refreshButton->setCurrentFrame(2);
  m_refreshButton->setButtonEnabled(false);
}

namespace {

int runUploadForm(UploadVideoPanel* panel, const std::wstring& path, int id,
                  const std::wstring& uuid, int type) {
  if (formRunner()) return formRunner()(panel, path, id, uuid, type);
  // A form of the panel's own in the dialog frame, which closes on the
  // form's answer and takes the form with it.
  auto* form = new SelectVideoDialog(panel);
  QDialogUIParent frame(panel, form);
  // Fills the frame below its title bar but for one pixel: a bar 30 high leaves 449 of the frame's
  // 480.
  form->resize(630, 479 - frame.titleBarHeight());
  form->setVideoFile(path, id, uuid, type);
  frame.setTitle(QString::fromUtf8("上传视频到Pallo"));
  frame.resize(630, 480);
  return upload_runners::runDialog(&frame);
}

}  // namespace

// Logged out, it opens the login. Logged in with user type 3, it offers to switch accounts, and
// otherwise it opens an empty form. The type is queried anew on each click, as the stored flag may
// be old.
void UploadVideoPanel::upload_new_video() {
  if (m_loginState == 1) {
    m_notPalloAccount = queryUploadPlUserType() == 3;
    if (m_notPalloAccount) {
      if (upload_runners::askWarning(
              this, tr8("上传到Pallo,需要使用Pallo账号,\n您确定要切换账号吗?"), true) == 1) {
        // The logout request goes out before the login window opens. This path returns early and
        // so is not counted.
        sendUploadPlRequest("user_pl.logout", L"");
        login();
        return;
      }
    } else {
      runUploadForm(this, std::wstring(), 0, std::wstring(), 0);
    }
  } else {
    login();
  }
  countUpload(1);
}

// Common entry for works files, dropped files and uploads resumed after a login. Logged out, it
// parks the path and opens the login; the login event then calls it again. An account of type 3
// gets no form, and the request is cleared.
void UploadVideoPanel::upload_file(const std::wstring& path, int worksFileId,
                                   const std::wstring& worksFileUuid, int worksType) {
  if (path.empty()) return;
  Remembered& r = remembered();
  // A call that names a works file replaces the record; one without a uuid keeps it. So a request
  // with id 5, uuid a1 and type 2 made while logged out still has these values when the login
  // event calls again with 0, an empty uuid and 0.
  if (!r.set || !worksFileUuid.empty()) {
    r = Remembered{true, worksFileId, worksFileUuid, worksType};
  }
  if (m_loginState != 1) {
    m_pendingFile = path;
    login();
    return;
  }
  m_notPalloAccount = queryUploadPlUserType() == 3;
  if (!m_notPalloAccount && runUploadForm(this, path, r.id, r.uuid, r.type) == 1) {
    // Kept so that delete_item can report the works file if its upload is deleted before it is
    // done.
    UploadTaskInfo& task = m_worksUploads[r.uuid];
    task.id = r.id;
    task.file_uuid = r.uuid;
    task.file_path = path;
    task.ft_type = r.type;
  }
  // Cleared only now because on a resumed upload path refers to this very string; clearing it
  // earlier would empty the path stored above.
  m_pendingFile.clear();
  // Blanked so that the next upload without a uuid, such as a dropped file, does not inherit this
  // works file.
  r.uuid.clear();
  r.id = 0;
  r.type = 0;
}

// Switches between the login prompt and the tool bar. The add button and the drop hint appear only
// on an empty page, judged by m_videoCountAll, so set_filter_item_text has to run first.
void UploadVideoPanel::show_login_view(bool loggedIn) {
  if (loggedIn) {
    m_loginButton->hide();
    m_promptLabel->hide();
    m_logoLabel->hide();
    m_newUploadButton->show();
    m_refreshButton->show();
    m_manageButton->show();
    m_filterBox->show();
    m_notPalloAccount = queryUploadPlUserType() == 3;
    // An account of type 3 keeps the new-upload button, which offers the switch of accounts, but
    // cannot filter or refresh.
    if (m_notPalloAccount) {
      m_filterBox->setEnabled(false);
      m_refreshButton->setButtonEnabled(false);
      m_refreshButton->setCurrentFrame(2);
      m_addButton->hide();
      m_dropHintLabel->hide();
      m_vestoLinkLabel->hide();
    } else {
      m_filterBox->setEnabled(true);
      m_refreshButton->setButtonEnabled(true);
      m_refreshButton->setCurrentFrame(0);
      m_vestoLinkLabel->hide();
      m_addButton->setVisible(m_videoCountAll == 0);
      m_dropHintLabel->setVisible(m_videoCountAll == 0);
    }
  } else {
    m_loginButton->show();
    m_promptLabel->show();
    m_logoLabel->show();
    m_newUploadButton->hide();
    m_refreshButton->hide();
    m_manageButton->hide();
    m_filterBox->hide();
    m_addButton->hide();
    m_dropHintLabel->hide();
    m_vestoLinkLabel->hide();
    if (m_scrollArea) m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  update();
}

// Call this after each change of the lists and before filter_items. Two tasks plus uploaded items
// in states 11, 12 and 15 give 5 in all, 1 published and 1 failed; state 12 counts only in the
// total.
void UploadVideoPanel::set_filter_item_text() {
  m_videoCountAll = static_cast<int>(m_uploadingItems.size() + m_uploadedItems.size());
  m_videoCountReleased = 0;
  m_videoCountFailed = 0;
  for (auto* card : m_uploadedItems) {
    if (card->state() == 11) ++m_videoCountReleased;
    if (card->state() >= 14 && card->state() <= 16) ++m_videoCountFailed;
  }
  m_filterBox->setItemText(0, tr8(" 全部(") + QString::number(m_videoCountAll) + ")");
  m_filterBox->setItemText(1, tr8(" 已发布(") + QString::number(m_videoCountReleased) + ")");
  m_filterBox->setItemText(2, tr8(" 发布失败(") + QString::number(m_videoCountFailed) + ")");
  logCounts("set_filter_item_text");
}

void UploadVideoPanel::hide_all_items() {
  for (auto* card : m_uploadingItems) card->hide();
  for (auto* card : m_uploadedItems) card->hide();
}

void UploadVideoPanel::filter_items(int index) {
  if (m_filterBox->currentIndex() != index) {
    // Without the blocker the index change would call filter_items a second time from within
    // itself.
    const QSignalBlocker block(m_filterBox);
    m_filterBox->setCurrentIndex(index);
  }
  if (index == 1) {
    show_uploaded_released(true);
  } else if (index == 2) {
    show_uploaded_released(false);
  } else {
    resize_video_item();
  }
}

// Lays the cards out in cells of 260 x 214 starting at y 60, below the tool bar, and fits the
// panel's height to them. With 5 cards and a width of 1000: 5 * 240 is more than 1000, so the
// margin is (220 + 20) / 2 = 120; 3 columns stand at x 120, 380 and 640, and the fourth card
// starts the second row at y 274.
void UploadVideoPanel::placeGrid(const std::list<UploadVideoItem*>& cards, int count) {
  const int w = width();
  const int margin = count * 240 > w ? (w % 260 + 20) / 2 : 20;
  const int columns = w / 260;
  // A panel narrower than one cell leaves everything where it is; the divisions below need at
  // least one column.
  if (columns < 1) return;
  int i = 0;
  for (auto* card : cards) {
    card->move(margin + (i % columns) * 260, 60 + (i / columns) * 214);
    card->show();
    ++i;
  }
  const int lastRow = i == 0 ? 0 : (i - 1) / columns;
  // 294 is the 60 above the grid, one card of 202 and 32 spare below. Five cards in 3 columns have
  // last row 1 and need 214 + 294 = 508.
  const int needed = lastRow * 214 + 294;
  // If the cards fit, the panel takes its parent's size and the bar goes off; otherwise the panel
  // grows and the area scrolls it. Each resize comes back here through resizeEvent, and this ends
  // because the second pass asks for the size the panel already has.
  if (needed < m_savedSize.height()) {
    if (size() != m_savedSize) resize(m_savedSize);
    if (m_scrollArea) m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    resize(w, needed);
    if (m_scrollArea) m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
}

// Lays out both lists as one grid, tasks before uploaded items, then lets show_login_view adjust
// the buttons to the current counts.
void UploadVideoPanel::resize_video_item() {
  logSize("resize_video_item1");
  if (width() / 260 < 1) return;
  std::list<UploadVideoItem*> all(m_uploadingItems);
  all.insert(all.end(), m_uploadedItems.begin(), m_uploadedItems.end());
  placeGrid(all, static_cast<int>(all.size()));
  show_login_view(m_loginState == 1);
  logSize("resize_video_item2");
}

// Shows the published items or the failed ones (states 14 to 16). Tasks belong to neither filter
// and are hidden first. The count comes from set_filter_item_text, and with 0 the method stops
// before any layout, leaving the panel's size unchanged.
void UploadVideoPanel::show_uploaded_released(bool released) {
  for (auto* card : m_uploadingItems) card->hide();
  const int count = released ? m_videoCountReleased : m_videoCountFailed;
  if (count == 0) {
    hide_all_items();
    return;
  }
  if (width() / 260 < 1) return;
  std::list<UploadVideoItem*> shown;
  for (auto* card : m_uploadedItems) {
    const int s = card->state();
    const bool match = released ? s == 11 : (s >= 14 && s <= 16);
    if (match) {
      shown.push_back(card);
      card->update();
    } else {
      card->hide();
    }
  }
  placeGrid(shown, count);
  show_login_view(m_loginState == 1);
  logSize("customEvent-show_uploaded_released2");
}

void UploadVideoPanel::resizeEvent(QResizeEvent* event) {
  QBaseClient::resizeEvent(event);
  const int w = width(), h = height();
  // Has to be set before filter_items at the end, since placeGrid measures the grid against it.
  if (parentWidget()) m_savedSize = parentWidget()->size();
  m_loginButton->resize(89, 35);
  m_loginButton->move((w - 89) / 2, (h - 35) / 2);
  // Each item is placed from the one before, so the order counts. At a height of 600 the button
  // lies at y 282, the prompt at 282 - 22 - 30 = 230 and the logo at 230 - 56 - 30 = 144.
  m_promptLabel->move((w - m_promptLabel->width()) / 2,
                      m_loginButton->y() - m_promptLabel->height() - 30);
  m_logoLabel->move((w - m_logoLabel->width()) / 2,
                    m_promptLabel->y() - m_logoLabel->height() - 30);
  m_vestoLinkLabel->move((w - m_vestoLinkLabel->width()) / 2, m_promptLabel->y());
  m_addButton->move((w - m_addButton->width()) / 2, 215);
  m_dropHintLabel->move((w - m_dropHintLabel->width()) / 2, m_addButton->geometry().bottom() + 10);
  m_filterBox->move(20, 20);
  m_refreshButton->move(m_filterBox->width() + 30, 27);
  // right() is the last pixel inside the button: x 140 and width 16 give 155, so this button
  // starts at 175.
  m_newUploadButton->move(m_refreshButton->geometry().right() + 20, 20);
  m_manageButton->move(w - m_manageButton->width() - 35, 25);
  // Logged out there are no cards to arrange. Logged in, the new width may change the number of
  // columns, so the chosen filter is laid out again.
  if (m_loginState == 1) filter_items(m_filterBox->currentIndex());
}

void UploadVideoPanel::link_pallo_video_web() {
  countUpload(9);
  upload_runners::openSitePage(bo::config::setting(bo::config::settings::site2_web_base),
                               "/my/center/item/itemList.do");
}

void UploadVideoPanel::link_pallo_upload_web() {
  upload_runners::openSitePage(bo::config::setting(bo::config::settings::site2_web_base),
                               "/my/program/publish.html");
}

// The result itself is not read. When logged in, show_login_view queries the user type again and
// sets the flag from that.
void UploadVideoPanel::recv_band_result(bool) {
  m_notPalloAccount = false;
  show_login_view(m_loginState == 1);
}

void QUploadVesToThreadMgr::stop() { bo_log(bo::common::LM_INFO, "QUploadVesToThreadMgr::stop\n"); }
