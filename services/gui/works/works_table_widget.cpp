/*
 * Shows the works as sortable rows, with a strip of four buttons laid over the action column.
 * Strips come from a pool: rows in view, and one row either side, hold a strip, and scrolling
 * passes strips on from rows that left. A strip remembers the kind, file id and uuid of its row
 * and sends them with its click signals, which the table passes on. A pooled strip knows its row
 * by number, so code that moves rows releases or renumbers the strips first and calls updateStrips
 * afterwards. One strip at a time is lit, the one under the pointer.
 */
#include "services/gui/works/works_table_widget.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

#include "common/stat/cstat.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

const QColor k_name_colour(102, 102, 102);
const QColor k_name_hover_colour(51, 180, 233);
const QColor k_alternate_colour(240, 244, 247);
const QColor k_edge_colour(0xE4, 0xE4, 0xE4);
constexpr qreal k_edge_radius = 3;
constexpr int k_arrow_x = 52;
constexpr int k_arrow_y = 13;
// Strips are given to this many rows above and below the view (a row
// moving in while the view scrolls by a pixel has its strip already).
constexpr int k_strip_margin_rows = 1;

const char* const k_works_counter = "mev-gui-tmp-works";

}  // namespace

// ---------------------------------------------------------------- items

bool WorksSizeTableWidgetItem::operator<(const QTableWidgetItem& other) const {
  // Sizes are compared as numbers; as text, 10 would sort before 9. An item of another type falls
  // back to the ordinary comparison.
  if (other.type() != type()) return QTableWidgetItem::operator<(other);
  return m_value < static_cast<const WorksSizeTableWidgetItem&>(other).m_value;
}

bool WorksDurationTableWidgetItem::operator<(const QTableWidgetItem& other) const {
  if (other.type() != type()) return QTableWidgetItem::operator<(other);
  // Both sort items share the type number: a size item beside a duration
  // item cannot happen (each column holds one class), but compare safely.
  const auto* duration = dynamic_cast<const WorksDurationTableWidgetItem*>(&other);
  if (!duration) return QTableWidgetItem::operator<(other);
  return m_value < duration->m_value;
}

// ---------------------------------------------------------------- row strip

WorksOperateWidget::WorksOperateWidget(QWidget* parent, FeatureType kind, int file_id,
                                       const std::wstring& uuid)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::CustomizeWindowHint),
      m_white(skinFile("res/works/work_row_white.png")),
      m_gray(skinFile("res/works/work_row_gray.png")),
      m_kind(kind),
      m_fileId(file_id),
      m_uuid(uuid) {
  // Texts, object names, the click connections below and the tips in responseBtnOperation share
  // one order by index: upload to the first site, upload to the other, show in folder, delete.
  // Change them together.
  static const char* const texts[4] = {"传Vesto", "传Pallo", "打开", "删除"};
  static const char* const names[4] = {
      "btn_upload_vs_WorksOperateWidget", "btn_upload_pl_WorksOperateWidget",
      "btn_file_path_WorksOperateWidget", "btn_delete_WorksOperateWidget"};
  for (int i = 0; i < 4; ++i) {
    m_buttons[i] = new QCustomizeCssPushButton(QString::fromUtf8(texts[i]), this);
    m_buttons[i]->setObjectName(names[i]);
    m_buttons[i]->resize(56, 27);
    // Mouse-only buttons: a pressed one that hides with its strip (a box
    // coming up takes the pointer off the row) must leave no keyboard focus
    // to hand on, which the table would take as a Tab to its first row.
    m_buttons[i]->setFocusPolicy(Qt::NoFocus);
    connect(m_buttons[i], &QCustomizeCssPushButton::notifyButtonParentOperation, this,
            &WorksOperateWidget::responseBtnOperation);
  }
  // A click opens a box or a folder over the button: its tip goes first.
  for (QCustomizeCssPushButton* button : m_buttons)
    connect(button, &QPushButton::clicked, this, &WorksOperateWidget::hideTip);
  connect(m_buttons[0], &QPushButton::clicked, this, &WorksOperateWidget::click_upload_vs);
  connect(m_buttons[1], &QPushButton::clicked, this, &WorksOperateWidget::click_upload_pl);
  connect(m_buttons[2], &QPushButton::clicked, this, &WorksOperateWidget::click_file_path);
  connect(m_buttons[3], &QPushButton::clicked, this, &WorksOperateWidget::click_delete);
  // The buttons start hidden and are shown by setLit when the pointer reaches the row.
  for (QCustomizeCssPushButton* button : m_buttons) button->setVisible(false);
}

