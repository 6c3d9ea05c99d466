/*
 * Runs the form that uploads one local video: the constructor builds and wires the widgets, and
 * the category row is filled from the upload service or, failing that, from a fixed table.
 * setVideoFile loads a file into the fields and checks it; upload_video checks again at the click,
 * looks the path up in the saved works lists and sends one request with the task. Service answers
 * come back through plRequest as JSON text. The stored path list, the works identity (id, uuid,
 * type) and the enabled state of the upload button link these steps, so a file has to be set
 * before an upload can go out.
 */
#include "services/gui/upload/select_video_dialog.h"

#include <atomic>
#include <fstream>
#include <iterator>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QRegExpValidator>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"

namespace {

// 10 MiB (10 * 1024 * 1024). lookupOldWorks skips a list file above this size instead of parsing
// it.
constexpr std::size_t WORKS_LIST_MAX_BYTES = 10485760;
const char WHITE_TEXT[] = "QLabel { color:white; font-size:12px;}";

// Every task element of the process gets the next number.
std::atomic<int> g_sortId{0};

// reply_bytes is counted as UTF-16 text, so 1024 leaves room for 512 characters of reply.
std::wstring plRequest(const char* target, const std::wstring& payload, uint32_t reply_bytes) {
  return sendUploadPlRequest(target, payload, reply_bytes);
}

// Gives 0 for a missing file and for a directory as well as for an empty file, so a caller that
// must tell these apart tests existence first.
long long fileSize(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? info.size() : 0;
}

QString tr8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// --- QTagPlButton ---

QTagPlButton::QTagPlButton(const QString& text, QWidget* parent, int id)
    : QPushButton(text, parent), m_id(id) {
  // This is the inherited clicked(bool). The class has its own clicked(int), which slotClicked
  // emits, so the connection does not feed itself.
  connect(this, &QPushButton::clicked, this, &QTagPlButton::slotClicked);
}

void QTagPlButton::slotClicked() { emit clicked(m_id); }

// --- SelectVideoDialog ---

SelectVideoDialog::SelectVideoDialog(QWidget* parent) : QDialog(parent) {
  // The order matters: initForm works on the widget pointers that setupUi fills.
  setupUi();
  initForm();
}

// The base class deletes the child widgets after this body has run, when the members of this class
// are already gone. Cutting the connections first keeps edit_text_changed from running on a
// half-destroyed form.
SelectVideoDialog::~SelectVideoDialog() {
  // The edits may still report while the children are torn down.
  for (QObject* o : std::initializer_list<QObject*>{m_editTitle, m_editPassword, m_editPath})
    o->disconnect(this);
}

SelectVideoDialog* SelectVideoDialog::instance(QWidget* parent) {
  // Lives with its parent (the main frame); a new one is made after that.
  static QPointer<SelectVideoDialog> shared;
  // The QPointer turns null when the dialog is deleted, which is what leads to a new one. While
  // the dialog lives, a different parent passed in is ignored.
  if (!shared) shared = new SelectVideoDialog(parent);
  return shared;
}

// Many of the rectangles given here are provisional: initForm resizes the widgets and places the
// visible ones again relative to each other.
void SelectVideoDialog::setupUi() {
  setObjectName("SelectVideoDialog");
  setWindowTitle(tr8("上传视频到Pallo"));
  auto caption = [this](const char* name, const char* text, QRect geometry) {
    auto* label = new QLabel(tr8(text), this);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(geometry);
    return label;
  };
  auto edit = [this](const char* name, QRect geometry) {
    auto* e = new CustomizeLineEdit(this, QString());
    e->setObjectName(name);
    // The password edit passes a null rectangle because password_changed places it when it is
    // first needed.
    if (!geometry.isNull()) e->setGeometry(geometry);
    return e;
  };
  m_labelVideo = caption("label_select_video_SelectVideoDialog", "视频", QRect(60, 50, 71, 31));
  m_editPath = edit("edit_path_SelectVideoDialog", QRect(140, 50, 371, 31));
  m_btnSelect = new QPushButton(tr8("选择视频"), this);
  m_btnSelect->setObjectName("btn_select_video_SelectVideoDialog");
  m_btnSelect->setGeometry(520, 50, 71, 31);
  m_labelTitle = caption("label_video_title_SelectVideoDialog", "标题", QRect(60, 100, 71, 31));
  m_editTitle = edit("edit_title_SelectVideoDialog", QRect(140, 100, 371, 31));
  m_labelChannel = caption("label_video_channel_SelectVideoDialog", "分类", QRect(60, 150, 71, 31));
  m_labelPrivate = caption("label_video_private_SelectVideoDialog", "隐私", QRect(60, 320, 71, 31));
  m_btnPublic = new QPushButton(tr8("公开"), this);
  m_btnPublic->setObjectName("m_btn_public_SelectVideoDialog");
  m_btnPassword = new QPushButton(tr8("通过密码访问"), this);
  m_btnPassword->setObjectName("m_btn_password_SelectVideoDialog");
  m_editPassword = edit("edit_password_SelectVideoDialog", QRect());
  m_labelShare = caption("label_video_share_SelectVideoDialog", "同步到", QRect(60, 370, 71, 31));
  auto check = [this](const char* name, QRect geometry) {
    auto* box = new QCheckBox(this);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
  };
  m_checkSina = check("checkBox_sina_weibo_SelectVideoDialog", QRect(140, 380, 41, 16));
  m_checkQqWeibo = check("checkBox_qq_weibo_SelectVideoDialog", QRect(200, 380, 41, 16));
  m_checkQzone = check("checkBox_qq_zone_SelectVideoDialog", QRect(260, 380, 41, 16));
  m_btnUpload = new QPushButton(tr8("开始上传"), this);
  m_btnUpload->setObjectName("btn_upload_SelectVideoDialog");
  m_btnQuit = new QPushButton(tr8("取消"), this);
  m_btnQuit->setObjectName("btn_quit_SelectVideoDialog");
}

// Sizes come before places, since each place is computed from the edges of widgets set earlier.
// The category buttons have to exist by then too, because their number of rows decides where the
// privacy line goes.
void SelectVideoDialog::initForm() {
  m_btnUpload->setEnabled(true);
  m_btnPublic->setCheckable(true);
  m_btnPassword->setCheckable(true);
  m_btnPublic->setChecked(true);

  // At most 12 ASCII letters or digits can be typed. The pattern also accepts an empty text, so
  // upload_video has to refuse an empty password itself.
  m_editPassword->setValidator(
      new QRegExpValidator(QRegExp("[A-Za-z0-9]{0,12}", Qt::CaseSensitive), m_editPassword));
  m_editPassword->hide();
  m_editPassword->resize(130, 24);

  m_labelVideo->setText(tr8("视频"));
  m_labelVideo->resize(32, 16);
  m_labelVideo->show();
  // The video caption sets the common size, 32 by 16, for the other captions; the two tips take
  // over its height.
  m_captionWidth = m_labelVideo->width();
  m_captionHeight = m_labelVideo->height();
  for (QLabel* c : {m_labelTitle, m_labelChannel, m_labelPrivate, m_labelShare})
    c->resize(m_captionWidth, m_captionHeight);
  m_labelShare->hide();

  m_editPath->resize(389, 40);
  m_editPath->setReadOnly(true);
  m_btnSelect->resize(80, 40);
  m_editTitle->resize(389, 40);
  m_btnUpload->resize(120, 38);
  m_btnQuit->resize(70, 38);
  m_editPassword->setStateStyleSheet(
      2,
      "QLineEdit {border: 1px solid rgb(50,180,233); border-radius: 2px;padding: 3px;"
      "background: white; color: #666666; font: \"Arial\"}");
  m_bindTip = new QLabel(this);
  m_bindTip->resize(196, m_captionHeight);
  m_bindTip->hide();
  m_passwordTip = new QLabel(tr8("1-12个数字或字母"), this);
  m_passwordTip->setObjectName("label_pwd_tips");
  m_passwordTip->resize(100, m_captionHeight);
  m_passwordTip->hide();

  // loadCategories leaves the map empty when the service gives nothing usable, and that is the
  // signal to take the fixed table. Both must be done before the buttons are built from the map.
  loadCategories();
  if (m_categories.empty()) loadDefaultCategories();
  buildCategoryButtons();

  const QFontMetrics metrics(font());
  for (QPushButton* b : {m_btnPublic, m_btnPassword})
    b->resize(metrics.horizontalAdvance(b->text()) + 20, 22);
  // In an exclusive group a click on the checked button leaves it checked, so one of the two modes
  // stays chosen.
  auto* privacy = new QButtonGroup(this);
  privacy->setExclusive(true);
  privacy->addButton(m_btnPublic);
  privacy->addButton(m_btnPassword);

  for (QCheckBox* box : {m_checkSina, m_checkQqWeibo, m_checkQzone}) {
    box->resize(38, 16);
    box->hide();
  }

  // Places, from the top down (bottom and right edges are the last pixel).
  m_labelVideo->move(43, 36);
  // The caption covers x 43 to 74, so the edit starts at 74 + 19 = 93.
  m_editPath->move(m_labelVideo->geometry().right() + 19, 24);
  // The edit covers x 93 to 481 and the button starts at 481, so the two share one pixel column
  // and no gap shows between them.
  m_btnSelect->move(m_editPath->geometry().right(), m_editPath->y());
  m_labelTitle->move(43, m_labelVideo->geometry().bottom() + 43);
  m_editTitle->move(m_editPath->x(), m_editPath->geometry().bottom() + 17);
  m_labelChannel->move(43, m_editTitle->geometry().bottom() + 25);
  m_categoryArea->move(m_editTitle->x(), m_editTitle->geometry().bottom() + 22);
  // Follows the height of the category area, which starts at y 141. With three rows it is 90 high
  // and ends at 230, which puts this caption at 244.
  m_labelPrivate->move(43, m_categoryArea->geometry().bottom() + 14);
  m_btnPublic->move(m_categoryArea->x(), m_labelPrivate->y());
  m_btnPassword->move(m_btnPublic->geometry().right() + 14, m_btnPublic->y());

  m_bubble = new BubbleWarningWidget(this);
  m_bubble->hide();

  connect(m_btnSelect, &QPushButton::clicked, this, &SelectVideoDialog::select_video);
  connect(m_btnUpload, &QPushButton::clicked, this, &SelectVideoDialog::upload_video);
  connect(m_btnQuit, &QPushButton::clicked, this, &SelectVideoDialog::quit);
  // clicked is sent for a user's click but not for setChecked, so password_changed can set both
  // buttons without being called again.
  connect(m_btnPublic, &QPushButton::clicked, this, &SelectVideoDialog::password_changed);
  connect(m_btnPassword, &QPushButton::clicked, this, &SelectVideoDialog::password_changed);
  connect(m_checkSina, &QCheckBox::clicked, this, &SelectVideoDialog::click_checkbox_sinaweibo);
  connect(m_checkQqWeibo, &QCheckBox::clicked, this, &SelectVideoDialog::click_checkbox_qqweibo);
  connect(m_checkQzone, &QCheckBox::clicked, this, &SelectVideoDialog::click_checkbox_qzone);
  connect(m_editTitle, &QLineEdit::textChanged, this, &SelectVideoDialog::edit_text_changed);
  connect(m_editPassword, &QLineEdit::textChanged, this, &SelectVideoDialog::edit_text_changed);
}

// --- categories ---

std::map<int, QString> SelectVideoDialog::defaultCategories() {
  // The numbers are what upload_video sends as info_category, so they have to stay the service's
  // ids. Id 1 is also the category the form starts with.
  static const std::pair<int, const char*> table[] = {
      {1, "娱乐"},  {3, "生活"},      {5, "搞笑"},    {9, "动漫"},    {10, "游戏"}, {14, "音乐"},
      {15, "体育"}, {18, "创意视频"}, {19, "网络剧"}, {21, "科技"},   {22, "电影"}, {25, "教育"},
      {26, "汽车"}, {28, "纪实"},     {29, "资讯"},   {30, "电视剧"}, {31, "综艺"}, {32, "时尚"},
      {34, "美容"}, {39, "微电影"},   {40, "曲艺"}};
  std::map<int, QString> out;
  for (const auto& [id, name] : table) out.emplace(id, tr8(name));
  return out;
}

void SelectVideoDialog::loadDefaultCategories() { m_categories = defaultCategories(); }

// Does nothing once categories are there. The reply is read into a separate map, and m_categories
// is replaced only when at least one entry was found; an unreadable reply or one without "data"
// leaves it empty for the fallback in initForm.
void SelectVideoDialog::loadCategories() {
  if (!m_categories.empty()) return;
  const std::wstring reply = plRequest("upload_pl.get_category", L"", 2048);
  bo::common::Json_Document d;
  if (!d.parse(reply) || !d.select(L"data")) return;
  std::map<int, QString> read;
  do {
    // A repeated id keeps its first name.
    read.emplace(d.item_int(L"id"), QString::fromStdWString(d.item_string(L"name")));
  } while (d.next());
  if (!read.empty()) m_categories = std::move(read);
}

// Places the buttons from left to right and starts a new row when one does not fit. The gap after
// a button counts as part of its width: with buttons 100 wide, four take 4 * 114 = 456 of the 469
// pixels, and the fifth would reach 570, so it goes to (0, 30). The widest button that fits a row
// is therefore 455.
std::vector<QPoint> SelectVideoDialog::flowButtons(const std::vector<int>& widths, int* rows) {
  std::vector<QPoint> places;
  int x = 0;
  int row = 1;
  for (int w : widths) {
    // Also the first button of a row wraps when it is too wide, leaving
    // that row empty.
    if (x + w + BUTTON_GAP > AREA_WIDTH) {
      ++row;
      x = 0;
    }
    places.emplace_back(x, (row - 1) * ROW_HEIGHT);
    x += w + BUTTON_GAP;
  }
  // At least 1, also for an empty list of widths, so the area never collapses to no height.
  if (rows) *rows = row;
  return places;
}

// Creates one checkable button per category, in rising order of id because the map is sorted. The
// widths are collected first and the buttons moved afterwards, once flowButtons has seen them all;
// the area then gets the height of the rows really used.
void SelectVideoDialog::buildCategoryButtons() {
  m_categoryArea = new QWidget(this);
  m_categoryArea->resize(AREA_WIDTH, 100);
  m_categoryGroup = new QButtonGroup(this);
  m_categoryGroup->setExclusive(true);
  const QFontMetrics metrics(font());
  std::vector<int> widths;
  std::vector<QTagPlButton*> buttons;
  for (const auto& [id, name] : m_categories) {
    auto* b = new QTagPlButton(name, m_categoryArea, id);
    b->resize(metrics.horizontalAdvance(name) + 20, 22);
    b->setCheckable(true);
    // Agrees with the initial m_selectedCategory of 1. setChecked sends no click, so the slot does
    // not run for it.
    b->setChecked(id == 1);
    b->setFlat(true);
    b->setObjectName("tagbtn_SelectVideoDialog");
    m_categoryGroup->addButton(b);
    connect(b, qOverload<int>(&QTagPlButton::clicked), this,
            &SelectVideoDialog::slotClickVideoType);
    widths.push_back(b->width());
    buttons.push_back(b);
  }
  int rows = 1;
  const std::vector<QPoint> places = flowButtons(widths, &rows);
  for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i]->move(places[i]);
  m_categoryArea->resize(AREA_WIDTH, rows * ROW_HEIGHT);
}

