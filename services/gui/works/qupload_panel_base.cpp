/*
 * Keeps the current login record and the base of the upload pages: three tables (uploading,
 * uploaded, failed), one shown at a time, each with a notice and a page bar. A login message is
 * copied into the shared record under its lock, then posted as a call that updates the page and
 * the works manager. buildTables has to run before there is a current table for showRowButtons and
 * isRowDeletable to work on. A table that has rows is cleared by giving it a new model and header,
 * so model pointers and row numbers do not outlive a clear. The helpers at the end make cells and
 * turn reply buffers into text.
 */
#include "services/gui/works/qupload_panel_base.h"

#include <QLabel>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/material/material_page.h"
#include "services/gui/upload/upload_delegates.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_row_index.h"
#include "services/gui/works/upload_row_widgets.h"
#include "services/gui/works/works_manager_holder.h"

namespace {

std::mutex g_loginLock;
// Read and written only with g_loginLock held. The functions below hand out copies, so a caller on
// another thread never holds a reference into a record being replaced.
std::optional<LoginSnapshot> g_login;

// The position here is the model column, and the code below uses it as a bare number: 1 state, 2
// name, 13 play, 14 delete, 15 the hidden row id. Moving a column means changing COLUMN_WIDTHS,
// hiddenColumns and those numbers together.
constexpr const char* COLUMN_TITLES[UPLOAD_TABLE_COLUMNS] = {
    "",     "状态",   "名称",   "大小",   "进度",       " ",    "发布时间", "时长",
    "画质", "播放数", "评论数", "分享数", "是否有互动", "播放", "删除",     ""};
// The publish time and the duration as wide as their texts need, so that
// the first site's uploaded table shows its play and delete columns whole
// in the works manager.
constexpr int COLUMN_WIDTHS[UPLOAD_TABLE_COLUMNS] = {50,  72, 260, 100, 185, 65, 140, 80,
                                                     100, 60, 60,  60,  0,   40, 50,  0};

}  // namespace

std::optional<LoginSnapshot> loginRecord() {
  std::lock_guard<std::mutex> guard(g_loginLock);
  return g_login;
}

void setLoginRecord(const LoginSnapshot& record) {
  std::lock_guard<std::mutex> guard(g_loginLock);
  g_login = record;
}

void resetLoginRecord() {
  std::lock_guard<std::mutex> guard(g_loginLock);
  g_login.reset();
}

// An empty result means either that there is no record or that its token is empty; loginRecord
// tells the two apart.
std::string loginUserText() {
  std::lock_guard<std::mutex> guard(g_loginLock);
  return g_login ? g_login->access_token : std::string();
}

// ---------------------------------------------------------------- page base

QUploadPanelBase::QUploadPanelBase(QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
}

void QUploadPanelBase::handleMessage(int code, void*, void*, void* payload, bool* handled) {
  if (code != 0 || !payload) return;
  // The record is the user service's: copied now, on its thread.
  const auto* info = static_cast<const Login_Info*>(payload);
  LoginSnapshot snapshot;
  snapshot.login_state = info->login_state;
  snapshot.user_name = info->user_name;
  snapshot.user_id = info->user_id;
  snapshot.access_token = info->access_token;
  snapshot.plid = info->plid;
  snapshot.is_share = info->is_share;
  snapshot.is_verified = info->is_verified;
  setLoginRecord(snapshot);
  if (handled) *handled = true;
  // The call carries its own snapshot, so a later login message cannot change what it applies, and
  // a QPointer, because the page may be destroyed before the call runs.
  works_post(WorksManagerLoginCall{QPointer<QUploadPanelBase>(this), snapshot});
}

// A page that is gone ends the call before the manager is touched. A missing manager does not stop
// the page's own update: its login info is set, or its tables are cleared, first. States other
// than 1, 2 and 3 change nothing.
void WorksManagerLoginCall::operator()() const {
  QWorksManager* manager = worksManagerHolder().manager();
  if (!page) return;
  if (login.login_state == 1 || login.login_state == 2) {
    page->setLoginInfo(login);
    if (!manager) return;
    manager->switchOperationPanel(2);
    manager->restorePage();
    manager->flushPendingUpload(true);
  } else if (login.login_state == 3) {
    page->clearTables();
    if (!manager) return;
    manager->showLoginPrompt(true);
    manager->flushPendingUpload(false);
  }
}