// Hands a pooled strip to another row. It goes dark first, so that the light does not travel with
// it; placeStrips lights it again if the pointer is on the new row.
void WorksOperateWidget::assign(FeatureType kind, int file_id, const std::wstring& uuid) {
  m_kind = kind;
  m_fileId = file_id;
  m_uuid = uuid;
  setLit(false);
}

void WorksOperateWidget::enterRow() { setLit(true); }
void WorksOperateWidget::leaveRow() { setLit(false); }

void WorksOperateWidget::setLit(bool lit) {
  if (m_lit == lit) return;
  m_lit = lit;
  // Only the lit strip has live buttons; the faint ones are one picture
  // (a graphics effect per strip would draw every strip off screen at
  // every paint).
  for (QCustomizeCssPushButton* button : m_buttons) button->setVisible(lit);
  // Hidden buttons get no leave event: the tip of the one under the
  // pointer would stay on screen.
  if (!lit) hideTip();
  update();
}

// prompt_tips accepts types 1 to 4 and hides its one bubble for any of them, so a fixed 1 will do.
void WorksOperateWidget::hideTip() { emit notify_prompt_tips(1, false, QString(), QPoint()); }

namespace {

// The lit look of a strip, shared by every strip of that size and
// alternation (the buttons are the same on every row).
struct LitPictures {
  QSize size;
  QPixmap white;
  QPixmap gray;
};

LitPictures& litPictures() {
  static LitPictures pictures;
  return pictures;
}

}  // namespace

// Draws the strip with its buttons once per size and alternation and then reuses the picture. A
// strip of another size discards both pictures, so this pays off while all strips have the same
// size. The returned reference points into the shared cache and should be used at once.
const QPixmap& WorksOperateWidget::litPicture() {
  LitPictures& pictures = litPictures();
  if (pictures.size != size()) pictures = LitPictures{size(), QPixmap(), QPixmap()};
  QPixmap& picture = m_alternate ? pictures.gray : pictures.white;
  if (picture.isNull()) {
    picture = QPixmap(size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const QPixmap& background = m_alternate ? m_gray : m_white;
    if (!background.isNull()) painter.drawPixmap(picture.rect(), background);
    // The buttons are hidden at this point, but render draws them all the same. DrawChildren alone
    // leaves out each button's window background, so the row picture below stays visible around
    // it.
    for (QCustomizeCssPushButton* button : m_buttons)
      button->render(&painter, button->pos(), QRegion(), QWidget::DrawChildren);
  }
  return picture;
}

void WorksOperateWidget::click_upload_vs() {
  bo::common::CStat::instance().increase(k_works_counter, 1);
  // k_first_site goes out in place of the file id; the receiver tells the target site by it.
  emit notify_upload_pl(m_kind, k_first_site, m_uuid);
}

void WorksOperateWidget::click_upload_pl() {
  bo::common::CStat::instance().increase(k_works_counter, 2);
  emit notify_upload_pl(m_kind, m_fileId, m_uuid);
}

void WorksOperateWidget::click_file_path() {
  bo::common::CStat::instance().increase(k_works_counter, 4);
  emit notify_open_file_path(m_kind, m_fileId, m_uuid);
}

void WorksOperateWidget::click_delete() {
  bo::common::CStat::instance().increase(k_works_counter, 3);
  // The pointer is mapped to the strip and then to its parent, the table's viewport. At (20, 10)
  // in a strip placed at (500, 90), the point sent is (520, 100).
  QPoint point = mapFromGlobal(QCursor::pos());
  if (parentWidget()) point = mapToParent(point);
  emit notify_delete_works(m_kind, m_fileId, m_uuid, point);
}

void WorksOperateWidget::set_alternate_row(bool is_alter) {
  if (m_alternate == is_alter) return;
  m_alternate = is_alter;
  update();
}

// Turns a button's hover into a tip request. The type is the button's index plus one, so 0 means
// the sender is not one of this strip's buttons. The point is the middle of the button's top edge
// in the parent's coordinates: for the first button, at x 13 and 56 wide, that is 41 from the
// strip's left edge.
void WorksOperateWidget::responseBtnOperation(CustomizeButtonOperation oper,
                                              QCustomizeCssPushButton* srcBtn) {
  static const char* const tips[4] = {"上传到Vesto", "上传到Pallo", "打开文件夹", "删除"};
  int type = 0;
  for (int i = 0; i < 4; ++i)
    if (m_buttons[i] == srcBtn) type = i + 1;
  if (type == 0) return;
  QPoint point = srcBtn->geometry().topLeft() + QPoint(srcBtn->width() / 2, 0);
  point = mapToParent(point);
  if (oper == ButtonMoved || oper == ButtonEntered) {
    emit notify_prompt_tips(type, true, QString::fromUtf8(tips[type - 1]), point);
  } else if (oper == ButtonLeft) {
    emit notify_prompt_tips(type, false, QString(), point);
  }
}

void WorksOperateWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An unlit strip paints the finished picture at a tenth of its opacity. A lit one paints just
  // the row background, as its visible buttons draw themselves.
  if (!m_lit) {
    painter.setOpacity(0.1);
    painter.drawPixmap(0, 0, litPicture());
    return;
  }
  const QPixmap& background = m_alternate ? m_gray : m_white;
  if (!background.isNull()) painter.drawPixmap(rect(), background);
}

