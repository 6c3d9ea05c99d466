/*
 * Runs the form for new uploads and for editing one uploaded video. In the table each row carries
 * its path as the title cell's tooltip, and that text links the row to its EditVideoItem. Form
 * fields write straight into the items of the checked rows, apart from the title, which goes to
 * the current row. For new uploads, clicking upload checks the items and sends them in one call;
 * for an uploaded video it sends the form itself. Replies to asynchronous requests are copied in
 * the callback and posted before they touch the dialog.
 */
#include "services/gui/upload/edit_upload_video.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_delegates.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/upload_table_kit.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

const char VIDEO_FILTER[] =
    "Videos (*.mp4 *.flv *.avi *.wmv *.3gp *.mov *.mpg *.rmvb *.mts *.mkv);;MP4 (*.mp4);;"
    "AVI (*.avi);;MOV (*.mov)";

// The ids run on across the four button groups because they are also the keys of m_radios and
// arrive in one shared slot, slotClickRadioBtns. A number used twice would make two buttons
// overwrite each other in the map.
enum Radio {
  Share = 0,
  NoShare = 1,
  Original = 2,
  Reproduce = 3,
  Public = 4,
  Subscribe = 5,
  Pwd = 6,
  SyncPallo = 7,
  NoSyncPallo = 8
};

