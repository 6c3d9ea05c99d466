/*
 * Holds the common base of the effect owners, with its loading line, and the panel that lays tiles
 * out in a grid. A tile's report arrives in responseEffectWndOperation, goes on to the panel's
 * wrapper and then moves the selection mark or remembers the tile for deletion. deleteResourceWnd
 * takes the remembered tile through removeTile, which asks the engine whether the material is in
 * use, and leaves the actual delete to a queued request. m_pending owns those requests until
 * slotProcessPost runs them or the panel is destroyed.
 */
#include "services/gui/effectarea/qresource_panel.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/effectarea/effects_unavailable.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

// One shared runner for all panels; while it is empty, showInUseWarning falls back to WarningWnd.
QResourcePanel::WarningRunner& warningRunner() {
  static QResourcePanel::WarningRunner runner;
  return runner;
}

void showInUseWarning(QWidget* over) {
  const QString text = QStringLiteral("素材已经在使用中，不能删除!");
  if (warningRunner())
    warningRunner()(over, text);
  else
    WarningWnd::askWarning(over, text, false, false, QString());
}

}  // namespace

// A QWidget subclass does not draw its style sheet background by itself; drawing PE_Widget in the
// paint event does it.
void paintStyledBackground(QWidget* widget) {
  QStyleOption option;
  option.initFrom(widget);
  QPainter painter(widget);
  widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

QPanelOwnerWnd::QPanelOwnerWnd(QWidget* parent, EffectType type) : QWidget(parent), m_type(type) {}

void QPanelOwnerWnd::setLoaded(bool on) {
  m_loaded = on;
  refreshLoadingLine();
}

void QPanelOwnerWnd::refreshLoadingLine() {
  // An owner that never called showLoadingLine has no label, yet setLoaded must still work for it.
  if (!m_loading) return;
  // Asked for again at each refresh while nothing is loaded, so the line can follow a changed
  // state.
  if (!m_loaded) m_loading->setText(effectsLoadingLine(m_type));
  m_loading->setVisible(!m_loaded);
}

// The label is made once; a further call only moves it and refreshes its text and visibility.
void QPanelOwnerWnd::showLoadingLine(int top) {
  if (!m_loading) {
    m_loading = new QLabel(this);
    m_loading->setObjectName(QStringLiteral("loading_QPanelOwnerWnd"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setWordWrap(true);
    m_loading->setStyleSheet(QStringLiteral("color:#999999;font-size:12px;"));
  }
  m_loadingTop = top;
  refreshLoadingLine();
  placeLoadingLine();
}

void QPanelOwnerWnd::moveLoadingLine(int top) {
  m_loadingTop = top;
  placeLoadingLine();
}

void QPanelOwnerWnd::placeLoadingLine() {
  if (!m_loading) return;
  m_loading->setGeometry(0, m_loadingTop, width(), 40);
  // Siblings made after the label would otherwise cover it.
  m_loading->raise();
}

// Does nothing by default, so owners without categories need not override it.
void QPanelOwnerWnd::addCategoryPanel(const std::vector<EffectInfo*>*, const std::wstring&) {}

void QPanelOwnerWnd::paintEvent(QPaintEvent*) { paintStyledBackground(this); }

void QResourcePanel::setWarningRunner(WarningRunner runner) { warningRunner() = std::move(runner); }

QResourcePanel::QResourcePanel(QWidget* parent, const std::wstring& categoryId, int tag)
    : QWidget(parent), m_tag(tag), m_category(categoryId) {
  // The numbers 0, 1 and 2 given to the three buttons come back as userValue() in
  // responseBtnClicked and must match its cases.
  const ButtonFrames arrows{0, 1, 2, 1, 3, 4};
  m_previous = new QCustomizePushButton(
      QString(), this, QStringLiteral("res/frame/effectpanel/stuff_page_left.png"), 0, arrows);
  m_next = new QCustomizePushButton(
      QString(), this, QStringLiteral("res/frame/effectpanel/stuff_page_right.png"), 1, arrows);
  m_confirm = new QCustomizePushButton(QStringLiteral("确定"), this, 2);
  m_pageEdit = new QLineEdit(this);
  m_pageLabel =
      new QCustomizeLabel(QString(), this, false, QColor(197, 197, 197), QColor(51, 180, 233));
  m_previous->hide();
  m_previous->setButtonDisabled(true);
  m_next->hide();
  m_pageEdit->hide();
  m_pageEdit->setText(QStringLiteral("%1").arg(1));
  m_confirm->hide();
  m_pageLabel->hide();
  for (QCustomizePushButton* b : {m_previous, m_next, m_confirm})
    connect(b, &QCustomizePushButton::notifyButtonParentOperation, this,
            &QResourcePanel::responseBtnClicked);
  // Queued, so a request runs only after control is back in the event loop and the signal of the
  // tile it deletes has returned.
  connect(this, &QResourcePanel::notifyPostSignal, this, &QResourcePanel::slotProcessPost,
          Qt::QueuedConnection);
}

// Frees the requests that have not run; Qt drops queued calls to a destroyed receiver, so nobody
// else would.
QResourcePanel::~QResourcePanel() {
  for (void* p : m_pending) delete static_cast<KGloble::ui_to_do_param*>(p);
}

// Rounds up: with 12 tiles to a page, 13 tiles give (13 + 11) / 12 = 2 pages and no tiles give 0.
int QResourcePanel::pageCount() const {
  return (m_tiles.size() + kTilesPerPage - 1) / kTilesPerPage;
}

void QResourcePanel::paintEvent(QPaintEvent*) { paintStyledBackground(this); }

void QResourcePanel::resizeEvent(QResizeEvent*) {
  // m_layout is false while layoutTiles resizes the panel itself, which keeps the two from calling
  // each other endlessly.
  if (m_layout) layoutTiles(0, 0);
}

// Fills rows from the left and then sets the panel's height. With tiles 84 wide and a panel 300
// wide, (300 - 22) / 87 gives 3 columns, at x = 11, 98 and 185. The first tile's size decides the
// column count and the height, so the tiles should be of one size.
void QResourcePanel::layoutTiles(int x, int y) {
  if (m_tiles.isEmpty()) return;
  QResourceWndBase* first = m_tiles.first();
  const int columns = (width() - x - 22) / (first->width() + 3);
  int c = 0;
  int r = 0;
  for (QResourceWndBase* tile : m_tiles) {
    tile->move((tile->width() + 3) * c + x + 11, (tile->height() + 3) * r + y + 18);
    tile->show();
    tile->raise();
    // If not even one column fits, c stays 0 and the tiles share the first cell until a wider
    // resize lays them out again.
    if (columns > 0 && ++c >= columns) {
      c = 0;
      ++r;
    }
  }
  // A full last row has moved r on to the row after it already.
  const int rows = c == 0 && r > 0 ? r : r + 1;
  // Seven tiles in three columns end with r = 2 and c = 1, so three rows; six end with r = 2 and c
  // = 0, so two. A panel that needs more height than its parent grows past it, otherwise it takes
  // the parent's size.
  const int needed = y + 18 + (first->height() + 3) * rows + kBottomShadeHeight;
  m_layout = false;
  QWidget* parent = parentWidget();
  if (parent && parent->height() < needed)
    resize(width(), needed);
  else if (parent)
    resize(parent->width(), parent->height());
  m_layout = true;
}

void QResourcePanel::addTile(QResourceWndBase* tile) {
  if (tile) m_tiles.append(tile);
}

// Needs a tile with a record, which removeTile checks first. The kind TileTransition decides the
// cast to TransitionInfo and which question the engine gets.
bool QResourcePanel::materialInUse(QResourceWndBase* tile) {
  EffectInfo* record = tile->effectRecord();
  bo::common::Json_Document answer;
  if (tile->kind() == TileTransition) {
    auto* transition = static_cast<TransitionInfo*>(record);
    GuiMultimediaCommand command("multimedia.is_transition_in_use");
    bo::common::json_put_wstring(command.payload, L"fade_id", std::to_wstring(transition->fade_id));
    // Only a readable "is_use" of false lets the files go: a missing or
    // unreadable answer keeps them.
    if (!answer.parse(command.send())) return true;
    const std::wstring value = answer.get_string(L"is_use");
    return !(value == L"false" || value == L"0");
  }
  GuiMultimediaCommand command("multimedia.check_effect_in_use");
  bo::common::json_put_wstring(command.payload, L"uuid", record->uuid);
  if (!answer.parse(command.send())) return true;
  const std::wstring value = answer.get_string(L"ret");
  // Anything but "0" counts as in use, so an unexpected answer keeps the material.
  return value != L"0";
}

// Takes the tile off the list but does not delete it; that is left to the caller. A tile without a
// record goes without a question to the engine. On false the list is unchanged.
bool QResourcePanel::removeTile(QResourceWndBase* tile) {
  if (!tile || !m_tiles.contains(tile)) return false;
  if (EffectInfo* record = tile->effectRecord()) {
    if (materialInUse(tile)) {
      showInUseWarning(this);
      return false;
    }
    DataCenterMgr::instance().removeMaterial(record->effect_type, record->uuid);
    if (tile->kind() == TileTheme) emit notifyPanelWrapperOperation(ResourceThemeRemoved, record);
  }
  m_tiles.removeAll(tile);
  return true;
}

// Clears the mark of all other tiles, unlike markFirstTile, which leaves them alone.
void QResourcePanel::selectFirstTile() {
  if (m_tiles.isEmpty()) return;
  for (int i = 0; i < m_tiles.size(); ++i) {
    m_tiles[i]->setSelectedMark(i == 0);
    m_tiles[i]->update();
  }
}

void QResourcePanel::selectTileAt(int index) {
  for (QResourceWndBase* tile : m_tiles) {
    if (!tile->isSelectedMark()) continue;
    tile->setSelectedMark(false);
    tile->update();
    // Stopping at the first marked tile relies on at most one being marked.
    break;
  }
  // A negative index selects the first tile; one past the end leaves no tile marked.
  if (index < 0) index = 0;
  if (index < m_tiles.size()) m_tiles[index]->setSelectedMark(true);
  if (m_tiles.size() <= kTilesPerPage) {
    update();
    return;
  }
  // Index 14 with 12 tiles to a page gives page 1, the second, as m_page counts from 0.
  if (index / kTilesPerPage < pageCount()) m_page = index / kTilesPerPage;
  layoutTiles(0, 0);
}

void QResourcePanel::responseEffectWndOperation(QResourceWndBase* tile, void* data) {
  if (!tile || !data) return;
  auto* report = static_cast<TileReport*>(data);
  // The report goes up before the mark moves. If a receiver clears the tiles meanwhile, the sender
  // is still valid below, because clearTiles uses deleteLater().
  if (report->operation != TileOtherPress && report->operation != TileOtherRelease)
    emit notifyPanelWrapperOperation(ResourceApplied, report);
  if (report->selects && report->operation == TileLeftRelease) {
    for (QResourceWndBase* t : m_tiles) {
      if (!t->isSelectedMark()) continue;
      t->setSelectedMark(false);
      t->update();
      break;
    }
    tile->setSelectedMark(true);
    tile->update();
    return;
  }
  if (report->kind >= TileNoTheme && report->kind <= 21) return;
  // deleteResourceWnd later acts on this tile; the kinds returned on above are never remembered
  // and so cannot be deleted that way.
  if (report->operation == TileOtherRelease && report->kind != TileOutputSize) m_remembered = tile;
}

void QResourcePanel::updatePageControls() {
  m_previous->setButtonDisabled(m_page == 0);
  m_next->setButtonDisabled(pageCount() == m_page + 1);
  m_pageEdit->setText(QStringLiteral("%1").arg(m_page + 1));
  m_pageLabel->setText(QStringLiteral("/%1").arg(pageCount()));
  layoutTiles(0, 0);
}

void QResourcePanel::responseBtnClicked(CustomizeButtonOperation oper,
                                        QCustomizePushButton* button) {
  if (oper != ButtonReleased || !button) return;
  switch (button->userValue()) {
    case 0: m_page = std::max(0, m_page - 1); break;
    case 1: {
      // The last page is the page count less one (also at an exact multiple of 12).
      const int last = std::max(0, pageCount() - 1);
      m_page = std::min(last, m_page + 1);
      break;
    }
    case 2: {
      bool ok = false;
      const int n = m_pageEdit->text().toInt(&ok, 10);
      // A number out of range or unreadable text keeps the page, and updatePageControls then
      // writes the current number back into the field.
      if (ok && n > 0 && n <= pageCount()) m_page = n - 1;
      break;
    }
    default: return;
  }
  updatePageControls();
}

// Does nothing without a remembered tile or when removeTile refuses.
void QResourcePanel::deleteResourceWnd() {
  QResourceWndBase* tile = m_remembered;
  if (!removeTile(tile)) return;
  if (EffectInfo* record = tile->effectRecord()) {
    auto* job = new EffectJob;
    job->type = record->effect_type;
    job->effect = record;
    job->category_id = record->category_id;
    DataCenterMgr::instance().postLogoJob(job);
  }
  // The tile may be the sender of the report that led here: delete it once
  // its signal has returned.
  QPointer<QResourceWndBase> doomed(tile);
  // The QPointer turns null if the tile is destroyed before the request runs, and deleting null
  // does nothing.
  auto* request = new KGloble::ui_to_do_param([this, doomed] {
    if (doomed && m_remembered == doomed) m_remembered = nullptr;
    delete doomed.data();
  });
  // Must be listed before the emit, since slotProcessPost ignores a request it cannot find here.
  m_pending.push_back(request);
  emit notifyPostSignal(request);
  // Cleared at once, so a second delete command cannot reach the same tile.
  if (m_remembered == tile) m_remembered = nullptr;
  const int count = pageCount();
  // Deleting the 13th tile while on page 1 leaves one page, so m_page falls back to 0.
  if (m_page > count - 1) m_page = std::max(0, count - 1);
  if (m_page == 0) m_previous->setButtonDisabled(true);
  if (count == m_page + 1) m_next->setButtonDisabled(true);
  if (count <= 1) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_previous, m_next, m_confirm, m_pageEdit, m_pageLabel})
      w->hide();
  }
  m_pageEdit->setText(QStringLiteral("%1").arg(m_page + 1));
  m_pageLabel->setText(QStringLiteral("/%1").arg(count));
  layoutTiles(0, 0);
}

