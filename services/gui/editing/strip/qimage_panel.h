#pragma once
// The strip of picture cells (QImageWnd): the photo slide-show's strip and,
// through QConnectVideoPanle, the join list. It lays the cells out (a row of
// 114-pixel slots, a grid, or one row of the cells' own widths), keeps the
// user's selection and the transition mark, moves cells by drag and drop,
// deletes them, shows the play position, and reports to its container:
//
//   panelOperation 0 cell removed, 2 cell moved, 3 cell chosen, 4/10/11
//   forwarded cell codes, 12 refresh, 13 transition pressed (photo mode),
//   14 only the theme cells are left;
//   GuiCmd 37 with an int* selection state: -1 nothing, 0 one cell, 1 a
//   transition mark or a sound track only, 2 a theme cell among the
//   selection, 3 several cells.
//
// The container creates the cells as children of the strip, connects their
// notifyParentOperation to responseChildEvent, appends them and then lays
// them out (arrangeCells(0, cellCount(), false)). The strip owns the cells
// it holds; a removed cell is deleted once control is back in the event
// loop (it may be the sender of the report that removed it). In a scroll
// area, cells far outside the view are hidden, so that laying out, zooming
// and scrolling cost what the view shows rather than the strip's length;
// their geometry is always kept. Theme cells (pre-video first,
// post-video last) never move and are removed through the effect panels, not deleted here. UI
// thread only.

#include <QLabel>
#include <QList>
#include <QPen>
#include <QPointer>

#include "services/gui/editing/strip/qimage_wnd.h"
#include "services/gui/editing/strip/qpanel.h"

class QDragWnd;
class QEffectPanelContainerWrapper;
class QHover;
class QVideoPlayIndexWnd;

// The frame laid over the cell under the mouse (drawn by its style sheet).
class QHover : public QWidget {
  Q_OBJECT
 public:
  explicit QHover(QWidget* strip);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The dimmed picture that follows the mouse during a drag.
class QDragWnd : public QWidget {
  Q_OBJECT
 public:
  QDragWnd(QWidget* strip, const QImage* picture);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage* m_picture;  // the dragged cell's, not owned
};

class QImagePanel : public QPanel {
  Q_OBJECT
 public:
  // photoLayout: 114-pixel slots (photo strip); off: one row of the cells'
  // own widths (join list).
  QImagePanel(QWidget* container, bool photoLayout);
  ~QImagePanel() override;

  void appendCells(const QList<QWidget*>& cells) override;
  void appendCell(QWidget* cell) override;
  void deleteCell(QWidget* cell) override;
  void clearPanel() override;
  void arrangeCells(int from, int to, bool extra) override;
  void setHorizontal(bool horizontal) override;
  int cellCount() const override { return m_cells.size(); }
  bool containsX(int length) const override;
  bool isHorizontal() const override { return m_horizontal; }
  void selectAll() override;
  void onContainerCmd(GuiCmd cmd, void* data) override;
  void setScrollArea(QCustomizeScrollArea* area) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Moves the play-position marker and its time tip to a position (µs).
  virtual void setPlayPosition(qint64 pos);
  virtual qint64 playPosition() const { return m_playPosition; }
  // Reports a cell's codes onwards: 5 → 11, 8 → 4, 9 → 10.
  virtual void forwardChildOperation(QOperationEvent code, const QOperationEventParam& param);
  virtual void resetPanel();
  // Forgets the join list's marked cell; nothing in the photo strip.
  virtual void forgetMarkedCell() {}

  // Start time of a cell (pre-video length + the durations before it); for
  // a cell not in the strip the total length; 0 without cells.
  qint64 cellStartTime(const QImageWnd* cell) const;
  // Index of the first cell whose end (counted from 0, without the pre-video
  // length) lies after pos; the last index when none; -1 without cells.
  int cellIndexAt(qint64 pos) const;
  // The cell at an index; the first cell for index == count; null otherwise.
  QImageWnd* cellAt(int index) const;
  QImageWnd* firstCell() const;
  QImageWnd* lastCell() const;
  QImageWnd* nextCell(const QImageWnd* cell) const;
  QImageWnd* cellAtPoint(int x, int y) const;
  qint64 durationOf(const QImageWnd* cell) const;
  void setCellsDuration(qint64 d, bool all);

