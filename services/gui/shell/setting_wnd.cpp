/*
 * Runs the modal settings dialog and writes its choices back. settingWnd::run builds the dialog on
 * the stack; the constructors of its pages read the stored values once, and from then on the
 * widgets themselves hold the choices. A tab click goes through showPage, which swaps the pages
 * lying on one rectangle and moves the marker. clickOK reads the basic page, puts two values to
 * the host and then asks for the file to be saved, while clickCancel leaves the store alone. The
 * folder page opens folders at once and changes no setting.
 */
#include "services/gui/shell/setting_wnd.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include "common/log/log_manager.h"
#include "services/gui/core/config.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/main_window_link.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/widgets/skin_paths.h"

// Set at the end of the settingWnd constructor and cleared in its destructor; run tests it to keep
// to one dialog.
bool g_settingWndOpen = false;

namespace {

// The fixed part of one folder row: PathPage's constructor combines entry i with rows[i].
struct Path_Row {
  const char* kind;
  // Passed to get_config unchanged, so it has to match the stored key as it stands, odd spelling
  // included.
  const wchar_t* key;
  const char* kind_name;
  const char* folder_name;
  const char* button_name;
  bool shown;
};

// The order matters: the set_path slots use rows 0 to 3 by number, and the connections and
// resizeEvent serve rows 0 to 2. The entry that is not shown therefore has to stay last.
const Path_Row kPathRows[4] = {
    {"图片MV", L"path_user_data_save_mv", "label_subtitle_mv_settingWnd",
     "label_path_mv_settingWnd", "btn_mv_settingWnd", true},
    {"美化视频", L"path_user_data_save_enhangce", "label_subtitle_embelish_settingWnd",
     "label_path_embelish_settingWnd", "btn_embelish_settingWnd", true},
    {"剪辑视频", L"path_user_data_save_Clipsplit", "label_subtitle_clip_settingWnd",
     "label_path_clip_settingWnd", "btn_clip_settingWnd", true},
    {"拼接视频", L"path_user_data_save_merge", "label_subtitle_join_settingWnd",
     "label_path_join_settingWnd", "btn_join_settingWnd", false},
};

// A folder's path cut to width: its last folders whole (the part a person
// recognises), as much of its start as fits, "..." between (three dots:
// every font has them).
QString fittedPath(const QFontMetrics& metrics, const QString& path, int width) {
  // With 10 pixels a character and width 200, "/home/user/Videos/Aro/clips" (270 pixels) is too
  // long. The tail starts as "/clips", takes in "/Aro" (130 pixels with the dots, limit 133) but
  // not "/Videos" (200). Seven characters of the start still fit, which gives
  // "/home/u.../Aro/clips", exactly 200 pixels.
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QString dots = QStringLiteral("...");
  int tailStart = path.lastIndexOf('/');
  // Without a slash, with only the one at the very start, or with a last folder too wide by
  // itself, there is no whole folder to keep, so Qt cuts the text from the left.
  if (tailStart <= 0 || metrics.horizontalAdvance(dots + path.mid(tailStart)) > width)
    return metrics.elidedText(path, Qt::ElideLeft, width);
  // Whole folders from the end while they take at most two thirds.
  for (int earlier = path.lastIndexOf('/', tailStart - 1); earlier > 0;
       earlier = path.lastIndexOf('/', earlier - 1)) {
    // The last folder alone may take more than this; adding further folders may not, which leaves
    // room for the start of the path.
    if (metrics.horizontalAdvance(dots + path.mid(earlier)) > width * 2 / 3) break;
    tailStart = earlier;
  }
  const QString tail = dots + path.mid(tailStart);
  // The start grows by one character while the whole result fits, and stops at tailStart so that
  // it cannot repeat part of the tail.
  int head = 0;
  while (head < tailStart && metrics.horizontalAdvance(path.left(head + 1) + tail) <= width) ++head;
  return path.left(head) + tail;
}

// The last pixel row (or column) of a widget.
int bottomOf(const QWidget& w) { return w.geometry().bottom(); }
// QRect counts right() and bottom() as the last pixel inside, so the next free one is one further:
// a tab at x 10, 120 wide, ends at 129 and the marker stands at 130. Positions taken without the +
// 1 overlap by a pixel.
int rightOf(const QWidget& w) { return w.geometry().right(); }

// Checkable, so that the exclusive tabGroup can keep one tab pressed. The positions of the tabs,
// the marker and the page zone build on this fixed size.
QPushButton* tabButton(const char* text, const char* name, QWidget* parent) {
  auto* tab = new QPushButton(QString::fromUtf8(text), parent);
  tab->setObjectName(name);
  tab->setCheckable(true);
  tab->setFlat(true);
  tab->resize(120, 40);
  return tab;
}

}  // namespace

