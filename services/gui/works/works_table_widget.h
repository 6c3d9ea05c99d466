#pragma once
// The table of the local works: one row per work with its name, date, size
// and duration, and in the last column a strip of four buttons (upload to
// either site, open the folder, delete). It sorts when a header is clicked,
// shows its own sort arrow, highlights the name under the pointer and shows
// a bubble tip over the row buttons.
//
// Row strips exist only for the rows in view (and a few around them): a
// list of thousands of works costs what the view shows. The table keeps a
// small pool of strips and hands them to the rows coming into view, placed
// over the action cells; nothing is made or destroyed while scrolling. A
// row carries its work's uuid and file id in its name item, so a strip
// given to a row after a scroll, a sort or a delete belongs to the same
// work. Every strip's requests leave through the table's own signals. UI
// thread only.

#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>

#include <string>
#include <vector>

#include "services/gui/core/feature_type.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class BubbleWarningWidget;
class QHeaderView;

// Items that sort by the value they hold, not by their text.
class WorksSizeTableWidgetItem : public QTableWidgetItem {
 public:
  WorksSizeTableWidgetItem() : QTableWidgetItem(1000) {}
  void setValue(quint64 bytes) { m_value = bytes; }
  quint64 value() const { return m_value; }
  bool operator<(const QTableWidgetItem& other) const override;

 private:
  quint64 m_value = 0;
};

class WorksDurationTableWidgetItem : public QTableWidgetItem {
 public:
  WorksDurationTableWidgetItem() : QTableWidgetItem(1000) {}
  void setValue(qint64 microseconds) { m_value = microseconds; }
  qint64 value() const { return m_value; }
  bool operator<(const QTableWidgetItem& other) const override;

 private:
  qint64 m_value = 0;
};

// The button strip of one row.
class WorksOperateWidget : public QWidget {
  Q_OBJECT
 public:
  // file_id -100 in notify_upload_pl marks the first site.
  static constexpr int k_first_site = -100;

  WorksOperateWidget(QWidget* parent, FeatureType kind, int file_id, const std::wstring& uuid);

  // Gives the strip to another work.
  void assign(FeatureType kind, int file_id, const std::wstring& uuid);
  const std::wstring& uuid() const { return m_uuid; }
  int fileId() const { return m_fileId; }
  bool isAlternateRow() const { return m_alternate; }
  // 1 on the row under the pointer, else 0.1: the strip is then painted
  // faintly from a picture of itself and its buttons are hidden.
  qreal opacity() const { return m_lit ? 1.0 : 0.1; }
  // The pointer entered or left the strip's row.
  void enterRow();
  void leaveRow();
  QCustomizeCssPushButton* button(int index) const { return m_buttons[index]; }

 signals:
  void notify_upload_pl(FeatureType kind, int file_id, std::wstring uuid);
  void notify_open_file_path(FeatureType kind, int file_id, std::wstring uuid);
  bool notify_delete_works(FeatureType kind, int file_id, std::wstring uuid, QPoint point);
  void notify_prompt_tips(int btn_type, bool is_enter, QString prompt_text, QPoint pt);
  // The pointer came onto the strip itself (it covers the row's action
  // cell, so the table's own view does not see that move).
  void notify_pointer_entered(WorksOperateWidget* strip);

 public slots:
  void click_upload_vs();
  void click_upload_pl();
  void click_file_path();
  void click_delete();
  void set_alternate_row(bool is_alter);
  void responseBtnOperation(CustomizeButtonOperation oper, QCustomizeCssPushButton* srcBtn);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setLit(bool lit);
  // Hides the tip of the strip's buttons.
  void hideTip();
  // The strip as drawn lit (background and buttons), for the faint look.
  const QPixmap& litPicture();

  QCustomizeCssPushButton* m_buttons[4];
  QPixmap m_white;
  QPixmap m_gray;
  bool m_lit = false;
  FeatureType m_kind;
  int m_fileId;
  bool m_alternate = false;
  std::wstring m_uuid;
};

class WorksTableWidget : public QTableWidget {
  Q_OBJECT
 public:
  static constexpr int k_row_height = 45;
  static constexpr int k_header_height = 40;
  enum Column { NameColumn = 0, DateColumn, SizeColumn, DurationColumn, ActionColumn };
  // Roles of the name item that name the row's work.
  static constexpr int k_uuid_role = Qt::UserRole;
  static constexpr int k_file_id_role = Qt::UserRole + 1;

  explicit WorksTableWidget(QWidget* parent);
  ~WorksTableWidget() override;

  // The kind of the works shown; the strips report it.
  void setKind(FeatureType kind) { m_kind = kind; }
  FeatureType kind() const { return m_kind; }

  // Removes every row; the strips go back to the pool.
  void clearRows();
  // The row whose work has this uuid; -1 when there is none.
  int rowOfUuid(const std::wstring& uuid) const;
  // Removes the row and its strip; the other strips keep their alternation.
  void removeWorkRow(int row);
  // Gives strips to the rows in view (taking them from the rows that left
  // it) and places them; runs by itself after scrolls, resizes and sorts.
  void updateStrips();
  // Rows were appended: once the current batch is in, the table sorts them
  // into the shown order and lays out its strips and header once.
  void rowsAppended();
  // Runs what rowsAppended scheduled now (the tests and the benchmark).
  void flushAppended();
  // The row's strip while it exists.
  WorksOperateWidget* stripAt(int row) const;
  int sortedColumn() const { return m_sortedColumn; }
  const QLabel* sortArrow() const { return m_sortArrow; }
  const QLabel* headerRightEnd() const { return m_headerRightEnd; }
  BubbleWarningWidget* bubble() const { return m_bubble; }
  // The up or down arrow picture shown, for the tests.
  bool arrowShowsDescending() const { return m_arrowDescending; }
  int rowUnderPointer() const { return m_rowUnderPointer; }

 signals:
  // Requests of the rows' strips.
  void notify_upload_pl(FeatureType kind, int file_id, std::wstring uuid);
  void notify_open_file_path(FeatureType kind, int file_id, std::wstring uuid);
  void notify_delete_works(FeatureType kind, int file_id, std::wstring uuid, QPoint point);

 public slots:
  void click_header_section(int index);
  void entered_header_section(int logicalIndex);
  void switch_feature();
  void prompt_tips(int btn_type, bool is_enter, QString prompt_text, QPoint pt);
  void responseEntered(QModelIndex index);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void setupTable();
  void placeHeaderOverlay();
  void placeArrow();
  void restoreHighlightedName();
  void setAlternation();
  WorksOperateWidget* makeStrip();
  // Returns every strip to the pool (the rows are about to move).
  void releaseStrips();
  void releaseStrip(std::size_t index, bool hide = true);
  void placeStrips();
  void stripEntered(WorksOperateWidget* strip);

  // Strips and the row each one shows (-1: in the pool, hidden).
  struct PooledStrip {
    WorksOperateWidget* strip;
    int row;
    QString uuid;
  };
  std::vector<PooledStrip> m_strips;

  QHeaderView* m_header;
  QTableWidgetItem* m_highlighted = nullptr;
  int m_rowUnderPointer = 0;
  BubbleWarningWidget* m_bubble;
  QLabel* m_sortArrow;
  QLabel* m_headerRightEnd;
  int m_sortedColumn = 0;
  bool m_arrowDescending = true;
  FeatureType m_kind = FeatureNone;
  bool m_updatingStrips = false;
  bool m_appendPending = false;
  QTimer* m_appendTimer;
};
