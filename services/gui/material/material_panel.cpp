/*
 * Lays out the records of one category, or of a whole type, as pages of tiles. load_effects
 * collects pointers to the data centre's lists, compute_layout derives rows, columns and pages
 * from the widget's size, and goto_page announces the page and builds its tiles through recordAt
 * and add_item. The lists and records are borrowed, so they must stay in place until clear_items
 * or the next load. The lock has to be recursive, because load_effects holds it while clear_items
 * and goto_page take it again.
 */
#include "services/gui/material/material_panel.h"

#include <QApplication>

#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/material/material_item.h"
#include "services/gui/material/material_widget_look.h"
#include "services/gui/material/subscribe_dialog.h"
#include "services/gui/material/user_queries.h"
#include "services/gui/widgets/qdialog_ui_parent.h"

namespace {

constexpr int kRowHeight = 132;
constexpr int kColumnWidth = 118;

bool all_categories(const std::wstring& id, const std::wstring& name) {
  return id == L"0" && name == L"全部";
}

}  // namespace

MaterialPanel::MaterialPanel(QWidget* parent) : QBaseClient(parent) {
  material::applyMaterialLook(this);
}

MaterialPanel::~MaterialPanel() { clear_items(); }

void MaterialPanel::load_effects(int type, const std::wstring& id, const std::wstring& name) {
  QMutexLocker guard(&m_lock);
  clear_items();
  m_type = type;
  DataCenterMgr& dc = DataCenterMgr::instance();
  m_allMode = all_categories(id, name);
  if (m_allMode) {
    const auto* categories = dc.subTabNames(type);
    if (!categories) return;
    for (const EffectCategory& c : *categories) {
      const auto* list = dc.effects(type, c.category_name);
      if (!list) continue;
      m_total += static_cast<int>(list->size());
      m_lists.push_back(list);
      m_ends.push_back(m_total);
    }
  } else if (const auto* list = dc.effectsByCategoryId(type, id)) {
    m_total = static_cast<int>(list->size());
    m_lists.push_back(list);
  }
  // clear_items left -1 and 0 in these two, so the product is 0 and a load starts on the first
  // page.
  compute_layout(m_currentPage * m_pageSize);
}

// first_index is the record to keep in view. A grid 600 wide and 530 high holds 5 columns and 4
// rows, so 45 records need 3 pages. If it shrinks to 12 tiles, the page that began at record 40
// becomes page 40 / 12 = 3. Below a height of 122 no row fits, and the tiles stay as they were.
void MaterialPanel::compute_layout(int first_index) {
  m_rows = (height() + 10) / kRowHeight;
  m_columns = (width() - 100) / kColumnWidth + 1;
  if (m_total == 0 || m_rows < 1 || m_columns < 1) return;
  m_pageSize = m_rows * m_columns;
  m_pageCount = m_total / m_pageSize + (m_total % m_pageSize ? 1 : 0);
  m_currentPage = first_index < 0 ? 0 : first_index / m_pageSize;
  goto_page(m_currentPage, true);
}

void MaterialPanel::resizeEvent(QResizeEvent* event) {
  QBaseClient::resizeEvent(event);
  QMutexLocker guard(&m_lock);
  if (m_total > 0) compute_layout(m_currentPage * m_pageSize);
}

void MaterialPanel::recv_goto_page(int page) { goto_page(page, false); }

void MaterialPanel::remove_page() {
  for (MaterialItem* tile : m_items) {
    tile->show_item(nullptr);
    delete tile;
  }
  m_items.clear();
  m_tiles.clear();
}

// m_ends holds running totals: lists of 3 and 5 records give 3 and 8, so index 4 is record 1 of
// the second list. An empty list repeats the total before it and is passed over.
EffectInfo* MaterialPanel::recordAt(int index) const {
  if (!m_allMode) return m_lists.empty() ? nullptr : (*m_lists[0])[static_cast<std::size_t>(index)];
  int start = 0;
  for (std::size_t k = 0; k < m_lists.size(); ++k) {
    if (index < m_ends[k]) return (*m_lists[k])[static_cast<std::size_t>(index - start)];
    start = m_ends[k];
  }
  return nullptr;
}

// A page out of range is ignored before any tile is removed.
void MaterialPanel::goto_page(int page, bool laid_out_anew) {
  if (page < 0 || page >= m_pageCount) return;
  remove_page();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    QMutexLocker guard(&m_lock);
    m_currentPage = page;
    emit notify_page_count(m_pageCount, page, laid_out_anew);
    const int first = page * m_pageSize;
    const int end = std::min(first + m_pageSize, m_total);
    for (int i = first; i < end; ++i)
      if (EffectInfo* record = recordAt(i)) add_item(record, i);
  }
  QApplication::restoreOverrideCursor();
}

// index counts across pages, which still gives the right cell because a page starts at a multiple
// of rows times columns: with 4 rows of 5, index 27 lands in column 2, row 1.
void MaterialPanel::add_item(EffectInfo* record, int index) {
  if (m_columns < 1) return;
  auto* tile = new MaterialItem(this);
  tile->set_category(m_type, record->category_id, record->category_name);
  tile->show_item(record);
  connect(tile, qOverload<QWidget*>(&MaterialItem::notify_open_login_wnd), this,
          &MaterialPanel::notify_open_login_wnd);
  connect(tile, &MaterialItem::notify_subscribe_wnd, this, &MaterialPanel::slotSubscribe);
  tile->move((index % m_columns) * kColumnWidth + 20, ((index / m_columns) % m_rows) * kRowHeight);
  tile->show();
  m_items.append(tile);
  m_tiles[record->uuid] = tile;
}

void MaterialPanel::update_item(EffectInfo* record) {
  if (!record) return;
  QMutexLocker guard(&m_lock);
  const auto it = m_tiles.find(record->uuid);
  if (it != m_tiles.end()) it->second->show_item(record);
}

MaterialItem* MaterialPanel::itemFor(const std::wstring& uuid) const {
  const auto it = m_tiles.find(uuid);
  return it == m_tiles.end() ? nullptr : it->second;
}

void MaterialPanel::clear_items() {
  QMutexLocker guard(&m_lock);
  m_currentPage = -1;
  m_total = m_rows = m_columns = m_pageCount = m_pageSize = 0;
  for (int i = m_items.size() - 1; i >= 0; --i) {
    m_items[i]->show_item(nullptr);
    delete m_items[i];
  }
  m_items.clear();
  m_tiles.clear();
  m_lists.clear();
  m_ends.clear();
}

// ok refers to the sender's variable and keeps its value unless the user is subscribed already or
// accepts the dialog, so the sender must set it beforehand.
void MaterialPanel::slotSubscribe(void* record_pointer, bool& ok) {
  auto* record = static_cast<EffectInfo*>(record_pointer);
  if (!record) return;
  const std::optional<std::wstring> answer = material::checkSubscribe(record->userinfo);
  if (!answer) return;
  if (*answer == L"1") {
    ok = true;
    return;
  }
  // Only a plain "0" asks the user; an answer without a clear state
  // downloads nothing.
  if (*answer != L"0") return;
  auto* card = new subscribedilaog(this);
  QDialogUIParent wrapper(this, card);
  wrapper.setTitle(QString::fromUtf8("订阅"));
  wrapper.resize(card->width() + 4, card->height() + wrapper.titleBarHeight() + 2);
  card->show_author(record->userinfo, record->logo.path);
  if (wrapper.exec() != 1) return;
  const std::optional<std::wstring> subscribed = material::subscribe(record->userinfo);
  ok = subscribed && *subscribed == L"1";
}