bool QUploadPanelBase::uploadLocalFile(const std::wstring&) { return true; }

void QUploadPanelBase::clearTables() {
  for (QTableViewWithPageNumber* table : {m_tables[1], m_tables[0], m_tables[2]})
    if (table) table->clearTable();
  updateNavigationCount();
}

// Merges requests: the first one sets m_countDue and queues a zero timer, and later ones return
// until it fires. Clearing three tables and adding ten rows in one go therefore emits one signal,
// with the count as it stands when the timer runs. The timer is bound to this page, so it does not
// fire after the page is destroyed.
void QUploadPanelBase::updateNavigationCount() {
  if (m_countDue) return;
  m_countDue = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the signal, so that a receiver which changes rows and asks again gets a new
    // count queued.
    m_countDue = false;
    emit notify_uploading_count(activeTaskRows());
  });
}

// Counts by exclusion: a row with no state item or an unknown key is active. Five rows, of which
// one is "error" and one "pause", give 3.
int QUploadPanelBase::activeTaskRows() const {
  const QTableViewWithPageNumber* table = uploadingTable();
  if (!table) return 0;
  const QStandardItemModel* model = table->model();
  int active = 0;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QStandardItem* state = model->item(row, 1);
    const QString key = state ? state->data(UploadRoleStateKey).toString() : QString();
    // A failed or paused task waits for the person, not for its turn.
    if (key != QLatin1String("error") && key != QLatin1String("pause")) ++active;
  }
  return active;
}

void QUploadPanelBase::slotPageClicked(int page) { gotoPage(page); }

void QUploadPanelBase::buildTables(int uploadingType, int uploadedType, int failedType) {
  const int types[3] = {uploadingType, uploadedType, failedType};
  for (int i = 0; i < 3; ++i) {
    // The new table has no parent widget yet; adding it to the layout makes it a child of this
    // page, which then deletes it.
    m_tables[i] = new QTableViewWithPageNumber(this, types[i]);
    // setItemDelegate does not take ownership, so the delegate is made a child of the view it
    // serves.
    m_tables[i]->table()->setItemDelegate(new QStateRowDelegate(m_tables[i]->table()));
    m_layout->addWidget(m_tables[i]);
    connect(m_tables[i]->table(), &QNewUploadTableview::signalCurrentItemIndex, this,
            &QUploadPanelBase::slotUploadingListOperation);
  }
  showOnly(m_tables[0]);
}

// Hides the others before showing the chosen one, so two tables are not laid out together. Null
// hides all three and leaves no current table, after which showRowButtons returns -1.
void QUploadPanelBase::showOnly(QTableViewWithPageNumber* table) {
  for (QTableViewWithPageNumber* t : m_tables)
    if (t && t != table) t->hide();
  if (table) table->show();
  m_current = table;
}

// Hides the play and delete buttons of all rows first, so at most one row shows them. Returns the
// row of the index even when its state gets no buttons, and -1 for an invalid index or no current
// table. Only the row number of the index is used, so it must come from the current table.
int QUploadPanelBase::showRowButtons(const QModelIndex& index) {
  if (!m_current) return -1;
  QUploadingTableView* view = m_current->table();
  QStandardItemModel* model = view->uploadModel();
  for (int r = 0; r < model->rowCount(); ++r) {
    for (int c : {13, 14})
      if (QWidget* w = view->indexWidget(model->index(r, c))) w->hide();
  }
  const int row = index.isValid() ? index.row() : -1;
  if (row < 0) return -1;
  const QStandardItem* state = model->item(row, 1);
  const QString key = state ? state->data(UploadRoleStateKey).toString() : QString();
  if (key != QLatin1String("normal") && key != QLatin1String("limited")) return row;
  const QModelIndex del = model->index(row, 14);
  if (QWidget* w = view->indexWidget(del)) {
    w->show();
  } else {
    auto* widget = new QDeleteOperWidget(this);
    // The view owns the widget from here on. It is only hidden when the pointer leaves or another
    // row is chosen, and the click is connected here once, so showing it again does not connect it
    // twice.
    view->setIndexWidget(del, widget);
    connect(widget->button(), &QPushButton::clicked, this, &QUploadPanelBase::slotClickDeleteBtn);
  }
  const QModelIndex play = model->index(row, 13);
  if (QWidget* w = view->indexWidget(play)) {
    w->show();
  } else {
    auto* widget = new QPlayWidget(this);
    view->setIndexWidget(play, widget);
    connect(widget->button(), &QPushButton::clicked, this, &QUploadPanelBase::slotPlay);
  }
  return row;
}