// The cast holds because buildCategoryButtons is where the group is filled, and it adds
// QTagPlButton objects alone. An unknown id gives null, which the caller has to expect.
QTagPlButton* SelectVideoDialog::categoryButton(int id) const {
  for (QAbstractButton* b : m_categoryGroup->buttons()) {
    auto* tag = static_cast<QTagPlButton*>(b);
    if (tag->id() == id) return tag;
  }
  return nullptr;
}

// An id outside the map is ignored and the earlier choice stays. Called directly, it changes the
// category that is sent but not which button looks checked; that part is done by the button group
// on a real click.
void SelectVideoDialog::slotClickVideoType(int id) {
  if (m_categories.count(id)) m_selectedCategory = id;
}

// --- the file ---

QString SelectVideoDialog::pathText() const { return m_editPath->text(); }
QString SelectVideoDialog::titleText() const { return m_editTitle->text(); }
bool SelectVideoDialog::uploadEnabled() const { return m_btnUpload->isEnabled(); }
// Asks isHidden and not isVisible, so the bubble also counts as shown while the dialog itself is
// not on the screen.
bool SelectVideoDialog::bubbleVisible() const { return !m_bubble->isHidden(); }
QString SelectVideoDialog::bubbleText() const { return m_bubble->label()->text(); }

