#pragma once
// Base of every strip panel (the picture strips here, the video panels and
// the embellish panel later). A panel lies in the scroll area of its
// container's scroll window, owns the play-position time tip and the sound
// row, and reports to its container through two signals:
// notifyContainerOperation (panelOperation codes) and
// notifyContainerCmdFromPanel (GuiCmd codes; the data lives only during the
// emission). The virtual operations below are the container's handle on the
// panel; the base answers each with nothing (or the stated value).

#include <QList>
#include <QString>
#include <QWidget>

#include "services/gui/editing/gui_cmd.h"
#include "services/gui/widgets/qoperation_event.h"

class QCustomizeScrollArea;
class QImage;
class QSoundPanel;
class QVideoPlayIndextime;

enum panelOperation : int {
  PanelCellRemoved = 0,     // the cell is deleted right after the report
  PanelCellMoved = 2,       // by drag and drop
  PanelCellChosen = 3,      // pressed, or the tip or the sound row chose it
  PanelCellOtherPress = 4,  // a cell's other-button press (child code 8)
  PanelCellOtherRelease = 10,
  PanelCellCode5 = 11,  // a cell reported child code 5
  PanelRefresh = 12,    // report the current cell
  PanelTransitionPressed = 13,
  PanelOnlyThemeCellsLeft = 14,
};

class QPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QPanel(QWidget* parent);
  ~QPanel() override;

  virtual void appendCells(const QList<QWidget*>& cells) {}
  virtual void appendCell(QWidget* cell) {}
  virtual void deleteCell(QWidget* cell) {}
  virtual void clearPanel() {}
  // Places the cells from index from to index to - 1 + extra.
  virtual void arrangeCells(int from, int to, bool extra) {}
  virtual void setHorizontal(bool horizontal) {}
  virtual int cellCount() const { return 0; }
  // True when the content is longer than length (along the strip).
  virtual bool containsX(int length) const { return false; }
  virtual bool acceptImage(QImage image) { return true; }
  virtual bool isHorizontal() const { return true; }
  // A key as a virtual-key code (virtual_key.h); true when taken.
  virtual bool keyOperation(int key) { return false; }
  virtual void panelCommand() {}
  virtual void selectAll() {}
  virtual void forwardCellCommand(int command) {}
  virtual void onContainerCmd(GuiCmd cmd, void* data) {}
  // Makes the sound row under the cells; the base makes an empty row.
  virtual void createSoundRow();

  QSoundPanel* soundRow() const { return m_soundRow; }
  QVideoPlayIndextime* timeTip() const { return m_timeTip; }
  void setHintTexts(const QString& first, const QString& second);
  QString firstHint() const { return m_hint1; }
  QString secondHint() const { return m_hint2; }
  QCustomizeScrollArea* scrollArea() const { return m_scrollArea; }
  // The scroll area that holds the panel (set by the scroll window).
  virtual void setScrollArea(QCustomizeScrollArea* area) { m_scrollArea = area; }

 signals:
  void notifyContainerOperation(panelOperation operation, QOperationEventParam param);
  void notifyContainerCmdFromPanel(GuiCmd cmd, void* data);

 public slots:
  virtual void responseChildEvent(QOperationEvent event, QOperationEventParam param) {}
  virtual void responseIndexWndCmd(QOperationEvent event, QOperationEventParam param) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

  QSoundPanel* m_soundRow = nullptr;
  QVideoPlayIndextime* m_timeTip;
  QString m_hint1;
  QString m_hint2;
  QCustomizeScrollArea* m_scrollArea = nullptr;
};