// Failed rows can be deleted in any state, uploaded rows unless they are "encoding" or "checking",
// and uploading rows in any state. With no current table the answer is false before the
// comparisons, where two null tables would otherwise match.
bool isRowDeletable(const QUploadPanelBase* page, const QString& key) {
  if (!page || !page->currentTable()) return false;
  if (page->currentTable() == page->failedTable()) return true;
  if (page->currentTable() == page->uploadedTable())
    return key != QLatin1String("encoding") && key != QLatin1String("checking");
  return page->currentTable() == page->uploadingTable();
}

// ---------------------------------------------------------------- table

QUploadingTableView::QUploadingTableView(QWidget* parent, int type)
    : QNewUploadTableview(parent), m_rowIndex(new UploadRowIndex(this)), m_type(type) {
  setupTable();
}

namespace {

bool uploadingType(int type) { return type == VesToUploadingTable || type == PaLloUploadingTable; }
bool failedType(int type) { return type == VesToFailedTable || type == PaLloFailedTable; }

}  // namespace

QString QUploadingTableView::columnTitle(int type, int column) {
  if (column < 0 || column >= UPLOAD_TABLE_COLUMNS) return {};
  // The fifth column tells what keeps an upload, or why it failed.
  if (column == 5 && uploadingType(type)) return QString::fromUtf8("速度/状态");
  if (column == 5 && failedType(type)) return QString::fromUtf8("失败原因");
  return QString::fromUtf8(COLUMN_TITLES[column]);
}

int QUploadingTableView::defaultColumnWidth(int type, int column) {
  if (column < 0 || column >= UPLOAD_TABLE_COLUMNS) return 0;
  // Room for a reason in two lines of a row.
  if (column == 5 && (uploadingType(type) || failedType(type))) return REASON_COLUMN_WIDTH;
  return COLUMN_WIDTHS[column];
}

QList<int> QUploadingTableView::hiddenColumns(int type) {
  QList<int> hidden;
  switch (type) {
    // The site gives no share counts: that column would stay empty.
    case VesToUploadedTable: hidden = {3, 4, 5, 11}; break;
    // Their rows have no counts, and never get play or delete buttons
    // (those are for published videos): no empty columns.
    case VesToFailedTable: hidden = {3, 4, 9, 10, 11, 13, 14}; break;
    case VesToUploadingTable:
    case PaLloUploadingTable: hidden = {6, 7, 8, 9, 10, 11, 13, 14}; break;
    case PaLloUploadedTable: hidden = {9, 10, 11, 3, 4, 5}; break;
    case PaLloFailedTable: hidden = {9, 10, 11, 3, 4, 13, 14}; break;
    default: break;
  }
  // Hidden for each type. Column 15 still has to be filled, since checkedRows reads the row id
  // from it. A type that lists 8 itself names it twice, which does no harm.
  hidden << 8 << 12 << 15;
  return hidden;
}