// The target point is in the dialog's coordinates, which works because the anchors are direct
// children of the dialog, as the bubble is. For the path edit at (93, 24) it is (117, 36); dy
// moves it further down. raise brings the bubble above the sibling widgets it covers.
void SelectVideoDialog::showBubble(QWidget* anchor, const QString& text, const QString& sheet,
                                   int dy) {
  m_bubble->showWarning(text, sheet);
  m_bubble->pointTo(anchor->x() + 24, anchor->y() + dy + 12);
  m_bubble->raise();
  m_bubble->show();
}

// enterModal and leaveModal have to stay paired, so a cancelled choice skips the block below
// instead of returning early.
void SelectVideoDialog::select_video() {
  UiRegistry::instance().enterModal();
  const QString folder = QString::fromStdWString(host_link::get_config(L"path_user_file_select"));
  const QString path = upload_runners::chooseFile(
      this, tr8("选择视频"), folder,
      "Videos (*.swf;*.wmv;*.asf;*.asx;*.rm;*.rmvb;*.mpg;*.mpeg;*.mpe;*.3gp;*.mov;*.mp4;*.m4v;"
      "*.avi;*.dat;*.mkv;*.flv;*.mp3;*.wma;*.m4a;*.f4v;*.dv;*.dif;*.ts;*.hlv;*.ra;*.ogm;*.rma)");
  if (!path.isEmpty()) {
    // Stores the folder of the file, not the file, under the key read above, so the next choice
    // starts there.
    host_link::remember_config(L"path_user_file_select",
                               QFileInfo(path).absolutePath().toStdWString());
    // A file picked by hand brings no works identity; upload_video may still find one in the saved
    // lists.
    setVideoFile(path.toStdWString(), 0, std::wstring(), 0);
    m_btnUpload->setFocus();
  }
  UiRegistry::instance().leaveModal();
}

