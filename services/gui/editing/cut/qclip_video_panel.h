#pragma once
// The cut screen's strip (also the base of the cut-and-join strip): one
// clip cell per engine clip in timeline order, a play marker with its time
// tip, and the cut button. The user splits the cell under the marker,
// selects and deletes segments and moves the preview by clicks, drags and
// arrow keys. The strip mirrors the engine's clip list: splits are engine
// requests whose answers rebuild the cells. It talks to the play window
// only through GuiCmd commands (notifyContainerCmdFromPanel) and to its
// container through panelOperation codes. UI thread only.

#include <functional>

#include <QLabel>
#include <QList>
#include <QTimer>

#include "services/gui/editing/cut/qvideo_panel.h"

class QClipRenderWnd;
class QCutButton;
class QCustomizeLabel;
class QHover;
class QVideoPlayIndexWnd;
class QEffectPanelContainerWrapper;

// panelOperation codes the video strips report beyond those of the base.
constexpr panelOperation PanelSplitDone = static_cast<panelOperation>(-1);
constexpr panelOperation PanelSplitAsked = static_cast<panelOperation>(5);
constexpr panelOperation PanelCutPossible = static_cast<panelOperation>(6);
constexpr panelOperation PanelCutImpossible = static_cast<panelOperation>(7);

class QClipVideoPanel : public QVideoPanel {
  Q_OBJECT
 public:
  QClipVideoPanel(QWidget* parent, QCutButton* cutButton, QCustomizeLabel* positionLabel);
  ~QClipVideoPanel() override;

  // Cells no longer than this are never split; a cut keeps this far from
  // a cell's edges.
  static constexpr qint64 kMinSplitLength = 200000;
  static constexpr qint64 kCutMargin = 100000;
  static constexpr qint64 kArrowStep = 500000;
  static constexpr qint64 kArrowInterval = 500;  // ms between arrow previews

  bool keyOperation(int key) override;
  void onContainerCmd(GuiCmd cmd, void* data) override;
  void clearPanel() override;
  bool containsX(int x) const override { return x < width(); }
  int cellCount() const override { return m_cells.size(); }
  void setCellImage(QImage* image) override;
  void relayoutChildren() override;
  void onChildOperation(RenderWndOperation operation, RenderWndParam param) override;
  virtual void relayoutByZoom() {}

  void addFirstCell(int clipId, qint64 duration, int fadeId = -1);
  void setPlayPosition(qint64 pos);
  void setVideoName(const QString& name) { m_videoName = name; }
  const QString& videoName() const { return m_videoName; }
  void previewCell(QClipRenderWnd* cell, bool send, bool offset);
  void sendPreview(qint64 start, qint64 end, bool exact);
  void moveMarker(int x);

  qint64 cellTimelineStart(const QClipRenderWnd* cell) const;
  int cellIndex(const QClipRenderWnd* cell) const {
    return m_cells.indexOf(const_cast<QClipRenderWnd*>(cell));
  }
  QClipRenderWnd* cellAtTimelinePosition(qint64 pos) const;
  QClipRenderWnd* cellAtPoint(int x, int y) const;
  qint64 totalLength() const;
  const QList<QClipRenderWnd*>& cells() const { return m_cells; }
  // The live cell a "destWnd" value names for a clip; null for any other.
  QClipRenderWnd* liveCell(qint64 target, int clipId) const;

  void clearSelections(int kind);
  void setCellChecked(QClipRenderWnd* cell, bool checked);
  void uncheckAll();
  bool isCellChecked(QClipRenderWnd* cell) const { return m_checked.contains(cell); }
  void checkAll();
  QClipRenderWnd* firstCheckedCell();
  const QList<QClipRenderWnd*>& checkedCells() const { return m_checked; }
  QClipRenderWnd* transitionCell() const { return m_transitionCell; }