// Runs at construction and again for each clear. The replacements are made and installed first and
// the old model and header deleted last, so the view and the row index have already moved to the
// new model by then.
void QUploadingTableView::setupTable() {
  QWidget* owner = parentWidget();
  QNewUploadMode* old_model = m_model;
  // The view deletes a header it replaces when the header is its child.
  QPointer<QCheckHeaderView> old_header = m_header;

  m_model = new QNewUploadMode(owner ? static_cast<QObject*>(owner) : this, 0);
  m_model->setColumnCount(UPLOAD_TABLE_COLUMNS);
  QStringList titles;
  for (int c = 0; c < UPLOAD_TABLE_COLUMNS; ++c) titles << columnTitle(m_type, c);
  m_model->setHorizontalHeaderLabels(titles);

  m_header = new QCheckHeaderView(owner ? owner : this);
  m_header->setFixedHeight(40);
  connect(m_header, &QHeaderView::sectionClicked, this,
          &QUploadingTableView::slotHeadSectionClicked);

  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalHeader(m_header);
  setModel(m_model);
  m_rowIndex->follow(m_model);
  // The header and model a clear replaced are the view's no longer.
  delete old_header.data();
  // setModel does not delete the model it replaces, so without this each clear would leave one
  // behind until its parent goes.
  delete old_model;

  // Resize modes, widths and hiding apply to sections that exist, so these lines have to come
  // after setModel, which gives the new header its columns.
  for (int c : {0, 1, 3, 5, 7, 8, 13, 14}) m_header->setSectionResizeMode(c, QHeaderView::Fixed);
  for (int c = 0; c < UPLOAD_TABLE_COLUMNS; ++c) setColumnWidth(c, defaultColumnWidth(m_type, c));
  for (int c : hiddenColumns(m_type)) setColumnHidden(c, true);
  m_header->setVisible(true);
  m_header->setSortIndicatorShown(true);
  verticalHeader()->hide();

  // Delegates belong to the view and outlast a change of model, so they are made only on the first
  // run; otherwise each clear would add another pair.
  if (!itemDelegateForColumn(0)) setItemDelegateForColumn(0, new CheckBoxDelegate(this));
  if (!itemDelegateForColumn(4)) setItemDelegateForColumn(4, new ProgressBarDelegate(this));
  setObjectName("new_upload_table_view");
  setHoverRowValue(-1);
}

// Gives the name column what the other visible columns leave, less 100, but at least 260. For
// VesToUploadedTable the others add up to 552: a width of 1000 gives 348, and a width of 900 would
// give 248, so it gets 260.
void QUploadingTableView::resizeEvent(QResizeEvent* event) {
  int others = 0;
  for (int c = 0; c < UPLOAD_TABLE_COLUMNS; ++c)
    if (c != 2 && !isColumnHidden(c)) others += defaultColumnWidth(m_type, c);
  setColumnWidth(2, std::max(260, event->size().width() - others - 100));
  QNewUploadTableview::resizeEvent(event);
}

void QUploadingTableView::slotHeadSectionClicked(int section) { sortOrCheckAll(section); }

// Section 0 copies the header's check state to every row, making the check item where a row has
// none. State, reason, play and delete do not sort. Sorting moves rows, so a row number taken
// earlier may then mean another work; look it up again with findRowById.
void QUploadingTableView::sortOrCheckAll(int section) {
  switch (section) {
    case 0: {
      const bool checked = m_header->isChecked();
      for (int r = 0; r < m_model->rowCount(); ++r) {
        QStandardItem* item = m_model->item(r, 0);
        if (!item) {
          item = new QStandardItem;
          m_model->setItem(r, 0, item);
        }
        item->setData(checked, UploadRoleCheck);
      }
      break;
    }
    case 1:
    case 5:
    case 13:
    case 14: break;
    default: m_model->sort(section, m_header->sortIndicatorOrder()); break;
  }
}

// Rows without a check item or an id item are skipped; one without a state item is kept with an
// empty state_key. The rows come in ascending order and hold only until the model changes, so
// removing them from the last to the first keeps the remaining numbers right.
std::vector<QUploadingTableView::CheckedRow> QUploadingTableView::checkedRows() const {
  std::vector<CheckedRow> rows;
  for (int r = 0; r < m_model->rowCount(); ++r) {
    const QStandardItem* check = m_model->item(r, 0);
    const QStandardItem* id = m_model->item(r, 15);
    if (!check || !id || !check->data(UploadRoleCheck).toBool()) continue;
    CheckedRow row;
    row.row = r;
    row.id = id->text().toStdString();
    if (const QStandardItem* state = m_model->item(r, 1))
      row.state_key = state->data(UploadRoleStateKey).toString().toStdString();
    rows.push_back(row);
  }
  return rows;
}

int QUploadingTableView::findRowById(const QString& id) const { return m_rowIndex->rowOf(id); }

// ---------------------------------------------------------------- with page bar