// Both "true" and "1" count as yes. An unreadable reply counts as no, so a service that does not
// answer does not stop the user here.
bool SelectVideoDialog::checkExistUpload(const QString& path) {
  boost::property_tree::wptree root;
  bo::common::json_put_wstring(root, L"file_path", path.toStdWString());
  const std::wstring reply =
      plRequest("upload_pl.check_exist_upload", bo::common::json_to_wstring(root), 1024);
  bo::common::Json_Document d;
  if (!d.parse(reply)) return false;
  const std::wstring value = d.get_string(L"is_exist");
  return value == L"true" || value == L"1";
}

// Path and identity are stored before the checks, so a missing or too large file still shows its
// path beside the bubble. upload_video repeats the checks, because the file can change between the
// choice and the click.
void SelectVideoDialog::setVideoFile(const std::wstring& path, int worksFileId,
                                     const std::wstring& fileUuid, int worksType) {
  if (path.empty()) {
    m_editPath->clear();
    m_editTitle->clear();
    m_editPassword->clear();
    m_bubble->hide();
    return;
  }
  // Paths stay native: no separator is rewritten.
  const QFileInfo info(QString::fromStdWString(path));
  const QString absolute = info.absoluteFilePath();
  m_filePaths.clear();
  m_filePaths << absolute;
  m_editPath->setText(absolute);
  m_editPath->setStateStyleSheet(1, QString());
  m_worksFileId = worksFileId;
  m_fileUuid = fileUuid;
  m_worksType = worksType;
  if (!info.exists()) {
    showBubble(m_editPath, tr8("您要上传的视频不存在"));
    return;
  }
  // Only the last suffix is dropped: "a.b.mp4" gives "a.b". Setting the text also triggers
  // edit_text_changed, which hides the bubble, so the warnings below have to come after this line.
  m_editTitle->setText(info.completeBaseName());
  m_editTitle->setStateStyleSheet(1, QString());
  // The limit itself is refused: a file of exactly 10737418240 bytes is too large.
  if (fileSize(absolute) >= MAX_BYTES) {
    showBubble(m_editPath, tr8("视频超过10G不能上传"));
    return;
  }
  m_bubble->hide();
  // A file that was uploaded before locks the button, and a later call with a new file unlocks it.
  // This is a service request, so it comes after the local checks.
  if (checkExistUpload(absolute)) {
    showBubble(m_editPath, tr8("您已经上传过该视频"));
    m_btnUpload->setEnabled(false);
  } else {
    m_btnUpload->setEnabled(true);
    m_bubble->hide();
  }
}