// trayOffered is settled here for the dialog's life, and a parent that leads to no main window
// counts as no tray. clickOK uses it again to decide whether the radio buttons count.
BasicPage::BasicPage(QWidget* parent)
    : QWidget(parent),
      autorunBox(new QCheckBox(QString::fromUtf8("开机自动启动程序"), this)),
      trayRadio(new QRadioButton(QString::fromUtf8("最小化到托盘"), this)),
      exitRadio(new QRadioButton(QString::fromUtf8("退出应用程序"), this)),
      radioGroup(new QButtonGroup(this)),
      startupLabel(new QLabel(QString::fromUtf8("启动设置"), this)),
      closeLabel(new QLabel(QString::fromUtf8("关闭应用程序"), this)),
      noTrayLabel(new QLabel(QString::fromUtf8("桌面没有系统托盘，关闭窗口时将退出程序"), this)),
      trayOffered(mainWindowLink(parent) && mainWindowLink(parent)->hasTrayIcon()) {
  startupLabel->setObjectName("label_auto_run_settingWnd");
  startupLabel->setGeometry(43, 17, 120, 40);
  autorunBox->setObjectName("check_auto_run_settingWnd");
  autorunBox->move(startupLabel->x(), bottomOf(*startupLabel));
  closeLabel->setObjectName("label_close_action_settingWnd");
  closeLabel->setGeometry(autorunBox->x(), bottomOf(*autorunBox) + 24, 120, 40);
  trayRadio->setObjectName("radio_close_to_panel_settingWnd");
  trayRadio->move(closeLabel->x(), bottomOf(*closeLabel));
  exitRadio->setObjectName("radio_close_to_exit_settingWnd");
  exitRadio->move(trayRadio->x(), bottomOf(*trayRadio) + 13);

  // The group is exclusive: checking one radio button unchecks the other, so the code below sets
  // just one of them.
  radioGroup->addButton(trayRadio, 0);
  radioGroup->addButton(exitRadio, 1);
  connect(radioGroup, &QButtonGroup::idClicked, this, &BasicPage::click_radio);

  noTrayLabel->setObjectName("label_no_tray_settingWnd");
  noTrayLabel->setStyleSheet("QLabel { color:#999999; font-size:12px; }");
  noTrayLabel->adjustSize();
  noTrayLabel->move(exitRadio->x(), bottomOf(*exitRadio) + 13);

  const gui::Config& config = gui::Config::instance();
  autorunBox->setChecked(config.autorun());
  if (trayOffered) {
    (config.close_for_exit() ? exitRadio : trayRadio)->setChecked(true);
    noTrayLabel->hide();
  } else {
    // What the close button does here: it ends the program.
    exitRadio->setChecked(true);
    trayRadio->setEnabled(false);
    trayRadio->setToolTip(noTrayLabel->text());
  }
}

// A click stores nothing. The choice stays in the radio buttons until clickOK reads them, so
// clickCancel has nothing to undo.
void BasicPage::click_radio(int) {}

