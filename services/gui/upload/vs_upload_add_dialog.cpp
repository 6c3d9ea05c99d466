/*
 * Lets the user collect video files, shows them in a table and either sends them to the upload
 * command or closes so that the caller can open the editing step. addVideos filters the paths and
 * adds each accepted one to three places that must stay in step: the set m_paths, the list m_rows
 * and the model, where row n of the model belongs to m_rows[n]. Hovering a row sets m_hoverRow and
 * shows that row's edit and delete buttons, which act on m_hoverRow. The dialog ends through
 * accept(), with m_resultMode 0 after sending and 1 for editing.
 */
#include "services/gui/upload/vs_upload_add_dialog.h"

#include <atomic>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/upload_table_kit.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// A single flag, not a count: it is right only while at most one dialog exists. Being atomic, it
// can be read from another thread.
std::atomic<bool>& openFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Only decodes UTF-8; no translation is looked up.
QString tr8(const char* text) { return QString::fromUtf8(text); }

// Two semicolons separate the entries of the file chooser's type list. The filter only narrows
// what the chooser offers; addVideos checks the suffix itself.
const char VIDEO_FILTER[] =
    "Videos (*.mp4 *.flv *.avi *.wmv *.3gp *.mov *.mpg *.rmvb *.mts *.mkv);;MP4 (*.mp4);;"
    "AVI (*.avi);;MOV (*.mov)";

}  // namespace

// --- QUploadAddingRowOperaiton ---

QUploadAddingRowOperaiton::QUploadAddingRowOperaiton(QWidget* parent) : QWidget(parent) {
  setObjectName("upload_adding_row_oper");
  // The widget lies on top of a table cell, so it has to paint its own background or the cell
  // would show through.
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 17, 3);
  layout->setSpacing(3);
  // The expanding spacer takes up the free width and pushes both buttons to the right edge.
  layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_edit = new QPushButton(this);
  m_edit->setObjectName("upload_dlg_edit_btn");
  m_delete = new QPushButton(this);
  m_delete->setObjectName("upload_dlg_del_btn");
  layout->addWidget(m_edit, 0, Qt::AlignRight);
  layout->addWidget(m_delete, 0, Qt::AlignRight);
}

// --- QVsUploadAddDialog ---