// Searches the four lists in order, and the first entry with this path decides. The position of
// its list, 1 to 4, becomes m_worksType: a hit in clip_video.cfg gives 3, or 0 if the entry has no
// uuid. A hit replaces the identity given to setVideoFile; without a hit that identity stays. A
// list that is missing, too large or unreadable is skipped and the search goes on.
void SelectVideoDialog::lookupOldWorks(const QString& path) {
  static const char* lists[] = {"photos_mv.cfg", "embelish_video.cfg", "clip_video.cfg",
                                "connect_video.cfg"};
  const std::wstring saved = AppFolders::saved_dir();
  if (!AppFolders::exists(saved)) return;
  for (int n = 1; n <= 4; ++n) {
    const std::string file = bo::common::to_utf8_string(saved) + "/" + lists[n - 1];
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string bytes;
    // One byte more than the limit is asked for, so a read that fills the buffer shows that the
    // file is too large without asking for its size. gcount then cuts the text to what was really
    // read.
    bytes.resize(WORKS_LIST_MAX_BYTES + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > WORKS_LIST_MAX_BYTES) continue;
    bo::common::Json_Document d;
    if (!d.parse(bo::common::to_wide(bytes))) continue;
    if (bo::common::json_node_get_int(L"works_count", d) == 0) continue;
    if (!d.select(L"video_works")) continue;
    do {
      // The comparison is exact, letter case and separators included, so a path saved in another
      // spelling is not found.
      if (QString::fromStdWString(d.item_string(L"file_path")) != path) continue;
      m_fileUuid = d.item_string(L"file_uuid");
      m_worksType = m_fileUuid.empty() ? 0 : n;
      return;
    } while (d.next());
  }
}