// The card is one picture; the Esc line is a separate label laid over it, because its text depends
// on the tray. The tray test is the one BasicPage uses, so both tabs agree.
HotKeyPage::HotKeyPage(QWidget* parent)
    : QWidget(parent), picture(new QLabel(this)), escAction(new QLabel(this)) {
  picture->setObjectName("label_hotkey_settingWnd");
  const QPixmap pixmap(skinFile("res/setting/hotkey_page.png"));
  picture->setPixmap(pixmap);
  picture->resize(pixmap.size());
  picture->move(43, 30);
  // The fourth line of the card (key caps 46 pixels apart from 40 down,
  // their meanings from 116 across).
  const bool tray = mainWindowLink(parent) && mainWindowLink(parent)->hasTrayIcon();
  escAction->setObjectName("label_hotkey_esc_settingWnd");
  escAction->setText(QString::fromUtf8(tray ? "隐藏主窗口（程序留在托盘）" : "最小化主窗口"));
  escAction->setStyleSheet("QLabel { color:#666666; font-size:13px; background:transparent; }");
  // Three steps below the first line: with the picture at 43, 30 the label lands at x 43 + 116 =
  // 159 and y 30 + 40 + 138 = 208.
  escAction->setGeometry(picture->x() + 116, picture->y() + 40 + 3 * 46, 264, 31);
  escAction->raise();
}

// Each row is placed from the one above it: y is 30, then 69 + 22 = 91, then 152 and 213. The
// buttons get a size here but no position; that is left to resizeEvent.
PathPage::PathPage(QWidget* parent) : QWidget(parent) {
  for (int i = 0; i < 4; ++i) {
    const Path_Row& spec = kPathRows[i];
    Row& row = rows[i];
    row.kind = new QLabel(QString::fromUtf8(spec.kind), this);
    row.kind->setObjectName(spec.kind_name);
    if (i == 0) {
      row.kind->setGeometry(25, 30, 75, 40);
    } else {
      row.kind->setGeometry(rows[i - 1].kind->x(), bottomOf(*rows[i - 1].kind) + 22, 75, 40);
    }
    row.folder = new QLabel(this);
    row.folder->setObjectName(spec.folder_name);
    row.folder->setGeometry(rightOf(*row.kind) + 1, row.kind->y(), 230, 40);
    // The whole path is kept apart from the label, whose text may be shortened with "..." and then
    // names no folder. The slots that open a folder must use this copy.
    row.folderText = QString::fromStdWString(host_link::get_config(spec.key));
    row.folder->setToolTip(row.folderText);
    row.button = new QPushButton(QString::fromUtf8("打开文件夹"), this);
    row.button->setObjectName(spec.button_name);
    row.button->setFlat(true);
    row.button->resize(80, 40);
    // The hidden row still has its widgets and text, so elideFolders can run over all rows without
    // a test.
    if (!spec.shown) {
      row.button->setCheckable(true);
      row.kind->hide();
      row.folder->hide();
      row.button->hide();
    }
  }
  elideFolders();
  connect(rows[0].button, &QPushButton::clicked, this, &PathPage::set_path_mv);
  connect(rows[1].button, &QPushButton::clicked, this, &PathPage::set_path_embelish);
  connect(rows[2].button, &QPushButton::clicked, this, &PathPage::set_path_clip);
}

// Qt delivers this before the page is first shown; until then the buttons lie in the page's
// corner. They form one column at the first folder label's last pixel, 100 + 230 - 1 = 329.
void PathPage::resizeEvent(QResizeEvent* event) {
  rows[0].button->move(rightOf(*rows[0].folder), rows[0].folder->y());
  rows[1].button->move(rows[0].button->x(), rows[1].folder->y());
  rows[2].button->move(rows[0].button->x(), rows[2].folder->y());
  elideFolders();
  QWidget::resizeEvent(event);
}

void PathPage::elideFolders() {
  // Measured in the font the label draws with (its style sheet's); the tool
  // tip holds the whole path.
  for (Row& row : rows) {
    // Applies the style sheet's font now. An unpolished label could still report the default font,
    // and the path would be cut for the wrong width.
    row.folder->ensurePolished();
    // Starts from folderText and not from the shown text, so repeated calls never shorten a path
    // that is already cut. Of the label's 230 pixels 226 are used.
    row.folder->setText(
        fittedPath(row.folder->fontMetrics(), row.folderText, row.folder->width() - 4));
  }
}