void WorksOperateWidget::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  // The strip lies over its cell and can take the pointer without the table's entered signal, so
  // it reports the entry itself.
  emit notify_pointer_entered(this);
}

void WorksOperateWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new skin or style sheet: the shared pictures are drawn again.
  if (event->type() == QEvent::StyleChange) litPictures() = LitPictures{};
}

void WorksOperateWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // With buttons 56 wide and gaps of 8, the four start at x 13, 77, 141 and 205 and end at 261,
  // inside the 290 pixel action column.
  int x = 13;
  for (QCustomizeCssPushButton* button : m_buttons) {
    button->move(x, (height() - button->height()) / 2);
    x += button->width() + 8;
  }
}

// ---------------------------------------------------------------- table

WorksTableWidget::WorksTableWidget(QWidget* parent)
    : QTableWidget(parent),
      m_header(horizontalHeader()),
      m_bubble(
          new BubbleWarningWidget(this, QPixmap(skinFile("res/frame/misc/white_tips_bg.png")))),
      m_sortArrow(new QLabel(this)),
      m_headerRightEnd(new QLabel(this)),
      m_appendTimer(new QTimer(this)) {
  // A zero interval fires once the event loop has dealt with what is waiting, so rows that arrive
  // in a burst share one sort and one strip update.
  m_appendTimer->setSingleShot(true);
  m_appendTimer->setInterval(0);
  connect(m_appendTimer, &QTimer::timeout, this, &WorksTableWidget::flushAppended);
  setupTable();
}

void WorksTableWidget::rowsAppended() {
  m_appendPending = true;
  if (!m_appendTimer->isActive()) m_appendTimer->start();
}