QVsUploadAddDialog::QVsUploadAddDialog(QWidget* parent) : QUploadDlgBase(parent) {
  // isOpen() is true from here until the destructor runs.
  openFlag().store(true);
  // The form.
  setObjectName("QVsUploadAddDialog");
  setWindowTitle("QVsUploadAddDialog");
  resize(648, 391);
  m_layout = new QVBoxLayout(this);
  m_layout->setSpacing(26);
  m_layout->setContentsMargins(24, 32, 24, 30);
  auto* top = new QWidget(this);
  top->setObjectName("widget");
  top->setFixedHeight(32);
  top->setMinimumSize(48, 32);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setObjectName("horizontalLayout_2");
  topLayout->setSpacing(6);
  topLayout->setContentsMargins(2, 0, 0, 0);
  m_count = new QLabel("TextLabel", top);
  m_count->setObjectName("label_video_count");
  m_countTips = new QLabel(tr8("最多30个"), top);
  m_countTips->setObjectName("label_count_tips");
  m_addMore = new QPushButton(tr8("继续添加"), top);
  m_addMore->setObjectName("btnAddMore");
  topLayout->addWidget(m_count);
  topLayout->addWidget(m_countTips);
  topLayout->addWidget(m_addMore);
  topLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* middle = new QWidget(this);
  middle->setObjectName("widget_2");
  auto* middleLayout = new QHBoxLayout(middle);
  middleLayout->setObjectName("horizontalLayout");
  middleLayout->setSpacing(6);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  // This table is given no model and serves as the frame for m_view, which is laid out inside it
  // further down. That is why its own headers and grid are turned off.
  m_panel = new QTableView(middle);
  m_panel->setObjectName("tableViewPanel");
  m_panel->setFrameShape(QFrame::NoFrame);
  m_panel->setShowGrid(false);
  m_panel->setWordWrap(false);
  m_panel->setCornerButtonEnabled(false);
  m_panel->setTabKeyNavigation(false);
  m_panel->setDropIndicatorShown(false);
  m_panel->setDragDropOverwriteMode(false);
  m_panel->horizontalHeader()->hide();
  m_panel->verticalHeader()->hide();
  m_panel->horizontalHeader()->setDefaultSectionSize(200);
  middleLayout->addWidget(m_panel);
  m_layout->addWidget(top);
  m_layout->addWidget(middle);

  // Replaces the object name and size set at the top of the constructor, so lookups by name must
  // use "upload_adding_dlg".
  setObjectName("upload_adding_dlg");
  resize(799, 551);
  connect(m_addMore, &QPushButton::clicked, this, &QVsUploadAddDialog::slotAddVideo);
  connect(bottomPanel()->uploadButton(), &QPushButton::clicked, this,
          &QVsUploadAddDialog::slotUpload);
  connect(bottomPanel()->multiEditButton(), &QPushButton::clicked, this,
          &QVsUploadAddDialog::slotMultiEdit);

  // The table, inside the panel.
  m_model = new QNewUploadMode(this, 0);
  // Column 1 holds the title with the full path as tool tip, 2 the error mark of a refused file, 3
  // the row's buttons, 4 the size. Column 0 is left without an item.
  m_model->setColumnCount(5);
  m_model->setHorizontalHeaderLabels({"", tr8("视频"), tr8("编辑"), tr8("大小")});
  m_view = new QNewUploadTableview(m_panel);
  m_view->setObjectName("upload_adding_video_list");
  m_header = new QCheckHeaderView(m_view);
  m_view->setHorizontalHeader(m_header);
  m_view->setModel(m_model);
  m_view->setSelectionMode(QAbstractItemView::NoSelection);
  m_view->setItemDelegate(new QNoFocusRowDelegate(m_view));
  m_header->hide();
  const int widths[] = {25, 270, 150, 185, 50};
  // Widths belong to the header's sections, which exist only once the header is installed and the
  // model with its five columns is set. The resize mode of section 4 below depends on the same
  // order.
  for (int c = 0; c < 5; ++c) m_view->setColumnWidth(c, widths[c]);
  m_header->setSectionResizeMode(4, QHeaderView::Fixed);
  m_view->verticalHeader()->setDefaultSectionSize(43);
  auto* panelLayout = new QHBoxLayout(m_panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(m_view);
  connect(m_header, &QHeaderView::sectionClicked, this,
          &QVsUploadAddDialog::slotHeadSectionClicked);
  connect(m_view, &QNewUploadTableview::signalCurrentItemIndex, this,
          &QVsUploadAddDialog::slotTableViewOperation);
  bottomPanel()->allowedBox()->setChecked(true);
  // Replaces the label's placeholder text with a count of 0.
  updateVideoCount();
}

// The flag is cleared on destruction, not on closing: a dialog that was accepted but still exists
// counts as open.
QVsUploadAddDialog::~QVsUploadAddDialog() { openFlag().store(false); }

bool QVsUploadAddDialog::isOpen() { return openFlag().load(); }

QString QVsUploadAddDialog::countText() const { return m_count->text(); }

// Null for a row the mouse has not been over yet, because the buttons are created on the first
// hover.
QUploadAddingRowOperaiton* QVsUploadAddDialog::rowOperation(int row) const {
  return qobject_cast<QUploadAddingRowOperaiton*>(m_view->indexWidget(m_model->index(row, 3)));
}

void QVsUploadAddDialog::warn(const char* text) {
  upload_runners::askWarning(this, tr8(text), false);
}

void QVsUploadAddDialog::addVideos(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!isUploadableVideoSuffix(info.suffix())) continue;
    // Duplicates are found by the exact path text, so two spellings of one file count as two. If
    // one place is left and three new videos are chosen, the first is added and the other two are
    // skipped without a message.
    if (m_paths.count(path) || m_paths.size() >= MAX_FILES) continue;
    m_paths.insert(path);
    // Cuts only the last suffix: "trip.day1.mp4" gives "trip.day1". For a file named just ".mp4"
    // nothing is left, hence the fallback.
    QString title = info.completeBaseName();
    if (title.isEmpty()) title = fileTitleFromPath(path);
    // A size that cannot be read shows as 0 and is accepted.
    const unsigned long long size =
        info.isFile() ? static_cast<unsigned long long>(info.size()) : 0;
    AddUploadRow row{path, QString(), formatByteSize(size)};
    const int r = m_model->rowCount();
    m_model->insertRow(r);
    auto* titleItem =
        new QUploadListStandardItem(title, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
    // More than a hint for the user: slotUpload reads the file's path back from this role.
    titleItem->setData(info.absoluteFilePath(), Qt::ToolTipRole);
    titleItem->setForeground(Qt::black);
    m_model->setItem(r, 1, titleItem);
    auto* sizeItem = new QUploadListStandardItem(row.sizeText, Qt::AlignCenter);
    sizeItem->setForeground(QColor(173, 178, 181));
    m_model->setItem(r, 4, sizeItem);
    // A file that is too large stays visible with its error and takes up one of the places. Its
    // errorText makes slotUpload refuse the whole list until the row is deleted.
    if (size > MAX_BYTES) {
      row.errorText = tr8("文件大小不能超过10G");
      auto* mark =
          new QUploadListStandardItem(QIcon(skinFile("res/works/error.png")), row.errorText);
      mark->setForeground(QColor(255, 0, 0));
      m_model->setItem(r, 2, mark);
    }
    m_rows.push_back(row);
  }
  updateVideoCount();
}

void QVsUploadAddDialog::slotAddVideo() {
  // Checked first so that the chooser does not open in vain. addVideos checks again for each path,
  // since a choice can exceed the places left.
  if (m_paths.size() >= MAX_FILES) {
    warn("最多添加30个视频");
    return;
  }
  const QStringList files =
      upload_runners::chooseFiles(this, tr8("选择视频"), QString(), VIDEO_FILTER);
  if (!files.isEmpty()) addVideos(files);
}