// Goes through the checks in a fixed order, first the file, then the service's duplicate check,
// then title and password, and stops at the first problem with one bubble. Apart from a duplicate,
// a failed check leaves the button enabled so the user can correct the input and click again.
void SelectVideoDialog::upload_video() {
  bo::common::CStat::instance().increase("mev-gui-tmp-upload", 8);
  if (m_filePaths.isEmpty()) {
    showBubble(m_editPath, tr8("请选择您要上传的视频"), WHITE_TEXT);
    return;
  }
  const QString path = m_editPath->text();
  // Emptying the form clears this field but not m_filePaths, so the field needs its own test after
  // the list.
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    showBubble(m_editPath, tr8("选择的文件不存在"));
    return;
  }
  const long long size = fileSize(path);
  if (size >= MAX_BYTES) {
    showBubble(m_editPath, tr8("视频超过10G不能上传"));
    return;
  }
  // Existence is already settled here, so 0 means an empty file or a directory.
  if (size == 0) {
    showBubble(m_editPath, tr8("该文件大小为0K,无法上传"));
    return;
  }
  m_bubble->hide();
  if (checkExistUpload(path)) {
    showBubble(m_editPath, tr8("您已经上传过该视频"));
    m_btnUpload->setEnabled(false);
    return;
  }
  m_bubble->hide();
  if (m_editTitle->text().trimmed().isEmpty()) {
    showBubble(m_editTitle, tr8("视频标题不能为空"));
    m_editTitle->setFocus();
    return;
  }
  if (m_btnPassword->isChecked() && m_editPassword->text().isEmpty()) {
    showBubble(m_editPassword, tr8("请输入密码"), QString(), 11);
    m_editPassword->setFocus();
    return;
  }
  // Disabled before the request goes out, so a second click cannot add the same task again. Below,
  // it is enabled again only when the service refuses.
  m_btnUpload->setEnabled(false);
  lookupOldWorks(path);

  const QString title = m_editTitle->text();
  const std::wstring description = (title + tr8(" 该视频由Aro创作、上传")).toStdWString();
  // The first tag is the first four UTF-16 units of the title, so "ABCDEF" gives "ABCD"; a shorter
  // title is taken whole.
  const std::wstring tags = (title.left(4) + tr8(",Aro上传")).toStdWString();
  // Switching back to public only hides the password edit, so its text may still be there and must
  // not be sent.
  const std::wstring password =
      m_btnPublic->isChecked() ? std::wstring() : m_editPassword->text().toStdWString();
  // One digit per platform, in the order applyBindState reads them: "100" shares to the first one
  // alone.
  const std::wstring share = std::to_wstring(m_shareSina) + std::to_wstring(m_shareQqWeibo) +
                             std::to_wstring(m_shareQzone);
  boost::property_tree::wptree tasks;
  for (const QString& file : m_filePaths) {
    if (file.isEmpty()) continue;
    boost::property_tree::wptree task;
    task.put(L"file_name", file.toStdWString());
    // fetch_add returns the value before the increment, so the first task of the process gets 0. A
    // refused request has used up its number, and the next try gets a new one.
    task.put(L"sort_id", std::to_wstring(g_sortId.fetch_add(1)));
    task.put(L"info_title", title.toStdWString());
    task.put(L"info_description", description);
    task.put(L"info_tags", tags);
    task.put(L"info_category", std::to_wstring(m_selectedCategory));
    task.put(L"info_password", password);
    task.put(L"info_mirlet", L",");
    task.put(L"info_bind_third", share);
    task.put(L"file_uuid", m_fileUuid);
    task.put(L"works_file_id", std::to_wstring(m_worksFileId));
    task.put(L"ft_type", std::to_wstring(m_worksType));
    // An entry with an empty key is how a property tree holds an array element.
    tasks.push_back({L"", task});
  }
  boost::property_tree::wptree root;
  root.add_child(L"tasks", tasks);
  const std::wstring reply = plRequest("upload_pl.add", bo::common::json_to_wstring(root), 1024);
  bo::common::Json_Document answer;
  // Only this refusal keeps the form open for another try. Any other reply, an unreadable one
  // included, goes on to notifyDialogHelp(1).
  if (answer.parse(reply) && answer.get_string(L"refused") == L"folder_in_use") {
    upload_runners::askWarning(this, folderInUseText());
    m_btnUpload->setEnabled(true);
    return;
  }
  emit notifyDialogHelp(1);
}