bool PathPage::openFolder(const QString& folder) {
  // The folder text comes from the configuration store: only a folder that
  // exists is handed to the file manager, never a file or another scheme.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    bo_log(bo::common::LM_INFO, "PathPage::openFolder: not a folder: %s\n",
           folder.toUtf8().constData());
    return false;
  }
  // fromLocalFile takes the text as a plain path, so a "#" or "%" in a folder name is not read as
  // URL syntax.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void PathPage::set_path_mv() { openFolder(rows[0].folderText); }

void PathPage::set_path_embelish() { openFolder(rows[1].folderText); }

void PathPage::set_path_clip() { openFolder(rows[2].folderText); }

void PathPage::set_path_join() { openFolder(rows[3].folderText); }

// The zones and pages are members and also children of the dialog. Members are destroyed before
// the base class deletes its children, and a destroyed child leaves its parent's list, so none is
// deleted twice.
settingWnd::settingWnd(QWidget* parent)
    : QBaseDialogUI(parent),
      bodyWidget(this),
      pageZone(this),
      bottomBar(this),
      basicPage(this),
      hotKeyPage(this),
      pathPage(this),
      tabGroup(new QButtonGroup(this)),
      basicTab(tabButton("常规设置", "basic_tab_btn_settingWnd", this)),
      hotKeyTab(tabButton("热键设置", "hotkey_tab_btn_settingWnd", this)),
      pathTab(tabButton("保存路径", "path_tab_btn_settingWnd", this)),
      tabMarker(new QLabel(this)),
      cancelButton(new QPushButton(QString::fromUtf8("退出"), this)),
      okButton(new QPushButton(QString::fromUtf8("保存"), this)) {
  resize(595, 490);
  setTitle(QString::fromUtf8("设置"));
  const int tb = titleBarHeight();
  const int w = width();
  const int h = height();
  for (QPushButton* button : {cancelButton, okButton}) {
    button->setCheckable(true);
    button->setFlat(true);
  }

  bodyWidget.setObjectName("Showbody_settingWnd");
  // Leaves a one-pixel frame around the content. With height 490 the body ends in row 452, the
  // bottom bar fills rows 453 to 488, and row 489 stays free.
  bodyWidget.setGeometry(1, tb + 1, w - 2, h - tb - 38);
  bodyWidget.lower();
  pageZone.setObjectName("ShowPageZone_settingWnd");
  pageZone.setGeometry(bodyWidget.x() + 130, bodyWidget.y() + 8, bodyWidget.width() - 140,
                       bodyWidget.height() - 18);
  bottomBar.setObjectName("Showbuttom_settingWnd");
  bottomBar.setGeometry(bodyWidget.x(), bottomOf(bodyWidget) + 1, w - 2, 36);
  // setParent hides a widget and moves it to 0, 0 of the new parent. The buttons therefore get
  // their geometry, in the bar's coordinates, and their show() calls further down, after this.
  okButton->setParent(&bottomBar);
  cancelButton->setParent(&bottomBar);

  tabMarker->setObjectName("m_label_settingWnd");
  tabMarker->resize(1, 38);
  basicTab->move(bodyWidget.x() + 9, bodyWidget.y() + 8);
  basicTab->setChecked(true);
  hotKeyTab->move(basicTab->x(), bottomOf(*basicTab) + 1);
  pathTab->move(hotKeyTab->x(), bottomOf(*hotKeyTab) + 1);
  // The tabs end at x 129, the marker takes column 130 and the page zone begins at 131, so the
  // marker fills the gap exactly.
  tabMarker->move(rightOf(*basicTab) + 1, basicTab->y() + 1);
  for (QPushButton* tab : {basicTab, hotKeyTab, pathTab}) {
    tabGroup->addButton(tab);
    tab->setCursor(Qt::PointingHandCursor);
  }

  // The pages are siblings of pageZone, so its geometry can be used unchanged. They share one
  // rectangle, which is why just one may be visible at a time.
  for (QWidget* page : std::initializer_list<QWidget*>{&basicPage, &hotKeyPage, &pathPage}) {
    page->setGeometry(pageZone.geometry());
    page->raise();
  }
  basicPage.show();
  hotKeyPage.hide();
  pathPage.hide();

  cancelButton->setObjectName("btn_cancel_settingWnd");
  cancelButton->setGeometry(bottomBar.width() - 1 - 80, 5, 70, 26);
  okButton->setObjectName("btn_ok_settingWnd");
  okButton->setGeometry(cancelButton->x() - 74, 5, 70, 26);
  cancelButton->show();
  okButton->show();
  for (QPushButton* tab : {basicTab, hotKeyTab, pathTab}) tab->raise();

  connect(basicTab, &QPushButton::clicked, this, &settingWnd::clickBasicTab);
  connect(hotKeyTab, &QPushButton::clicked, this, &settingWnd::clickHotKeyTab);
  connect(pathTab, &QPushButton::clicked, this, &settingWnd::clickPathTab);
  connect(okButton, &QPushButton::clicked, this, &settingWnd::clickOK);
  connect(cancelButton, &QPushButton::clicked, this, &settingWnd::clickCancel);
  g_settingWndOpen = true;
}