// Brings the table in order after a batch of new rows. clearRows drops the pending mark, so
// nothing is done for rows that are gone again.
void WorksTableWidget::flushAppended() {
  m_appendTimer->stop();
  if (!m_appendPending) return;
  m_appendPending = false;
  // A visible arrow means the list is sorted by m_sortedColumn and new rows must be sorted in.
  // isVisibleTo asks whether the arrow would show if the table did, so this also works in a client
  // that is itself hidden.
  if (m_sortArrow->isVisibleTo(this)) {
    releaseStrips();
    m_highlighted = nullptr;
    sortItems(m_sortedColumn, m_arrowDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  placeHeaderOverlay();
  updateStrips();
  setAlternation();
}

WorksTableWidget::~WorksTableWidget() = default;

void WorksTableWidget::setupTable() {
  setColumnCount(5);
  const char* const headers[5] = {"名称", "日期", "大小", "时长", "操作"};
  QStringList labels;
  for (const char* text : headers) labels << QString::fromUtf8(text);
  setHorizontalHeaderLabels(labels);

  m_header->setObjectName("local_works_headerview");
  m_header->setFrameShape(QFrame::StyledPanel);
  m_header->setFixedHeight(k_header_height);
  m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_header->setHighlightSections(false);
  m_header->setSectionsClickable(true);
  // The other columns take a fixed 130 + 110 + 110 + 290 = 640 pixels, and the name column gets
  // what is left.
  m_header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
  const int widths[5] = {0, 130, 110, 110, 290};
  for (int column = DateColumn; column <= ActionColumn; ++column) {
    m_header->setSectionResizeMode(column, QHeaderView::Fixed);
    setColumnWidth(column, widths[column]);
  }
  // The works database gives the newest first; the first date sort keeps it.
  m_header->setSortIndicator(DateColumn, Qt::DescendingOrder);
  // The header's own indicator stays hidden, since m_sortArrow is drawn in its place; the header
  // still keeps the sort order, which click_header_section reads.
  m_header->setSortIndicatorShown(false);

  QFont font("SimSun");
  font.setPixelSize(12);
  setFont(font);
  QFont bold = font;
  bold.setWeight(75);
  m_header->setFont(bold);

  // Rows have one fixed height. updateStrips and placeHeaderOverlay calculate with k_row_height,
  // so rows of another height would upset both.
  verticalHeader()->setDefaultSectionSize(k_row_height);
  verticalHeader()->setMinimumSectionSize(k_row_height);
  verticalHeader()->hide();
  setShowGrid(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setAlternatingRowColors(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Sorting is done by explicit sortItems calls. Automatic sorting would move a new row while its
  // cells are still being set by row number.
  setSortingEnabled(false);
  setFocusPolicy(Qt::NoFocus);
  // White rows and rgb(240,244,247) alternate rows, and a 1 px #E4E4E4 edge
  // on the top and the right with a rounded top-right corner (drawn in
  // event()). Not a style sheet: with one, every cell of every paint goes
  // through the style sheet machinery, which doubles the cost of a scroll.
  QPalette look = palette();
  look.setColor(QPalette::Window, Qt::white);
  look.setColor(QPalette::Base, Qt::white);
  look.setColor(QPalette::AlternateBase, k_alternate_colour);
  setPalette(look);
  setAutoFillBackground(true);
  // A plain one-pixel frame keeps the room for the edges.
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical{width:12px;background:transparent;margin:40px,0px,0px,0px;margin-"
      "right:2px;padding-top:5px;padding-bottom:5px;}QScrollBar::handle:vertical{width:10px;"
      "background: lightgray;border-radius:4px;}QScrollBar::handle:vertical:hover{background: "
      "gray;}QScrollBar::sub-line:vertical{background:transparent;}QScrollBar::add-line:"
      "vertical{background:transparent;}");

  m_sortArrow->setPixmap(QPixmap(skinFile("res/works/work_arrow_down_normal.png")));
  m_sortArrow->hide();
  m_headerRightEnd->resize(12, k_header_height);
  m_headerRightEnd->setStyleSheet(
      "QLabel{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #EEEEEE,stop:1 "
      "#E4E4E4);border-top-right-radius:3px;border:none;}");
  m_headerRightEnd->hide();
  m_headerRightEnd->raise();

  // Without tracking, the pointer is reported only while a button is held down, and neither the
  // entered signal nor the name highlight would follow it.
  setMouseTracking(true);
  connect(this, &QTableWidget::entered, this, &WorksTableWidget::responseEntered);
  connect(m_header, &QHeaderView::sectionClicked, this, &WorksTableWidget::click_header_section);
  connect(m_header, &QHeaderView::sectionEntered, this, &WorksTableWidget::entered_header_section);
  // The action column moves when the name column stretches.
  connect(m_header, &QHeaderView::sectionResized, this, [this] { placeStrips(); });
}

// References to rows are dropped before the rows themselves: m_highlighted points to an item that
// setRowCount(0) deletes, and a pending append has nothing left to sort.
void WorksTableWidget::clearRows() {
  m_bubble->hide();
  m_highlighted = nullptr;
  m_appendPending = false;
  m_appendTimer->stop();
  releaseStrips();
  setRowCount(0);
  m_rowUnderPointer = 0;
}

// Looks the work up by the uuid on its name cell, ignoring letter case. Returns -1 when no row has
// it.
int WorksTableWidget::rowOfUuid(const std::wstring& uuid) const {
  const QString key = QString::fromStdWString(uuid);
  for (int row = 0; row < rowCount(); ++row) {
    const QTableWidgetItem* name = item(row, NameColumn);
    if (name && name->data(k_uuid_role).toString().compare(key, Qt::CaseInsensitive) == 0)
      return row;
  }
  return -1;
}

// Takes out one row and keeps the strips matched to the others. With strips on rows 3, 4 and 5,
// removing row 4 frees its strip, renumbers the one on 5 to 4 and leaves 3 alone. A row out of
// range, such as the -1 from rowOfUuid, is ignored.
void WorksTableWidget::removeWorkRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  m_bubble->hide();
  // removeRow deletes the row's items, so a highlight on this row must be forgotten first.
  if (m_highlighted && m_highlighted->row() == row) m_highlighted = nullptr;
  // The strips below the row move up with their rows.
  for (std::size_t i = 0; i < m_strips.size(); ++i) {
    if (m_strips[i].row == row)
      releaseStrip(i);
    else if (m_strips[i].row > row)
      --m_strips[i].row;
  }
  removeRow(row);
  if (m_rowUnderPointer >= rowCount()) m_rowUnderPointer = 0;
  updateStrips();
  setAlternation();
}

WorksOperateWidget* WorksTableWidget::stripAt(int row) const {
  // Free strips carry row -1, so without this check a search for -1 would return one of them.
  if (row < 0) return nullptr;
  for (const PooledStrip& pooled : m_strips)
    if (pooled.row == row) return pooled.strip;
  return nullptr;
}

// Adds a free strip to the pool. Its parent is the viewport, which owns it, clips it to the rows
// area and moves it along when the contents scroll. Upload, open and delete signals are joined
// straight to the table's own signals of the same name.
WorksOperateWidget* WorksTableWidget::makeStrip() {
  auto* strip = new WorksOperateWidget(viewport(), m_kind, 0, std::wstring());
  strip->hide();
  connect(strip, &WorksOperateWidget::notify_upload_pl, this, &WorksTableWidget::notify_upload_pl);
  connect(strip, &WorksOperateWidget::notify_open_file_path, this,
          &WorksTableWidget::notify_open_file_path);
  connect(strip, &WorksOperateWidget::notify_delete_works, this,
          &WorksTableWidget::notify_delete_works);
  connect(strip, &WorksOperateWidget::notify_prompt_tips, this, &WorksTableWidget::prompt_tips);
  connect(strip, &WorksOperateWidget::notify_pointer_entered, this,
          &WorksTableWidget::stripEntered);
  m_strips.push_back({strip, -1, QString()});
  return strip;
}

// Marks a strip as free by row -1. With hide false it stays on screen for now, so that
// updateStrips can pass it to another row without hiding and showing it; that pass must then hide
// the ones left over.
void WorksTableWidget::releaseStrip(std::size_t index, bool hide) {
  PooledStrip& pooled = m_strips[index];
  if (pooled.row < 0) return;
  if (hide) pooled.strip->hide();
  pooled.strip->leaveRow();
  pooled.row = -1;
  pooled.uuid.clear();
}

void WorksTableWidget::releaseStrips() {
  for (std::size_t i = 0; i < m_strips.size(); ++i) releaseStrip(i);
}

// Gives a strip to every row in view plus the margin, in three steps: free the strips that no
// longer fit, hand free ones to rows without one, hide the rest. With rows 5 to 14 in view out of
// 100, rows 4 to 15 get strips. In an empty table last stays -1, so every strip is freed and none
// is handed out.
void WorksTableWidget::updateStrips() {
  // Resizing or showing strips can lead back here; a nested call returns at once, so the pool is
  // not changed in the middle of a pass.
  if (m_updatingStrips) return;
  m_updatingStrips = true;
  const int rows = rowCount();
  int first = 0;
  int last = -1;
  if (rows > 0) {
    first = rowAt(0);
    if (first < 0) first = 0;
    last = rowAt(viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the bottom of the view. The last row is then
    // estimated from the row height and capped: 3 rows in a view with room for 10 give min(2, 0 +
    // 10 + 1) = 2.
    if (last < 0) last = std::min(rows - 1, first + viewport()->height() / k_row_height + 1);
    first = std::max(0, first - k_strip_margin_rows);
    last = std::min(rows - 1, last + k_strip_margin_rows);
  }
  // Strips of rows that left the view, or whose row now holds another
  // work, go back to the pool.
  for (std::size_t i = 0; i < m_strips.size(); ++i) {
    const PooledStrip& pooled = m_strips[i];
    if (pooled.row < 0) continue;
    const QTableWidgetItem* name =
        pooled.row < first || pooled.row > last ? nullptr : item(pooled.row, NameColumn);
    // Kept shown: most of them go to the rows that came into view.
    if (!name || name->data(k_uuid_role).toString() != pooled.uuid) releaseStrip(i, false);
  }
  // spare only moves forward: the strips behind it are taken, so one pass over the pool serves all
  // the rows.
  std::size_t spare = 0;
  for (int row = first; row <= last; ++row) {
    if (stripAt(row)) continue;
    const QTableWidgetItem* name = item(row, NameColumn);
    if (!name) continue;
    while (spare < m_strips.size() && m_strips[spare].row >= 0) ++spare;
    // makeStrip appends to m_strips and may move its contents, so the reference below is taken
    // after it.
    if (spare == m_strips.size()) makeStrip();
    PooledStrip& pooled = m_strips[spare];
    pooled.row = row;
    pooled.uuid = name->data(k_uuid_role).toString();
    pooled.strip->assign(m_kind, name->data(k_file_id_role).toInt(), pooled.uuid.toStdWString());
  }
  // Strips freed above and not handed out again are still on screen and are hidden here.
  for (const PooledStrip& pooled : m_strips)
    if (pooled.row < 0 && !pooled.strip->isHidden()) pooled.strip->hide();
  placeStrips();
  m_updatingStrips = false;
}

// Lays each used strip over the action cell of its row. This must run again whenever a row or
// column moves, as the strips are not part of the cells.
void WorksTableWidget::placeStrips() {
  const bool pointerIn = underMouse();
  for (const PooledStrip& pooled : m_strips) {
    if (pooled.row < 0) continue;
    WorksOperateWidget* strip = pooled.strip;
    strip->setGeometry(visualRect(model()->index(pooled.row, ActionColumn)));
    strip->set_alternate_row(pooled.row % 2 == 1);
    // m_rowUnderPointer keeps its last value, or 0 after a clear, when the pointer is elsewhere.
    // The underMouse check stops that row from lighting up with no pointer on the table.
    if (pooled.row == m_rowUnderPointer && pointerIn) strip->enterRow();
    // Shown after it is placed, so that it does not flash up at its former position.
    if (strip->isHidden()) strip->show();
  }
}

// The strip of the former row goes dark before this one is lit, which keeps a single strip lit.
// Free strips are skipped, as they belong to no row.
void WorksTableWidget::stripEntered(WorksOperateWidget* strip) {
  for (const PooledStrip& pooled : m_strips) {
    if (pooled.strip != strip || pooled.row < 0) continue;
    if (pooled.row != m_rowUnderPointer)
      if (WorksOperateWidget* old = stripAt(m_rowUnderPointer)) old->leaveRow();
    m_rowUnderPointer = pooled.row;
    strip->enterRow();
    return;
  }
}

void WorksTableWidget::setAlternation() {
  // Odd rows, counted from 0, get the gray look, in step with the alternate row colour the table
  // gives them.
  for (const PooledStrip& pooled : m_strips)
    if (pooled.row >= 0) pooled.strip->set_alternate_row(pooled.row % 2 == 1);
}

// Sorts by the column, for a click on the header as well as for the client's date sort after a
// load starts. The arrow shown here also tells flushAppended to sort later rows by the same column
// and order.
void WorksTableWidget::click_header_section(int index) {
  if (index < 0 || index >= columnCount()) return;
  m_header->setSortIndicatorShown(false);
  // On a user's click the header has already flipped its order before it emits sectionClicked, so
  // reading it is enough. A call from the client flips nothing and sorts in the order last used,
  // which is descending at the start.
  const Qt::SortOrder order = m_header->sortIndicatorOrder();
  // The rows move: the strips are given out again afterwards.
  releaseStrips();
  m_highlighted = nullptr;
  sortItems(index, order);
  m_arrowDescending = order == Qt::DescendingOrder;
  m_sortArrow->setPixmap(
      QPixmap(skinFile(m_arrowDescending ? "res/works/work_arrow_down_normal.png"
                                         : "res/works/work_arrow_up_normal.png")));
  m_sortedColumn = index;
  placeArrow();
  m_sortArrow->show();
  updateStrips();
  setAlternation();
}

void WorksTableWidget::entered_header_section(int) {}

// With the arrow hidden, flushAppended leaves new rows in the order of arrival until a column is
// sorted again.
void WorksTableWidget::switch_feature() {
  m_sortArrow->hide();
  m_sortedColumn = 0;
  m_highlighted = nullptr;
}

void WorksTableWidget::prompt_tips(int btn_type, bool is_enter, QString prompt_text, QPoint pt) {
  if (btn_type < 1 || btn_type > 4) return;
  if (!is_enter) {
    m_bubble->hide();
    return;
  }
  m_bubble->showWarning(prompt_text, "QLabel { color:#999999; font-size:12px;}");
  m_bubble->setArrowOffset(m_bubble->width() / 2);
  m_bubble->pointTo(pt.x(), pt.y() + 40);
  m_bubble->raise();
  m_bubble->show();
}

// m_rowUnderPointer must still hold the old row when its strip is darkened, so it is changed
// between the two steps.
void WorksTableWidget::responseEntered(QModelIndex index) {
  if (WorksOperateWidget* strip = stripAt(m_rowUnderPointer)) strip->leaveRow();
  m_rowUnderPointer = index.row();
  if (WorksOperateWidget* strip = stripAt(m_rowUnderPointer)) strip->enterRow();
}

void WorksTableWidget::restoreHighlightedName() {
  if (m_highlighted) m_highlighted->setForeground(k_name_colour);
  m_highlighted = nullptr;
}

// Colours the name under the pointer and sets the former one back, so at most one name is
// highlighted. Cells without an item, such as those of the action column, and the space below the
// rows give no item and just clear the highlight.
void WorksTableWidget::mouseMoveEvent(QMouseEvent* event) {
  QTableWidget::mouseMoveEvent(event);
  QTableWidgetItem* under = itemAt(event->pos());
  if (!under) {
    restoreHighlightedName();
    return;
  }
  if (under->column() == NameColumn) {
    viewport()->setCursor(Qt::PointingHandCursor);
    if (under != m_highlighted) {
      restoreHighlightedName();
      under->setForeground(k_name_hover_colour);
      m_highlighted = under;
    }
  } else {
    viewport()->setCursor(Qt::ArrowCursor);
    restoreHighlightedName();
  }
}

void WorksTableWidget::leaveEvent(QEvent* event) {
  QTableWidget::leaveEvent(event);
  restoreHighlightedName();
  // m_rowUnderPointer is kept; its strip stays dark because placeStrips lights it only while the
  // pointer is over the table.
  if (WorksOperateWidget* strip = stripAt(m_rowUnderPointer)) strip->leaveRow();
}

// Handles the paint event of the frame alone; the cells are painted through the viewport's own
// events. Returning true without calling the base class keeps the plain box frame from being
// drawn.
bool WorksTableWidget::event(QEvent* event) {
  if (event->type() == QEvent::Paint) {
    // Only the top and right edges of the frame (the horizontal scroll
    // bar is off: no corner to paint).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(k_edge_colour);
    // Half-pixel positions put the one-pixel line on whole pixels. At a width of 800 the right
    // edge runs at 799.5 and the corner curve begins at 796.5.
    const qreal right = width() - 0.5;
    QPainterPath edge;
    edge.moveTo(0, 0.5);
    edge.lineTo(right - k_edge_radius, 0.5);
    edge.quadTo(right, 0.5, right, 0.5 + k_edge_radius);
    edge.lineTo(right, height());
    painter.drawPath(edge);
    return true;
  }
  return QTableWidget::event(event);
}

void WorksTableWidget::scrollContentsBy(int dx, int dy) {
  QTableWidget::scrollContentsBy(dx, dy);
  // The base class has already moved the strips with the contents. What is left is to give strips
  // to the rows that came into view and take them from those that left.
  if (dy != 0) updateStrips();
}

void WorksTableWidget::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  placeHeaderOverlay();
  updateStrips();
}

// When the rows need more height than the table has below its header, a small end piece covers the
// right end of the header. It is 12 wide and stops one pixel short of the edge line: in a table
// 800 wide it sits at x 787.
void WorksTableWidget::placeHeaderOverlay() {
  if (rowCount() * k_row_height > height() - k_header_height) {
    m_headerRightEnd->move(width() - m_headerRightEnd->width() - 1, 1);
    m_headerRightEnd->raise();
    m_headerRightEnd->show();
  } else {
    m_headerRightEnd->hide();
  }
  placeArrow();
}

void WorksTableWidget::placeArrow() {
  m_sortArrow->adjustSize();
  // The arrow is a child of the table and does not follow the header by itself, so it is placed
  // anew after each sort and resize. For a column that starts at 360 it goes to x 412.
  m_sortArrow->move(m_header->sectionPosition(m_sortedColumn) + k_arrow_x, k_arrow_y);
}