  QImageWnd* firstSelectedCell();
  bool isSelected(const QImageWnd* cell) const;
  void setSelected(QImageWnd* cell, bool selected);
  void clearSelection();
  void clearTransitionMark();
  // 0 transition mark and sound-row selection; 1 selection and sound row;
  // 2 selection and transition mark; -1 all three.
  void clearMarks(int mode);
  int selectionState() const;
  void reportSelectionState();
  // Tells the effect area what each boundary of the photo strip gets (the
  // cells' transitions and the marked one).
  void tellTransitions();
  void removeThemeCells();
  void requestRefresh();
  void collectThumbnailAddresses(QList<qint64>& addresses) const;

  const QList<QImageWnd*>& cells() const { return m_cells; }
  const QList<QImageWnd*>& selection() const { return m_selection; }
  QImageWnd* pressedCell() const { return m_pressed; }
  QImageWnd* hoveredCell() const { return m_hovered; }
  QImageWnd* transitionMarkedCell() const { return m_marked; }
  QWidget* hoverFrame() const;
  QLabel* moveLine() const { return m_moveLine; }
  QLabel* musicNameLabel() const { return m_musicName; }
  QVideoPlayIndexWnd* playMarker() const { return m_marker; }
  QWidget* dragPicture() const;
  bool isPhotoLayout() const { return m_photoLayout; }
  bool isPlaying() const { return m_playing; }
  void setPreVideoLength(qint64 us) { m_preVideoLength = us; }
  void setPostVideoLength(qint64 us) { m_postVideoLength = us; }
  qint64 preVideoLength() const { return m_preVideoLength; }
  qint64 postVideoLength() const { return m_postVideoLength; }
  // The effect panels beside the play window; null leaves out the effect
  // side of transition presses and theme or music deletions.
  void setEffectContainer(QEffectPanelContainerWrapper* container) { m_effects = container; }
  // A widget the container lays over the strip; the strip deletes it on
  // reset and with itself.
  void setExtraWidget(QWidget* widget);

 signals:
  void notifyDraw(QDrawflag flag, QPen pen, bool on);

 public slots:
  void responseChildEvent(QOperationEvent event, QOperationEventParam param) override;
  void responseIndexWndCmd(QOperationEvent event, QOperationEventParam param) override;
  void clickDelete();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;

  void moveEvent(QMoveEvent* event) override;
  // Shows the cells in and near the scroll area's view and hides the rest.
  void showCellsInView();

  // Asks the effect panels to remove the theme (an empty select event).
  void postThemeRemoval();
  void emitChosen(QImageWnd* cell);
  // Drops every reference to a cell that is about to go.
  virtual void forgetCell(QImageWnd* cell);
  void moveCell(QImageWnd* target, QImageWnd* pressed, bool afterLast);

  QImageWnd* m_pressed = nullptr;
  QImageWnd* m_hovered = nullptr;
  QLabel* m_musicName;
  QList<QImageWnd*> m_selection;
  QImageWnd* m_marked = nullptr;
  QImageWnd* m_firstSelected = nullptr;  // cache, cleared when the selection changes
  QDragWnd* m_drag = nullptr;
  QPointer<QWidget> m_extra;  // owned; made by the containers, deleted on reset
  qint64 m_preVideoLength = 0;
  qint64 m_postVideoLength = 0;
  bool m_horizontal = true;
  bool m_photoLayout;
  int m_moveLineX = 0;
  int m_moveLineY = 0;
  qint64 m_playPosition = 0;
  QVideoPlayIndexWnd* m_marker;
  QHover* m_hover;
  QLabel* m_moveLine;
  QList<QImageWnd*> m_cells;
  bool m_playing = false;
  QEffectPanelContainerWrapper* m_effects = nullptr;
  // The scroll area's viewport, watched for its size (kept apart: the
  // area may be half destroyed when the viewport's last events come).
  QPointer<QWidget> m_viewport;
};