// Takes the codes of checkTags. Code 0 gives an empty text, which validateItems reads as no error.
QString tagErrorText(int code) {
  switch (code) {
    case 1: return tr8("标签最多10个，用空格分割");
    case 2: return tr8("每个标签最多20个字符");
    case 3: return tr8("标签含有无效字符");
    default: return QString();
  }
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

// The order matters: setupUi creates the view that setupTable fills, and the later resize replaces
// the size set in setupUi. The used tags are requested in every mode, categories and albums just
// for new uploads.
edituploadvideo::edituploadvideo(QWidget* parent, const std::string& token, int mode)
    : QUploadDlgBase(parent), m_token(token), m_mode(mode) {
  setupUi();
  resize(799, 551);
  setupTable();
  setObjectName("upload_edit_dlg");
  if (m_mode == NewUploads) {
    // Must be done before rows are added, because setAddRows and slotAddVideos take the first
    // category as each item's default.
    loadCategories();
    requestAlbums();
  }
  requestUsedTags();
  if (m_mode == UploadedVideo) {
    m_copyrightRow->setMaximumHeight(30);
    m_privateRow->setMaximumHeight(30);
  }
}

edituploadvideo::~edituploadvideo() {
  // A focused edit reports editingFinished while the children are torn
  // down, after the items are gone.
  for (QObject* o : std::initializer_list<QObject*>{m_editTitle, m_editTag, m_editDescription,
                                                    m_editPwd, m_albumCombo})
    o->disconnect(this);
}

// --- form ---

void edituploadvideo::setupUi() {
  setWindowTitle("edituploadvideo");
  resize(921, 598);
  auto* grid = new QGridLayout(this);
  grid->setVerticalSpacing(20);
  grid->setContentsMargins(14, 28, 14, 16);

  auto* top = new QWidget(this);
  top->setObjectName("widget_8");
  top->setMinimumHeight(35);
  m_count = new QLabel("TextLabel", top);
  m_count->setObjectName("label_video_count");
  m_countTips = new QLabel(tr8("最多30个"), top);
  m_countTips->setObjectName("label_count_tips");
  m_addMore = new QPushButton(tr8("继续添加"), top);
  m_addMore->setObjectName("btnAddVideoMore");
  m_addMore->setCursor(Qt::PointingHandCursor);
  grid->addWidget(top, 0, 0, 1, 2);

  auto* left = new QWidget(this);
  left->setObjectName("leftPanel");
  left->setFixedWidth(315);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setObjectName("verticalLayout_2");
  leftLayout->setContentsMargins(0, 0, 0, 0);
  m_view = new QNewUploadTableview(left);
  m_view->setObjectName("upload_edit_video_list");
  m_view->setFrameShape(QFrame::NoFrame);
  m_view->setShowGrid(false);
  leftLayout->addWidget(m_view);
  grid->addWidget(left, 1, 0);

  auto* right = new QWidget(this);
  right->setObjectName("rightPanel");
  right->setStyleSheet("background-color: rgb(255, 255, 255);");
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(right);
  scroll->setObjectName("edit_video_scroll_area");
  scroll->setWidgetResizable(true);
  rightLayout->addWidget(scroll);
  m_rightMain = new QWidget();
  m_rightMain->setObjectName("widget_right_main");
  auto* form = new QVBoxLayout(m_rightMain);
  form->setObjectName("verticalLayout_3");
  scroll->setWidget(m_rightMain);
  grid->addWidget(right, 1, 1);

  // Adds one line to the form and returns its widget and layout for the caller to fill. Rows
  // appear in the order of the calls, so moving a call moves the row.
  auto row = [this, form](const char* name) {
    auto* w = new QWidget(m_rightMain);
    w->setObjectName(name);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    form->addWidget(w);
    return std::make_pair(w, l);
  };
  auto [titleRow, titleLayout] = row("titleRow");
  titleLayout->addWidget(new QLabel(tr8("标题"), titleRow));
  m_editTitle = new QLineEdit(titleRow);
  m_editTitle->setObjectName("editTitle");
  m_editTitle->setContextMenuPolicy(Qt::NoContextMenu);
  titleLayout->addWidget(m_editTitle);

  auto [categoryRow, categoryLayout] = row("videoCategoryPanel");
  m_categoryPanel = categoryRow;
  categoryLayout->addWidget(new QLabel(tr8("分类"), categoryRow));
  m_videoTypePanel = new QWidget(categoryRow);
  m_videoTypePanel->setObjectName("videoTypePanel");
  categoryLayout->addWidget(m_videoTypePanel);

  auto [tagRow, tagLayout] = row("tagRow");
  tagLayout->addWidget(new QLabel(tr8("标签"), tagRow));
  m_editTag = new QLineEdit(tagRow);
  m_editTag->setObjectName("editTag");
  m_editTag->setContextMenuPolicy(Qt::NoContextMenu);
  tagLayout->addWidget(m_editTag);
  m_usedTags = new QWidget(m_rightMain);
  m_usedTags->setObjectName("usedTagsPanel");
  form->addWidget(m_usedTags);

  auto [albumRow, albumLayout] = row("play_list_widget");
  m_playListRow = albumRow;
  albumLayout->addWidget(new QLabel(tr8("专辑"), albumRow));
  m_albumCombo = new QComboBox(albumRow);
  m_albumCombo->setObjectName("play_list_combox");
  m_albumCombo->setEditable(false);
  auto* list = new QListView(m_albumCombo);
  list->setObjectName("combbox_list_view");
  m_albumCombo->setView(list);
  albumLayout->addWidget(m_albumCombo);

  auto [descRow, descLayout] = row("descriptionPanel");
  descLayout->addWidget(new QLabel(tr8("简介"), descRow));
  m_editDescription = new QTextEdit(descRow);
  m_editDescription->setObjectName("editDescription");
  m_editDescription->setContextMenuPolicy(Qt::NoContextMenu);
  descLayout->addWidget(m_editDescription);

  // Builds a row whose buttons exclude each other, since each call makes its own group. The
  // buttons are also entered in m_radios, so the rest of the class can reach them by id without
  // knowing the group.
  auto radios = [this, &row](
                    const char* name, const char* caption,
                    std::initializer_list<std::tuple<int, const char*, const char*>> list) {
    auto [w, l] = row(name);
    l->addWidget(new QLabel(tr8(caption), w));
    auto* group = new QButtonGroup(this);
    for (const auto& [id, object, text] : list) {
      auto* b = new QRadioButton(tr8(text), w);
      b->setObjectName(object);
      group->addButton(b, id);
      l->addWidget(b);
      m_radios[id] = b;
    }
    connect(group, &QButtonGroup::idClicked, this, &edituploadvideo::slotClickRadioBtns);
    return w;
  };
  m_shareRow = radios("widget_share", "分成  ",
                      {{Share, "rbtnShare", "加入"}, {NoShare, "rbtnNoShare", "不加入"}});
  m_copyrightRow =
      radios("widget_copyright", "版权  ",
             {{Original, "rbtnOriginal", "原创"}, {Reproduce, "rbtnReproduce", "转载"}});
  m_privateRow = radios("privatePanel", "隐私  ",
                        {{Public, "rbtnPublic", "公开"},
                         {Subscribe, "rbtnSubscribe", "仅对关注的人公开"},
                         {Pwd, "rbtnPwd", "设置密码"}});
  m_editPwd = new QLineEdit(m_privateRow);
  m_editPwd->setObjectName("editPwd");
  m_editPwd->setPlaceholderText(tr8("1-12位数字"));
  // The pattern also accepts an empty field, so a missing password is caught in slotClickUpload
  // and not while typing.
  m_editPwd->setValidator(
      new QRegExpValidator(QRegExp("[A-Za-z0-9]{0,12}", Qt::CaseSensitive), m_editPwd));
  m_privateRow->layout()->addWidget(m_editPwd);
  // The field's visibility carries meaning: slotClickUpload demands a password for new uploads
  // when the field is not hidden.
  m_editPwd->hide();
  m_syncRow = radios("widget_sync", "同步  ",
                     {{SyncPallo, "rbtnSyncPaLlo", "视频同步到Pallo"},
                      {NoSyncPallo, "rbtnNoSyncPaLlo", "视频不同步到Pallo"}});
  // Checking a button in code does not emit idClicked, so these defaults do not run
  // slotClickRadioBtns. The button states and the items' values are therefore set separately.
  m_radios[NoShare]->setChecked(true);
  m_radios[Original]->setChecked(true);
  m_radios[Public]->setChecked(true);
  m_radios[NoSyncPallo]->setChecked(true);

  // Setup of the connections and the bottom bar.
  bottomPanel()->allowedBox()->setChecked(true);
  // Qt 5 has an int and a QString version of this signal, so the wanted one has to be named.
  connect(m_albumCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &edituploadvideo::slotComboboxChanged);
  connect(m_editPwd, &QLineEdit::textChanged, this, &edituploadvideo::slotPasswordChanged);
  QPushButton* upload = bottomPanel()->uploadButton();
  connect(upload, &QPushButton::clicked, this, &edituploadvideo::slotClickUpload);
  upload->setText(tr8("开始上传"));
  bottomPanel()->multiEditButton()->hide();
  bottomPanel()->joinLabel()->hide();
  m_editTitle->setFocus();
  m_count->move(14, 0);
  m_countTips->move(m_count->geometry().right() + 20, 0);
  m_addMore->move(m_countTips->geometry().right() + 16, 0);
  connect(m_addMore, &QPushButton::clicked, this, &edituploadvideo::slotAddVideos);
  connect(m_editDescription, &QTextEdit::textChanged, this,
          &edituploadvideo::slotDescriptionChanged);
  // The title is taken over when Enter is pressed or the focus leaves, so it may be empty for a
  // moment while it is retyped. Tags are checked on each change as well.
  connect(m_editTitle, &QLineEdit::editingFinished, this, &edituploadvideo::slotTitleChanged);
  connect(m_editTag, &QLineEdit::textChanged, this, &edituploadvideo::slotTagChanged);
  connect(m_editTag, &QLineEdit::editingFinished, this, &edituploadvideo::slotTagChanged);
}

void edituploadvideo::setupTable() {
  // This method runs again from resetDialog. The model and its connection are made once; a second
  // connection would handle each mouse action twice.
  if (!m_model) {
    m_model = new QNewUploadMode(this, 0);
    m_view->setModel(m_model);
    connect(m_view, &QNewUploadTableview::signalCurrentItemIndex, this,
            &edituploadvideo::slotTableViewOperation);
  }
  // Column 0 is the check box, 1 the error mark, 2 the title with the path as tooltip, 3 the size
  // and 4 the remove button. Other methods use these numbers directly.
  m_model->setColumnCount(5);
  m_view->horizontalHeader()->hide();
  m_view->verticalHeader()->hide();
  m_view->verticalHeader()->setDefaultSectionSize(43);
  m_view->setSelectionMode(QAbstractItemView::NoSelection);
  m_view->setItemDelegate(new QNoFocusRowDelegate(m_view));
  m_view->setItemDelegateForColumn(0, new CheckBoxDelegate(m_view));
  m_view->setAutoHeaderCheck(false);
  const int widths[] = {30, 20, 140, 60, 55};
  for (int c = 0; c < 5; ++c) m_view->setColumnWidth(c, widths[c]);
}

void edituploadvideo::warn(const QString& text) { upload_runners::askWarning(this, text, false); }

QString edituploadvideo::countText() const { return m_count->text(); }

// Gives null for an id without a button; find is used because operator[] would insert an empty
// entry and is not allowed on a const map.
QRadioButton* edituploadvideo::radio(int id) const {
  auto it = m_radios.find(id);
  return it == m_radios.end() ? nullptr : it->second;
}

// Gives null when no categories were loaded, as in the mode for an uploaded video, so callers have
// to test the result.
QAbstractButton* edituploadvideo::categoryButton(int id) const {
  return m_categoryGroup ? m_categoryGroup->button(id) : nullptr;
}

// Swallows the keys that reach the dialog, so the base class does not act on them, as a QDialog
// would by closing on Escape.
void edituploadvideo::keyPressEvent(QKeyEvent*) {}

void edituploadvideo::showEvent(QShowEvent* event) {
  QUploadDlgBase::showEvent(event);
  // The current row is -1 after a reset or when no particular row was asked for, and then there is
  // nothing to scroll to.
  if (m_currentRow >= 0 && m_currentRow < m_model->rowCount())
    m_view->scrollTo(m_model->index(m_currentRow, 0));
}

// --- requests ---

void edituploadvideo::loadCategories() {
  const Command_Params params("videos", "", true);
  // The reply is used right here, so the constructor waits for the request to finish.
  const std::string reply = sendUploadVsPacket(buildUploadXmlPacket("upload.getcategory", &params));
  bo::common::Json_Document d;
  // An unreadable reply or one without "categories" leaves the list empty. The loop body runs
  // before next() is asked because the selection already stands on the first entry.
  if (d.parse_narrow(reply) && bo::common::json_select_narrow("categories", d)) {
    do {
      CategoryEntry c;
      c.id = bo::common::to_wide(bo::common::json_get_string_narrow("id", d));
      c.term = bo::common::to_wide(bo::common::json_get_string_narrow("term", d));
      c.label = bo::common::to_wide(bo::common::json_get_string_narrow("label", d));
      m_categories.push_back(c);
    } while (d.next());
  }
  // Without this return, button(0) below would be null.
  if (m_categories.empty()) return;
  auto* grid = new QGridLayout(m_videoTypePanel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(5);
  m_categoryGroup = new QButtonGroup(this);
  connect(m_categoryGroup, &QButtonGroup::idClicked, this, &edituploadvideo::slotClickedCategory);
  const QFontMetrics metrics(font());
  for (int i = 0; i < static_cast<int>(m_categories.size()); ++i) {
    const QString label = QString::fromStdWString(m_categories[i].label);
    auto* b = new QRadioButton(label, m_videoTypePanel);
    b->setObjectName("rbtn_category");
    b->setCheckable(true);
    b->setFixedSize(metrics.horizontalAdvance(label) + 24, 24);
    m_categoryGroup->addButton(b, i);
    grid->addWidget(b, i / 6, i % 6);
  }
  m_categoryGroup->button(0)->setChecked(true);
}

void edituploadvideo::requestUsedTags() {
  QPointer<edituploadvideo> self(this);
  const std::string token = m_token;
  // The token is copied beforehand so the task needs the dialog for nothing but the check that it
  // still exists. The reply then comes back through a second posted task, with a new check,
  // because the dialog may close in between.
  KGloble::ui_to_do_post(KGloble::ui_to_do_param([self, token] {
    if (!self) return;
    ARO::AsyncVestoOpenApi::instance().uploadsInfoTags(token, [self](std::any& value) {
      // The record is copied here, on the pool's thread; only the copy
      // travels to the UI thread.
      const std::vector<std::string> tags = std::any_cast<ARO::oa_uploads_info_tags&>(value).tags;
      KGloble::ui_to_do_post(KGloble::ui_to_do_param([self, tags] {
        if (self) self->buildTagButtons(tags);
      }));
    });
  }));
}

void edituploadvideo::requestAlbums() {
  QPointer<edituploadvideo> self(this);
  // The reply arrives after this method has returned. Until fillPlaylists runs, m_albums is empty
  // and the combo box offers no album; if the dialog has gone by then, the reply is dropped.
  ARO::AsyncVestoOpenApi::instance().playlistsByMe(
      m_token,
      [self](std::any& value) {
        const std::vector<ARO::oa_playlist_item> albums =
            std::any_cast<ARO::oa_playlists_by_me&>(value).playlists;
        KGloble::ui_to_do_post(KGloble::ui_to_do_param([self, albums] {
          if (self) self->fillPlaylists(albums);
        }));
      },
      "published", "1", "20");
}

// Lays the tags out by hand, starting under the tag field. With the panel 400 wide, a left edge of
// 40 and buttons 150 wide, the first two stand at 40 and 196. The third would reach from 352 to
// 502, so it moves to x 40, y 20, and the panel becomes 60 high.
void edituploadvideo::buildTagButtons(const std::vector<std::string>& tags) {
  if (!m_tagGroup) {
    m_tagGroup = new QButtonGroup(m_usedTags);
    connect(m_tagGroup, qOverload<QAbstractButton*>(&QButtonGroup::buttonClicked), this,
            &edituploadvideo::slotClickTagsBtn);
  }
  const QFontMetrics metrics(font());
  const int left = m_editTag->x();
  int x = left;
  int line = 1;
  for (const std::string& tag : tags) {
    const QString text = QString::fromStdString(tag);
    const int w = metrics.horizontalAdvance(text) + 20;
    // The second condition keeps a tag wider than the panel on its line when it is the first
    // there; otherwise it would leave an empty line above it.
    if (x + w > m_usedTags->width() && x > left) {
      ++line;
      x = left;
    }
    auto* b = new QPushButton(text, m_usedTags);
    b->setObjectName("tagbtn_SelectVSVideoDialog");
    b->setFlat(true);
    b->setCheckable(true);
    b->resize(w, 15);
    b->move(x, (line - 1) * 20);
    // A child created after its parent was shown stays hidden until show() is called.
    b->show();
    m_tagGroup->addButton(b);
    x += w + 6;
    if (line == 3) break;  // the button that opened a third line is the last
  }
  m_usedTags->setFixedHeight(line * 20 + 20);
}

void edituploadvideo::fillPlaylists(const std::vector<ARO::oa_playlist_item>& albums) {
  m_albums.clear();
  // Clearing and filling the box changes its current index, and slotComboboxChanged would react by
  // writing an album into the checked items.
  m_albumCombo->blockSignals(true);
  m_albumCombo->clear();
  m_albumCombo->addItem(QString());
  for (const auto& a : albums) {
    // Keyed by name because slotComboboxChanged has just the shown text to find the id with.
    m_albums[a.name] = a.id;
    m_albumCombo->addItem(QString::fromStdString(a.name));
  }
  m_albumCombo->setCurrentIndex(0);
  m_albumCombo->blockSignals(false);
  m_albumCombo->setEditable(false);
}

// --- rows ---

void edituploadvideo::updateVideoCount() {
  m_count->setText(tr8("已添加%1个视频").arg(m_items.size()));
}

// Finds a row by the tooltip of its title cell, since row numbers shift when rows are deleted. The
// result -1 for an unknown path can go straight to setErrorMark, which ignores it.
int edituploadvideo::rowOfPath(const QString& path) const {
  for (int r = 0; r < m_model->rowCount(); ++r) {
    if (m_model->index(r, 2).data(Qt::ToolTipRole).toString() == path) return r;
  }
  return -1;
}

// The pointer leads into m_items and must not be kept while items are added or removed.
EditVideoItem* edituploadvideo::itemOf(const QString& path) {
  for (EditVideoItem& item : m_items) {
    if (item.path == path) return &item;
  }
  return nullptr;
}

// Returns the items of the checked rows, which need not include the current row. The field slots
// write to all of them, which is how one edit reaches several videos. Rows without an item are
// left out.
std::vector<EditVideoItem*> edituploadvideo::selectedItems() {
  std::vector<EditVideoItem*> out;
  for (const auto& [row, path] : checkedRows(m_view)) {
    if (EditVideoItem* item = itemOf(path)) out.push_back(item);
  }
  return out;
}

void edituploadvideo::setErrorMark(int row, const QString& text) {
  if (row < 0) return;
  auto* mark = new QStandardItem(QIcon(skinFile("res/works/error.png")), QString());
  mark->setToolTip(text);
  // The model takes ownership of the new cell and deletes the one it replaces, so repeated marks
  // do not pile up.
  m_model->setItem(row, 1, mark);
}

void edituploadvideo::clearErrorMark(int row) {
  if (row < 0) return;
  m_model->setItem(row, 1, new QStandardItem());
}

void edituploadvideo::appendRow(const QString& path, const QString& title, bool elide, bool checked,
                                const QString& errorText, const QString& sizeText,
                                bool errorInText) {
  const int r = m_model->rowCount();
  m_model->insertRow(r);
  auto* check = new QStandardItem();
  check->setData(checked, UploadRoleCheck);
  m_model->setItem(r, 0, check);
  // Elided titles leave 20 pixels of the column free: the 140 set in setupTable gives 120 for the
  // text.
  const QString shown =
      elide ? QFontMetrics(font()).elidedText(title, Qt::ElideRight, m_view->columnWidth(2) - 20)
            : title;
  auto* titleItem = new QStandardItem(shown);
  titleItem->setForeground(Qt::black);
  // This is the row's key. rowOfPath, deleteRow and selectRow read it back, so it must equal the
  // item's path exactly.
  titleItem->setData(path, Qt::ToolTipRole);
  m_model->setItem(r, 2, titleItem);
  // The message becomes either the cell's text or its tooltip, depending on errorInText. With an
  // empty message the cell is not created at all.
  if (!errorText.isEmpty()) {
    auto* mark = new QStandardItem(QIcon(skinFile("res/works/error.png")),
                                   errorInText ? errorText : QString());
    if (!errorInText) mark->setToolTip(errorText);
    m_model->setItem(r, 1, mark);
  }
  auto* size = new QStandardItem(sizeText);
  size->setForeground(QColor(173, 178, 181));
  m_model->setItem(r, 3, size);
  auto* remove = new QStandardItem(QIcon(skinFile("res/works/button/close.png")), QString());
  remove->setData(true, UploadRoleKeepChecks);
  m_model->setItem(r, 4, remove);
}

void edituploadvideo::setAddRows(int editRow, const std::vector<AddUploadRow>& rows) {
  // The form goes back to its defaults first, so that choices made for an earlier batch do not
  // show for this one.
  m_radios[NoShare]->setChecked(true);
  m_radios[Original]->setChecked(true);
  m_radios[Public]->setChecked(true);
  m_radios[NoSyncPallo]->setChecked(true);
  m_editPwd->hide();
  m_editPwd->clear();
  m_albumCombo->setCurrentIndex(0);
  restoreCheckStates();
  m_currentRow = editRow;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const AddUploadRow& row = rows[i];
    // A path already in the dialog is skipped, so it gets neither a second row nor a second item.
    if (m_paths.count(row.path)) continue;
    m_paths.insert(row.path);
    const QFileInfo info(row.path);
    QString title = info.completeBaseName();
    // For "a.b.mp4" the base name is "a.b", but for ".mp4" it is empty, and the fallback supplies
    // the title.
    if (title.isEmpty()) title = fileTitleFromPath(row.path);
    // With editRow -1 all added rows start checked; with editRow 2 it is just the entry at index
    // 2, so edits go to that video alone.
    appendRow(info.absoluteFilePath(), title, true, editRow == -1 || i == editRow, row.errorText,
              row.sizeText, false);
    if (m_categories.empty()) continue;
    EditVideoItem item;
    item.path = info.absoluteFilePath();
    item.title = title;
    item.tags = "Aro";
    item.category = m_categories.front();
    item.share = "0";
    item.sync = "0";
    m_items.push_back(item);
  }
  updateVideoCount();
  // Loads the form from the requested row, or from the first one when none was requested.
  selectRow(m_currentRow == -1 ? 0 : m_currentRow);
}

void edituploadvideo::slotAddVideos() {
  if (m_paths.size() >= MAX_FILES) {
    warn(tr8("最多添加30个视频"));
    return;
  }
  const QStringList files = upload_runners::chooseFiles(this, QString(), QString(), VIDEO_FILTER);
  for (const QString& path : files) {
    if (m_paths.count(path)) continue;
    m_paths.insert(path);
    const QFileInfo info(path);
    QString title = info.completeBaseName();
    if (title.isEmpty()) title = fileTitleFromPath(path);
    const unsigned long long size =
        info.isFile() ? static_cast<unsigned long long>(info.size()) : 0;
    // The limit is 10737418240 bytes, and a file of exactly that size still passes. A larger one
    // is listed too, with the message in its error cell.
    const QString error = size > (10ULL << 30) ? tr8("文件大小不能超过10G") : QString();
    // The row starts unchecked, so edits in the form do not reach the new video until the user
    // ticks it.
    appendRow(path, title, false, false, error, formatByteSize(size), true);
    if (m_categories.empty()) continue;
    EditVideoItem item;
    item.path = path;
    item.title = title;
    item.tags = "Aro";
    item.category = m_categories.front();
    item.share = "0";
    item.sync = "0";
    item.copyright = "0";
    item.errorText = error;
    m_items.push_back(item);
  }
  updateVideoCount();
}

void edituploadvideo::slotTableViewOperation(const QModelIndex& index, int kind) {
  if (kind == TableMouseMoved) {
    // The pointer is not over a row, so the last hover row stays.
    if (index.row() == -1) return;
    m_model->setHoverRow(index.row());
    m_view->setCursor(index.column() == 4 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return;
  }
  if (kind != TableMouseReleased) return;
  if (index.column() == 4) deleteRow(index.row());
  // After a deletion the same number means the row that moved up. If the last row was deleted, the
  // range check in selectRow ends the call.
  selectRow(index.row());
}

void edituploadvideo::deleteRow(int row) {
  if (row < 0 || row >= m_model->rowCount()) return;
  // Read before removeRow, which takes the cell holding the path away.
  const QString path = m_model->index(row, 2).data(Qt::ToolTipRole).toString();
  auto it = std::find_if(m_items.begin(), m_items.end(),
                         [&](const EditVideoItem& i) { return i.path == path; });
  if (it == m_items.end()) return;
  m_model->removeRow(row);
  m_paths.erase(path);
  m_items.erase(it);
  updateVideoCount();
  if (row != m_currentRow) return;
  QPointer<edituploadvideo> self(this);
  const int mode = m_mode;
  // Posted so that the mouse handler that called this method finishes first. For an uploaded video
  // the dialog has nothing left to edit and closes as accepted.
  KGloble::ui_to_do_post(KGloble::ui_to_do_param([self, mode] {
    if (!self) return;
    if (mode == UploadedVideo) {
      self->accept();
      return;
    }
    self->m_editDescription->clear();
    self->m_editTitle->clear();
    self->m_editTag->clear();
  }));
}

void edituploadvideo::selectRow(int row) {
  if (m_items.empty() || row < 0 || row >= m_model->rowCount()) return;
  // A checked row becomes the current one; for an unchecked row the first checked row is taken
  // instead. With rows 1 and 3 checked, clicking 3 selects 3 and clicking 2 selects 1. If no row
  // is checked, the current row stays.
  if (m_model->index(row, 0).data(UploadRoleCheck).toBool()) {
    m_currentRow = row;
  } else {
    const auto checked = checkedRows(m_view);
    if (!checked.isEmpty()) m_currentRow = checked.first().first;
  }
  if (m_currentRow < 0 || m_currentRow >= m_model->rowCount()) return;
  EditVideoItem* item = itemOf(m_model->index(m_currentRow, 2).data(Qt::ToolTipRole).toString());
  if (!item) return;
  if (m_mode == NewUploads) {
    if (QAbstractButton* b = categoryButton(item->categoryIndex)) b->setChecked(true);
  }
  // Filling the fields must not write them back into the checked items.
  const QSignalBlocker blockDescription(m_editDescription);
  const QSignalBlocker blockTag(m_editTag);
  m_editDescription->setPlainText(item->description);
  // Needs no blocker: setText does not emit editingFinished, the one signal the title is connected
  // to.
  m_editTitle->setText(item->title);
  m_editTag->setText(item->tags);
}

void edituploadvideo::resetDialog() {
  if (m_model->rowCount() > 0) {
    // clear() also removes the columns, so setupTable has to set the table up again.
    m_model->clear();
    setupTable();
  }
  m_paths.clear();
  m_items.clear();
  m_results.clear();
  m_currentRow = -1;
}

// Shows or hides the share and sync rows according to what the account may use; it does not change
// which button is checked. An uploaded video keeps both rows hidden, hence the early return.
void edituploadvideo::restoreCheckStates() {
  if (m_mode != NewUploads) return;
  m_shareRow->setVisible(m_shareAllowed);
  m_syncRow->setVisible(m_syncAllowed);
  if (m_syncAllowed) {
    m_radios[SyncPallo]->show();
    m_radios[NoSyncPallo]->show();
  }
}

// --- fields ---

void edituploadvideo::slotTitleChanged() {
  // The title belongs to one video, so it is written to the current row's item and not to all
  // checked ones.
  if (m_currentRow < 0 || m_currentRow >= m_model->rowCount()) return;
  const QString path = m_model->index(m_currentRow, 2).data(Qt::ToolTipRole).toString();
  EditVideoItem* item = itemOf(path);
  if (!item) return;
  item->title = m_editTitle->text();
  if (!item->title.isEmpty()) {
    clearErrorMark(m_currentRow);
    item->errorText.clear();
    item->error = 0;
    return;
  }
  item->errorText = tr8("title不能为空");
  // Error 1 stands for the title and 2 for the tags. slotTagChanged uses the difference to leave a
  // title error in place.
  item->error = 1;
  setErrorMark(m_currentRow, item->errorText);
}

void edituploadvideo::slotTagChanged() {
  const int code = checkTags(m_editTag->text());
  for (const auto& [row, path] : checkedRows(m_view)) {
    EditVideoItem* item = itemOf(path);
    if (!item) continue;
    // A tag error is set just where no error stands yet, so it never hides a title error. Valid
    // tags clear any error but a title error.
    if (code >= 1 && code <= 3 && item->error == 0) {
      item->errorText = tagErrorText(code);
      item->error = 2;
      setErrorMark(row, item->errorText);
    } else if (code == 0 && item->error != 1) {
      clearErrorMark(row);
      item->errorText.clear();
      item->error = 0;
    }
    // Stored even when invalid, so the text is not lost; validateItems is what stops the upload.
    item->tags = m_editTag->text();
  }
}

void edituploadvideo::slotDescriptionChanged() {
  for (EditVideoItem* item : selectedItems()) item->description = m_editDescription->toPlainText();
}

void edituploadvideo::slotPasswordChanged() {
  for (EditVideoItem* item : selectedItems()) item->password = m_editPwd->text();
}

void edituploadvideo::slotClickedCategory(int id) {
  // The id is used as an index into m_categories, so it has to be inside the list.
  if (id < 0 || id >= static_cast<int>(m_categories.size())) return;
  for (EditVideoItem* item : selectedItems()) {
    item->category = m_categories[id];
    item->categoryIndex = id;
  }
}

void edituploadvideo::slotComboboxChanged(int) {
  auto it = m_albums.find(utf8(m_albumCombo->currentText()));
  if (it == m_albums.end()) return;
  for (EditVideoItem* item : selectedItems()) item->album = QString::fromStdString(it->second);
}

void edituploadvideo::slotClickRadioBtns(int id) {
  // Runs for a click in any of the four groups, so the state of the password button is asked
  // instead of the id.
  m_editPwd->setVisible(m_radios[Pwd]->isChecked());
  // Syncing is offered for public videos alone. A narrower choice hides the sync button, and each
  // privacy click falls back to no sync, so a hidden button cannot stay checked.
  if (id == Public) {
    m_radios[SyncPallo]->show();
    m_radios[NoSyncPallo]->show();
    m_radios[NoSyncPallo]->setChecked(true);
  } else if (id == Subscribe || id == Pwd) {
    m_radios[SyncPallo]->hide();
    m_radios[NoSyncPallo]->show();
    m_radios[NoSyncPallo]->setChecked(true);
  }
  for (EditVideoItem* item : selectedItems()) {
    // An empty text says the option was not available to the account, while "0" says it was
    // available and declined.
    item->share = m_shareAllowed ? (m_radios[Share]->isChecked() ? "1" : "0") : QString();
    item->sync = m_syncAllowed ? (m_radios[SyncPallo]->isChecked() ? "1" : "0") : QString();
    item->copyright = m_radios[Original]->isChecked() ? "original" : "reproduced";
    item->public_ = m_radios[Public]->isChecked()      ? "all"
                    : m_radios[Subscribe]->isChecked() ? "friend"
                                                       : "password";
  }
}

void edituploadvideo::slotClickTagsBtn(QAbstractButton* button) {
  // setText emits textChanged, so slotTagChanged checks the new list and stores it in the checked
  // items. The double space does no harm because checkTags drops empty parts.
  m_editTag->setText(m_editTag->text() + "  " + button->text());
}

// --- checks ---

bool edituploadvideo::isInvalidTag(const QString& tag) {
  // Static, so the pattern is built once. It has to match the whole tag: "a-b" matches and is
  // invalid, while "abc" contains no mark and passes. The Unicode option makes \w cover Chinese
  // characters as well, so "视频-1" is also caught.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QString::fromUtf8(
          "\\w*[-_~!/"
          "@#$%^&*()=+|{};:'\",<.>?·！￥…（）=—+【】、|；：‘’“”，。、《》？｛｝`\\[\\]\\\\]+"
          "\\w*")),
      QRegularExpression::UseUnicodePropertiesOption);
  return pattern.match(tag).hasMatch();
}

