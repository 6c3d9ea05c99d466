#pragma once
// The cut-and-join screen's strip: the cut strip with cells of several
// clips that the user reorders by drag and drop (the engine's order follows
// with "multimedia.sort_clips"), restores after the last split, and zooms.
// The selection state goes to the container as GuiCmd 37. UI thread only.

#include <QLabel>

#include "services/gui/editing/cut/qclip_video_panel.h"

class QClipConnectPanel : public QClipVideoPanel {
  Q_OBJECT
 public:
  QClipConnectPanel(QWidget* parent, QCutButton* cutButton, QCustomizeLabel* positionLabel);

  void onSelectionChanged() override;
  void onChildOperation(RenderWndOperation operation, RenderWndParam param) override;
  void relayoutByZoom() override;

  void addCell(int clipId, qint64 start, qint64 end, const QImage& picture, int fadeId = -1,
               const QString& sourceFile = QString());
  void revokeSplit();
  void sortClips();
  void moveCell(QClipRenderWnd* source, bool before, QClipRenderWnd* target);
  void setMarkedTransition(int fadeId);
  void previewMarkedTransition();
  // The state GuiCmd 37 carries for the current selection.
  int buttonState() const;

  void setZoom(double z) { m_zoom = z; }
  double zoomFactor() const { return m_zoom; }
  QLabel* moveLine() { return &m_moveLine; }

 signals:
  // The split pair was forgotten (the container disables its revoke button).
  void splitPairCleared();

 public:
  void clearSplitPair();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void transitionChosen() override;
  int transitionFeature() const override { return 5; }

 private:
  QClipRenderWnd* cellOf(QWidget* widget) const;

  QLabel m_moveLine;
  int m_lineX = 0;
  int m_lineY = 0;
  QClipRenderWnd* m_dragSource = nullptr;
  QClipRenderWnd* m_dropTarget = nullptr;
  double m_zoom = 0;
};