void QVsUploadAddDialog::slotUpload() {
  if (!bottomPanel()->allowedBox()->isChecked()) {
    warn("请阅读并同意Vesto上传条款");
    return;
  }
  for (const AddUploadRow& row : m_rows) {
    if (!row.errorText.isEmpty()) {
      warn("上传列表中含有非法的视频");
      return;
    }
  }
  std::vector<VsAddUploadItem> videos;
  for (int r = 0; r < m_model->rowCount(); ++r) {
    const QString path = m_model->index(r, 1).data(Qt::ToolTipRole).toString();
    const QFileInfo info(path);
    if (info.fileName().isEmpty()) continue;
    VsAddUploadItem v;
    // Videos sent from here directly all get these fixed values, and the title is the file name
    // without its last suffix.
    v.category = "Movies";
    v.copyright = "original";
    v.file = path.toStdString();
    v.name = info.completeBaseName().toStdString();
    v.public_ = "all";
    v.title = v.name;
    videos.push_back(std::move(v));
  }
  if (videos.empty()) return;
  const std::string reply = sendVesToAddUpload(videos);
  std::vector<UploadParamEntry> results;
  // If the reply cannot be read, the dialog stays open with its list unchanged.
  if (!readAddReply(reply, results)) {
    warn("解析字符后台命令失败");
    return;
  }
  // Appended, so results of an earlier send stay until clearLists() is called.
  m_results.insert(m_results.end(), results.begin(), results.end());
  accept();
  m_resultMode = 0;
}

void QVsUploadAddDialog::slotTableViewOperation(const QModelIndex& index, int) {
  // Hides the buttons of all rows first, so at most the row under the mouse shows them. An invalid
  // index, whose row is -1, stops after that and leaves m_hoverRow at its last value.
  for (int r = 0; r < m_model->rowCount(); ++r) {
    if (QWidget* w = m_view->indexWidget(m_model->index(r, 3))) w->hide();
  }
  if (index.row() == -1) return;
  m_hoverRow = index.row();
  if (QWidget* existing = m_view->indexWidget(m_model->index(m_hoverRow, 3))) {
    existing->show();
    return;
  }
  auto* operation = new QUploadAddingRowOperaiton();
  // The view takes ownership of the widget and keeps it with its row. The buttons store no row
  // number and go by m_hoverRow, so they stay usable when rows above are deleted.
  m_view->setIndexWidget(m_model->index(m_hoverRow, 3), operation);
  connect(operation->editButton(), &QPushButton::clicked, this,
          &QVsUploadAddDialog::slotEditCurrentRow);
  connect(operation->deleteButton(), &QPushButton::clicked, this,
          &QVsUploadAddDialog::slotDeleteVideo);
}

void QVsUploadAddDialog::slotEditCurrentRow() {
  m_editRow = m_hoverRow;
  // Set before accept(), because handlers of accepted() run inside that call and may read the mode
  // and the row.
  m_resultMode = 1;
  accept();
}

void QVsUploadAddDialog::slotMultiEdit() {
  m_resultMode = 1;
  accept();
}

void QVsUploadAddDialog::slotDeleteVideo() {
  if (m_rows.empty() || m_hoverRow < 0) return;
  // m_hoverRow is not changed by a deletion. After row 2 of five is removed, it names the former
  // row 3, which has moved up.
  const int row = m_hoverRow;
  m_model->removeRow(row);
  if (row < static_cast<int>(m_rows.size())) {
    // The path has to be erased first, while m_rows[row] is still the deleted entry; afterwards
    // that index names the next row. Erasing it also allows the same file to be added again.
    m_paths.erase(m_rows[row].path);
    m_rows.erase(m_rows.begin() + row);
    updateVideoCount();
  }
  // Several deletions within 50 ms share one pending timer.
  if (!m_cleanUp) {
    m_cleanUp = new QTimer(this);
    connect(m_cleanUp, &QTimer::timeout, this, &QVsUploadAddDialog::slotShowCheckTimer);
    m_cleanUp->start(50);
  }
}

void QVsUploadAddDialog::slotShowCheckTimer() {
  for (int r = 0; r < m_model->rowCount(); ++r) {
    if (r == m_hoverRow) continue;
    if (QWidget* w = m_view->indexWidget(m_model->index(r, 3))) w->hide();
  }
  // Deleting the timer makes it fire only once, and the null pointer lets the next deletion start
  // a new one.
  delete m_cleanUp;
  m_cleanUp = nullptr;
}

void QVsUploadAddDialog::slotHeadSectionClicked(int section) {
  // Only shows or hides the sort arrow; no sorting is started here.
  m_header->setSortIndicatorShown(section == 1);
}

void QVsUploadAddDialog::updateVideoCount() {
  // Counts the model's rows, including those marked with an error, so it must be called after the
  // model has changed.
  m_count->setText(tr8("已添加%1个视频").arg(m_model->rowCount()));
}

// Empties the bookkeeping only; the model's rows and the count label are not touched.
void QVsUploadAddDialog::clearLists() {
  m_paths.clear();
  m_results.clear();
  m_rows.clear();
}