// Looks the pointer up before using it, and takes it off the list before running it so that the
// destructor cannot free it a second time.
void QResourcePanel::slotProcessPost(void* p) {
  if (!p) return;
  auto it = std::find(m_pending.begin(), m_pending.end(), p);
  if (it == m_pending.end()) return;
  m_pending.erase(it);
  auto* request = static_cast<KGloble::ui_to_do_param*>(p);
  if (request->has_work()) request->run();
  delete request;
}

// Does not lay the tile out; call layoutTiles once the tiles are added. The direct connection lets
// the panel read the report while the tile still holds it.
void QResourcePanel::addConnectedTile(QResourceWndBase* tile) {
  if (!tile) return;
  connect(tile, &QResourceWndBase::notifyEffectPanelOperation, this,
          &QResourcePanel::responseEffectWndOperation, Qt::DirectConnection);
  tile->resize(84, 106);
  addTile(tile);
}

void QResourcePanel::markFirstTile() {
  if (!m_tiles.isEmpty()) m_tiles.first()->setSelectedMark(true);
}

// Null for an index out of range; tileByUuid relies on this when indexOfUuid returns -1.
QResourceWndBase* QResourcePanel::tileAt(int index) const {
  return index >= 0 && index < m_tiles.size() ? m_tiles[index] : nullptr;
}