settingWnd::~settingWnd() { g_settingWndOpen = false; }

// exec runs its own event loop, from which run can be called again; the flag turns that call away.
// When exec returns, the local dialog is destroyed and the flag is cleared.
void settingWnd::run(QWidget* parent) {
  if (g_settingWndOpen) return;
  settingWnd dialog(parent);
  dialog.exec();
}

// Does not check the tab: a click has done that already through the exclusive group. A call from
// elsewhere would move the page and marker but leave the old tab pressed.
void settingWnd::showPage(QWidget* page, QPushButton* tab) {
  for (QWidget* p : std::initializer_list<QWidget*>{&basicPage, &hotKeyPage, &pathPage})
    p->setVisible(p == page);
  cancelButton->show();
  okButton->show();
  tabMarker->move(rightOf(*tab) + 1, tab->y() + 1);
}

void settingWnd::clickBasicTab() { showPage(&basicPage, basicTab); }

void settingWnd::clickHotKeyTab() { showPage(&hotKeyPage, hotKeyTab); }

void settingWnd::clickPathTab() { showPage(&pathPage, pathTab); }

// Both values are put as the words "true" and "false", whether or not they changed.
void settingWnd::clickOK() {
  auto text = [](bool on) { return std::wstring(on ? L"true" : L"false"); };
  host_link::put_config(L"autorun", text(basicPage.autorunBox->isChecked()));
  // Without a tray there was no choice to make: the stored one is kept for
  // a desktop that has a tray.
  const bool closeForExit = basicPage.trayOffered ? basicPage.exitRadio->isChecked()
                                                  : gui::Config::instance().close_for_exit();
  // Without a tray exitRadio is always checked, so reading it would turn a stored "false" into
  // "true"; instead "false" is written back.
  host_link::put_config(L"close_for_exit", text(closeForExit));
  // Has to follow both put_config calls, so that the request to save comes when the new values are
  // in place.
  gui_service::host_send("service-name.basic.save-config-file", 0, 0, 0, 0);
  accept();
}

void settingWnd::clickCancel() { reject(); }

// Leaving the tab (false) changes nothing: the hand cursor set in the constructor stays.
void settingWnd::hover_basic_tab(bool is_hovered) {
  if (is_hovered) basicTab->setCursor(Qt::PointingHandCursor);
}

void settingWnd::hover_hotkey_tab(bool is_hovered) {
  if (is_hovered) hotKeyTab->setCursor(Qt::PointingHandCursor);
}

void settingWnd::hover_path_tab(bool is_hovered) {
  if (is_hovered) pathTab->setCursor(Qt::PointingHandCursor);
}

void settingWnd::paintEvent(QPaintEvent* event) { QBaseDialogUI::paintEvent(event); }