// Asks first only if a file is shown and the button is enabled, that is, while an upload could
// still be started. An answer other than 1 keeps the form as it is.
void SelectVideoDialog::quit() {
  if (!m_editPath->text().isEmpty() && m_btnUpload->isEnabled()) {
    if (upload_runners::askWarning(this, tr8("您确定取消上传吗？"), true) != 1) return;
  }
  m_editPath->clear();
  m_editTitle->clear();
  m_editPassword->clear();
  m_bubble->hide();
  emit notifyDialogHelp(0);
}

// The sender decides the mode; a direct call has no sender and so selects public.
void SelectVideoDialog::password_changed() {
  if (sender() == m_btnPassword) {
    m_btnPublic->setChecked(false);
    m_btnPassword->setChecked(true);
    m_editPassword->move(m_btnPassword->geometry().right() + 10, m_btnPassword->y());
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editPassword->setVisible(true);
    // Each click on the password button empties the edit, also when that mode was already on.
    m_editPassword->clear();
    m_editPassword->setFocus();
    m_passwordTip->move(m_editPassword->geometry().right() + 5, m_editPassword->y() + 3);
    m_passwordTip->show();
    return;
  }
  m_btnPublic->setChecked(true);
  m_btnPassword->setChecked(false);
  m_editPassword->hide();
  m_passwordTip->hide();
  m_bubble->hide();
}

// Spaces alone do not hide the bubble, so the warning about an empty title stays until something
// readable is typed.
void SelectVideoDialog::edit_text_changed(const QString& text) {
  if (!text.trimmed().isEmpty()) m_bubble->hide();
}

// A bind of 0 means no linked account: the click is undone, share keeps its value and the tip
// names what has to be linked. Otherwise share follows the box. setChecked sends no clicked, so
// undoing the click does not come back here.
void SelectVideoDialog::clickShare(QCheckBox* box, int bind, int& share, const char* tip) {
  if (bind != 0) {
    share = box->isChecked() ? 1 : 0;
    return;
  }
  box->setChecked(false);
  m_bindTip->setText(tr8(tip));
}