// Returns the first problem found, with the count tested before the single tags: eleven tags give
// 1, a tag of 21 characters gives 2, a forbidden mark gives 3. Blank text is valid, since tags are
// optional.
int edituploadvideo::checkTags(const QString& text) {
  if (text.trimmed().isEmpty()) return 0;
  const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
  if (parts.size() > 10) return 1;
  for (const QString& part : parts) {
    if (part.size() > 20) return 2;
    if (isInvalidTag(part)) return 3;
  }
  return 0;
}

// Goes through all items instead of stopping at the first bad one, so every faulty row gets its
// mark at once. Just the first message is returned, for a single warning. A missing title is
// reported ahead of bad tags.
QString edituploadvideo::validateItems() {
  QString first;
  for (EditVideoItem& item : m_items) {
    QString text;
    if (item.title.isEmpty()) {
      text = tr8("标题不能为空");
    } else {
      text = tagErrorText(checkTags(item.tags));
    }
    if (text.isEmpty()) continue;
    item.errorText = text;
    setErrorMark(rowOfPath(item.path), text);
    if (first.isEmpty()) first = text;
  }
  return first;
}

void edituploadvideo::slotClickUpload() {
  if (m_items.empty()) {
    warn(tr8("请添加视频"));
    return;
  }
  if (m_mode == UploadedVideo) {
    m_update.description = utf8(m_editDescription->toPlainText());
    m_update.title = utf8(m_editTitle->text());
    m_update.tags = utf8(m_editTag->text());
    m_update.copyright_type = m_radios[Original]->isChecked() ? "original" : "reproduced";
    // m_update lives on between clicks, so a password from a failed attempt has to be wiped before
    // the privacy choice is read again.
    m_update.watch_password.clear();
    if (m_radios[Public]->isChecked()) {
      m_update.public_type = "all";
    } else if (m_radios[Subscribe]->isChecked()) {
      m_update.public_type = "friend";
    } else if (m_editPwd->text().trimmed().isEmpty() && !m_keepsPassword) {
      warn(tr8("密码不能为空!"));
      return;
    } else if (m_keepsPassword && m_editPwd->text().isEmpty()) {
      // The site keeps the password it has.
      m_update.public_type.clear();
    } else {
      m_update.watch_password = utf8(m_editPwd->text());
      m_update.public_type = "password";
    }
    m_update.access_token = m_token;
    QPointer<edituploadvideo> self(this);
    ARO::AsyncVestoOpenApi::instance().videosUpdate(m_update, [self](std::any& value) {
      // Just the code is copied out, because value belongs to the callback and the posted task
      // runs later. A failed update leaves the dialog open with the user's text, ready for another
      // try.
      const int code = std::any_cast<ARO::oa_videos_update&>(value).code;
      KGloble::ui_to_do_post(KGloble::ui_to_do_param([self, code] {
        if (!self) return;
        if (code == 0) {
          self->accept();
        } else {
          self->warn(tr8("更新失败!"));
        }
      }));
    });
    // The dialog stays open until the reply arrives.
    return;
  }
  if (!bottomPanel()->allowedBox()->isChecked()) {
    warn(tr8("请阅读并同意Vesto上传条款"));
    return;
  }
  const QString invalid = validateItems();
  if (!invalid.isEmpty()) {
    warn(invalid);
    return;
  }
  // isHidden() reports whether the field itself was hidden, which slotClickRadioBtns does for any
  // privacy choice but the password.
  if (!m_editPwd->isHidden() && m_editPwd->text().trimmed().isEmpty()) {
    warn(tr8("密码不能为空!"));
    return;
  }
  std::vector<VsAddUploadItem> videos;
  for (const EditVideoItem& item : m_items) {
    VsAddUploadItem v;
    v.album = utf8(item.album);
    // The site gets the category's term; the label is just what the buttons show.
    v.category = bo::common::to_utf8_string(item.category.term);
    v.copyright = utf8(item.copyright);
    v.file = utf8(item.path);
    v.name = utf8(item.title);
    v.public_ = utf8(item.public_);
    v.pwd = utf8(item.password);
    v.share = utf8(item.share);
    v.sync_pallo = utf8(item.sync);
    v.title = utf8(item.title);
    v.tags = utf8(item.tags);
    v.description = utf8(item.description);
    videos.push_back(std::move(v));
  }
  std::vector<UploadParamEntry> results;
  // When the reply cannot be used, the dialog stays open with its items unchanged.
  if (!readAddReply(sendVesToAddUpload(videos), results)) return;
  // Results are appended to earlier ones; resetDialog is what empties the list.
  m_results.insert(m_results.end(), results.begin(), results.end());
  accept();
}

