#pragma once
// The grid of the material centre: the records of the chosen sub-category
// (or of all of them) as tiles, one page at a time, as many as the grid's
// size holds. It tells the page-number bar the page count and the current
// page. UI thread only.

#include <map>
#include <string>
#include <vector>

#include <QList>
#include <QRecursiveMutex>

#include "services/gui/widgets/qbase_client.h"

class MaterialItem;
struct EffectInfo;

class MaterialPanel : public QBaseClient {
  Q_OBJECT
 public:
  explicit MaterialPanel(QWidget* parent = nullptr);
  ~MaterialPanel() override;

  // id "0" with the name "全部" shows every category of the type in turn.
  void load_effects(int type, const std::wstring& id, const std::wstring& name);
  void clear_items();
  // Shows the record's tile again when it is on the page.
  void update_item(EffectInfo* record);
  // The tile showing the record of uuid on this page, or null.
  MaterialItem* itemFor(const std::wstring& uuid) const;

  int pageCount() const { return m_pageCount; }
  int currentPage() const { return m_currentPage; }
  int pageSize() const { return m_pageSize; }
  int rows() const { return m_rows; }
  int columns() const { return m_columns; }
  int total() const { return m_total; }
  int effectType() const { return m_type; }
  const QList<MaterialItem*>& items() const { return m_items; }

 signals:
  void notify_page_count(int count, int page, bool laid_out_anew);
  void notify_open_login_wnd(QWidget* tile);

 public slots:
  void recv_goto_page(int page);
  void slotSubscribe(void* record, bool& ok);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void compute_layout(int first_index);
  void goto_page(int page, bool laid_out_anew);
  void add_item(EffectInfo* record, int index);
  void remove_page();
  EffectInfo* recordAt(int global_index) const;

  QList<MaterialItem*> m_items;
  std::vector<const std::vector<EffectInfo*>*> m_lists;
  std::vector<int> m_ends;
  std::map<std::wstring, MaterialItem*> m_tiles;
  int m_pageSize = 0;
  int m_pageCount = 0;
  int m_currentPage = -1;
  int m_rows = 0;
  int m_columns = 0;
  int m_total = 0;
  int m_type = 0;
  bool m_allMode = false;
  QRecursiveMutex m_lock;
};