// The list is emptied first, so nothing reaches the old tiles through the panel. They are hidden
// at once because deleteLater() frees them only later.
void QResourcePanel::clearTiles() {
  const QList<QResourceWndBase*> tiles = m_tiles;
  m_tiles.clear();
  m_remembered = nullptr;
  // A tile may be in its own signal (a click that reloads its category).
  for (QResourceWndBase* tile : tiles) {
    tile->hide();
    tile->deleteLater();
  }
}

void QResourcePanel::refreshTileByUuid(const std::wstring& uuid) {
  for (QResourceWndBase* tile : m_tiles)
    if (tile->effectRecord() && tile->effectRecord()->uuid == uuid) tile->reloadLogo();
}

int QResourcePanel::indexOfUuid(const std::wstring& uuid) const {
  for (int i = 0; i < m_tiles.size(); ++i)
    if (m_tiles[i]->effectUuidText() == uuid) return i;
  return -1;
}

QResourceWndBase* QResourcePanel::tileByUuid(const std::wstring& uuid) const {
  return tileAt(indexOfUuid(uuid));
}

// An unknown uuid leaves the present selection as it is.
void QResourcePanel::selectUuid(const std::wstring& uuid) {
  const int index = indexOfUuid(uuid);
  if (index >= 0) selectTileAt(index);
}

// Calls the tile's release handler directly with a left button event, so a choice made by the
// program runs the same handler as a person's click. No press comes before it.
void QResourcePanel::clickUuid(const std::wstring& uuid) {
  QResourceWndBase* tile = tileByUuid(uuid);
  if (!tile) return;
  QMouseEvent click(QEvent::None, QPointF(0, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  tile->mouseReleaseEvent(&click);
}