void edituploadvideo::setUploadedVideo(const ARO::oa_videos_show& video) {
  // These rows hold values that the update request in slotClickUpload does not carry, so they are
  // not offered.
  m_categoryPanel->hide();
  m_playListRow->hide();
  m_shareRow->hide();
  m_syncRow->hide();
  m_addMore->hide();
  bottomPanel()->allowedBox()->hide();
  bottomPanel()->ruleButton()->hide();
  m_rightMain->setMinimumHeight(300);
  // Just one video is shown in this mode and its row is appended below, so the table has to be
  // empty when this is called.
  m_currentRow = 0;
  bottomPanel()->uploadButton()->setText(tr8("完成"));
  const QString title = QString::fromStdString(video.title);
  m_editTitle->setText(title);
  {
    const QSignalBlocker block(m_editDescription);
    m_editDescription->setPlainText(QString::fromStdString(video.description));
  }
  {
    const QSignalBlocker block(m_editTag);
    m_editTag->setText(QString::fromStdString(video.tags));
  }
  // Checking buttons in code does not run slotClickRadioBtns, so the password field has to be
  // shown or hidden by hand here.
  m_radios[video.copyright_type == "original" ? Original : Reproduce]->setChecked(true);
  m_keepsPassword = false;
  m_editPwd->hide();
  if (video.public_type == "all") {
    m_radios[Public]->setChecked(true);
  } else if (video.public_type == "friend") {
    m_radios[Subscribe]->setChecked(true);
  } else if (video.public_type == "password") {
    m_radios[Pwd]->setChecked(true);
    m_editPwd->show();
    m_editPwd->setPlaceholderText("******");
    // Lets slotClickUpload accept an empty field as leaving the password unchanged; the stars in
    // the field are a placeholder and not text.
    m_keepsPassword = true;
  }
  // Starts from a fresh request so that nothing from a video shown earlier is sent with this one.
  m_update = ARO::oa_videos_update_request();
  m_update.access_token = m_token;
  m_update.video_id = video.id;
  appendRow(QString(), title, true, true, QString(), QString(), false);
  // appendRow stored an empty path, so the title takes its place as the key. It has to equal
  // item.path below, or itemOf would not find the item.
  m_model->item(m_model->rowCount() - 1, 2)->setData(title, Qt::ToolTipRole);
  EditVideoItem item;
  // The row names the video by its title; saving reads the form, not this item.
  item.path = title;
  item.title = title;
  item.tags = QString::fromStdString(video.tags);
  item.description = QString::fromStdString(video.description);
  item.share = "0";
  item.sync = "0";
  item.copyright = "0";
  m_items.push_back(item);
  updateVideoCount();
}