QTableViewWithPageNumber::QTableViewWithPageNumber(QUploadPanelBase* owner, int type)
    : QWidget(nullptr), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_notice = new QLabel(this);
  m_notice->setObjectName("tableNotice");
  m_notice->setStyleSheet("QLabel{color:#e0554b;padding:8px 12px;}");
  m_notice->setWordWrap(true);
  m_notice->hide();
  m_table = new QUploadingTableView(this, type);
  m_pageBar = new MaterialPage(this, false);
  m_pageBar->setFixedHeight(50);
  m_pageBar->hide();
  m_layout->addWidget(m_notice);
  m_layout->addWidget(m_table);
  m_layout->addWidget(m_pageBar);
  // Without an owner the table still works, but clicks in the page bar lead nowhere.
  if (owner)
    connect(m_pageBar, &MaterialPage::notify_goto_page, owner, &QUploadPanelBase::slotPageClicked);
}

// The bar appears from two pages on. This also hides the notice, so showNotice has to be called
// after it for the text to stay visible.
void QTableViewWithPageNumber::setPageCount(int count, int current) {
  m_notice->hide();
  m_pageBar->setVisible(count >= 2);
  m_pageBar->recv_page_count(count, current, true);
}

// An already empty table keeps its model and header, and so its sort order; one with rows gets new
// ones from setupTable.
void QTableViewWithPageNumber::clearTable() {
  if (m_table->uploadModel()->rowCount() > 0) m_table->setupTable();
  m_pageBar->hide();
  m_notice->hide();
}

void QTableViewWithPageNumber::showNotice(const QString& text) {
  m_notice->setText(text);
  m_notice->show();
}

// The pointer is good only until clearTable rebuilds a table that has rows; ask again rather than
// keep it.
QStandardItemModel* QTableViewWithPageNumber::model() const { return m_table->uploadModel(); }

int QTableViewWithPageNumber::rowCount() const { return m_table->uploadModel()->rowCount(); }

// ---------------------------------------------------------------- helpers

namespace upload_page {

QStandardItem* textCell(const QString& text, int alignment) {
  auto* item = new QUploadListStandardItem(text, alignment);
  return item;
}

// The text is only for display; the number itself is kept under UploadRoleSortValue, since a
// formatted text would order 1000 before 900.
QStandardItem* numberCell(const QString& text, qint64 value) {
  auto* item = new QNumberListStandardItem(text, Qt::AlignLeft | Qt::AlignVCenter);
  item->setData(value, UploadRoleSortValue);
  return item;
}

// Never returns null for a valid position: a missing cell is made blank and handed to the model,
// which owns it. setItem enlarges the model when needed, so a row past the end adds rows.
QStandardItem* cellAt(QStandardItemModel* model, int row, int column) {
  QStandardItem* item = model->item(row, column);
  if (!item) {
    item = textCell(QString());
    model->setItem(row, column, item);
  }
  return item;
}

// Fills hidden columns too, so that code reading a cell by its number finds an item. The caller
// owns the items until they are put in a model.
QList<QStandardItem*> emptyRow() {
  QList<QStandardItem*> row;
  for (int c = 0; c < UPLOAD_TABLE_COLUMNS; ++c) row << textCell(QString());
  row[0]->setData(false, UploadRoleCheck);
  return row;
}

// Accepts only a text that is a number from end to end: "42" and "-5" pass, while "", " 42", "+42"
// and "42a" give nothing, as does "9223372036854775808", one above the int64_t range.
std::optional<int64_t> decimalId(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

std::wstring wideBufferText(const void* buffer) {
  if (!buffer) return {};
  return gui_service::reply_text(*static_cast<const Memory_Buffer*>(buffer));
}

// Ends at the first NUL or at the buffer's length, whichever comes first, so the buffer needs no
// NUL of its own. Six bytes holding "ab", a NUL and "cde" give "ab".
std::string narrowBufferText(const void* buffer) {
  if (!buffer) return {};
  const auto* b = static_cast<const Memory_Buffer*>(buffer);
  if (!b->begin) return {};
  const std::size_t n = b->length();
  const char* bytes = b->begin;
  return std::string(bytes, strnlen(bytes, n));
}

bool openVideoLink(const QString& link) { return upload_runners::openWebAddress(link); }

}  // namespace upload_page