  void deleteSegmentCell(QClipRenderWnd* cell);
  void splitAt(qint64 pos);
  // Gives the cells the engine's ranges of their clips ("clips_time_info");
  // an answer that lists every cell must lay them out in the strip's order,
  // else the log says where the two part.
  void applyTimeInfo(const std::wstring& json);
  // The one way the engine learns the order of the clips: the strip's, sent
  // after every edit that adds, removes, splits or moves a cell.
  void sendStripOrder();
  // Tells the effect area what each boundary gets (the cells' transitions
  // and the marked one), on screens with a transitions tab.
  void tellTransitions();
  void updateCutState(bool allow);
  bool canCut() const;

  QClipRenderWnd* currentCell() const { return m_current; }
  qint64 cutPosition() const { return m_cutPos; }
  qint64 playPosition() const { return m_playPos; }
  bool isPlaying() const { return m_playing; }
  void setPlaying(bool playing) { m_playing = playing; }
  int markerX() const { return m_markerX; }
  QVideoPlayIndexWnd* playMarker() const { return m_marker; }
  bool hasSplitPair() const { return m_splitFirst || m_splitSecond; }
  QClipRenderWnd* splitFirst() const { return m_splitFirst; }
  QClipRenderWnd* splitSecond() const { return m_splitSecond; }
  void forgetSplitPair();
  bool delayPending() const { return m_delayTimer != nullptr; }
  // The play window's effect panels (music removal, transitions).
  void setEffectContainer(QEffectPanelContainerWrapper* effects) { m_effects = effects; }

  // Millisecond clock of the arrow-key throttle and the delay of previews
  // after a click during playback (tests inject both).
  void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
  void setDelayInterval(int ms) { m_delayMs = ms; }
  // Where x lands inside a cell: the proportional timeline position.
  qint64 positionAtX(QClipRenderWnd* cell, int x) const;

 signals:
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);

 public slots:
  void clickClip();
  void responseCutButton(QOperationEvent event, QPoint point);
  void responseIndexWndCmd(QOperationEvent event, QOperationEventParam param) override;
  void timerDelayOperation();
  void responseChildEvent(QOperationEvent event, QOperationEventParam param) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  QClipRenderWnd* newCell(int clipId, qint64 start, qint64 end);
  // The feature whose transitions tab shows this strip's boundaries; 0 for
  // a screen without one.
  virtual int transitionFeature() const { return 0; }
  void removeCell(QClipRenderWnd* cell);
  void relayout();
  void emitPlayMode(int mode);
  void emitTotal(qint64 total);
  void ensureMarker();
  void startDelay(qint64 start, qint64 end);
  void positionDrag(int code, int x);
  int parentWidthOr(int fallback) const;
  void resizeCellsUniform();
  // A transition part was chosen (the cut-and-join strip shows the effects).
  virtual void transitionChosen() {}
  void removeMusic();

  QList<QClipRenderWnd*> m_cells;
  QList<QClipRenderWnd*> m_checked;
  QClipRenderWnd* m_firstCheckedCache = nullptr;
  QClipRenderWnd* m_transitionCell = nullptr;
  QClipRenderWnd* m_hovered = nullptr;
  QClipRenderWnd* m_lastEntered = nullptr;
  QClipRenderWnd* m_current = nullptr;
  QVideoPlayIndexWnd* m_marker = nullptr;
  QCutButton* m_cutButton;
  QCustomizeLabel* m_positionLabel;
  QTimer* m_delayTimer = nullptr;
  qint64 m_pendingStart = 0;
  qint64 m_pendingEnd = -1;
  int m_delayMs = 400;
  bool m_playing = true;
  int m_scrollOffset = 0;
  int m_currentIndex = 0;
  int m_markerX = 0;
  int m_contentWidth = 0;
  qint64 m_cutPos = 0;
  qint64 m_playPos = 0;
  qint64 m_lastKeyMs = -kArrowInterval;
  bool m_keySent = false;
  QString m_videoName;
  QClipRenderWnd* m_splitFirst = nullptr;
  QClipRenderWnd* m_splitSecond = nullptr;
  QHover* m_hover;
  QLabel m_musicName;
  std::function<qint64()> m_clock;
  QEffectPanelContainerWrapper* m_effects = nullptr;
};