void SelectVideoDialog::click_checkbox_sinaweibo() {
  clickShare(m_checkSina, m_bindSina, m_shareSina, "使用此功能，需要绑定新浪微博账号:");
}

void SelectVideoDialog::click_checkbox_qqweibo() {
  clickShare(m_checkQqWeibo, m_bindQqWeibo, m_shareQqWeibo, "使用此功能，需要绑定腾讯微博账号:");
}

void SelectVideoDialog::click_checkbox_qzone() {
  clickShare(m_checkQzone, m_bindQzone, m_shareQzone, "使用此功能，需要绑定QQ空间账号:");
}

void SelectVideoDialog::click_bind_cancel(int) {}

// The argument is ignored; the same settings page opens for each platform.
void SelectVideoDialog::click_bind_link(int) {
  upload_runners::openSitePage(bo::config::setting(bo::config::settings::site2_web_base),
                               "/my/setting/itemLogo.action");
}

void SelectVideoDialog::hover_label_bind(int) {}

// An unreadable or empty reply becomes "000", so all three platforms count as not linked and their
// shares are switched off. The text is returned as received even when applyBindState ignores it
// for its length.
std::wstring SelectVideoDialog::getBindThird() {
  const std::wstring reply = plRequest("upload_pl.get_bind_third", L"", 1024);
  bo::common::Json_Document d;
  std::wstring bind = d.parse(reply) ? d.get_string(L"info_bind_third") : std::wstring();
  if (bind.empty()) bind = L"000";
  applyBindState(bind);
  return bind;
}

std::wstring SelectVideoDialog::getUserId() {
  const std::wstring reply = plRequest("user_pl.get-userid", L"", 1024);
  bo::common::Json_Document d;
  std::wstring id = d.parse(reply) ? d.get_string(L"user_id") : std::wstring();
  return id.empty() ? L"0" : id;
}

// Each of the three characters sets one platform: 2 is linked and shared, 1 is linked but not
// shared, and the rest count as not linked. "210" checks the first box, leaves the second free to
// check and clears the third. A text of another length changes nothing.
void SelectVideoDialog::applyBindState(const std::wstring& text) {
  if (text.size() != 3) return;
  struct Platform {
    QCheckBox* box;
    int* bind;
    int* share;
    const char* picture;
  };
  const Platform platforms[] = {
      {m_checkSina, &m_bindSina, &m_shareSina, "res/frame/login/share_weibo.png"},
      {m_checkQqWeibo, &m_bindQqWeibo, &m_shareQqWeibo, "res/frame/login/share_qqweibo.png"},
      {m_checkQzone, &m_bindQzone, &m_shareQzone, "res/frame/login/share_qzone.png"}};
  for (int i = 0; i < 3; ++i) {
    const Platform& p = platforms[i];
    *p.bind = text[i] - L'0';
    const QPixmap strip(p.picture);
    // The picture holds three frames of equal width side by side; in one 90 pixels wide, frame 2
    // starts at 60.
    auto frame = [&strip](int k) {
      const int w = strip.width() / 3;
      return QIcon(strip.copy(k * w, 0, w, strip.height()));
    };
    if (*p.bind == 2) {
      p.box->setEnabled(true);
      p.box->setChecked(true);
      p.box->setIcon(frame(0));
      *p.share = 1;
    } else if (*p.bind == 1) {
      p.box->setEnabled(true);
      p.box->setChecked(false);
      p.box->setIcon(frame(1));
      *p.share = 0;
    } else {
      // The box is not disabled here, so a click can still reach clickShare, which undoes it and
      // sets the tip.
      p.box->setChecked(false);
      p.box->setIcon(frame(2));
      *p.share = 0;
    }
  }
}

// Centres the two buttons as one block with a space of 20, below the privacy line. At a width of
// 600 the upload button goes to (600 - 120 - 70 - 20) / 2 = 195 and the quit button to 314 + 20 =
// 334.
void SelectVideoDialog::resizeEvent(QResizeEvent* event) {
  const int y = m_btnPassword->geometry().bottom() + 32;
  m_btnUpload->move((width() - m_btnUpload->width() - m_btnQuit->width() - 20) / 2, y);
  m_btnQuit->move(m_btnUpload->geometry().right() + 20, y);
  QDialog::resizeEvent(event);
}
