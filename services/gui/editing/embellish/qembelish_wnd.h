#pragma once
// One cell of the embellish strip (the theme's opening clip, the main video
// or the theme's closing clip): the clip's first picture followed by
// placeholder frames, its duration and a selection frame, with a delete
// button while the pointer is over it. Mouse input becomes RenderWndOperation
// reports to the strip panel. QVoiceEntry is the strip's small
// volume-adjustment entry. UI thread only.

#include <QPixmap>

#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qrender_wnd.h"

// The state frames of a custom push button whose picture holds kind frames
// side by side; false (frames unchanged but the count) for another kind.
bool init_button_state_map(int kind, ButtonFrames& frames);

class QEmbelishWnd : public QRenderWnd {
  Q_OBJECT
 public:
  explicit QEmbelishWnd(QWidget* parent);

  // Hides the cell and forgets its picture, range and duration.
  void resetCell();
  // Asks the engine to seek to permille / 1000 of the clip.
  void seekPermille(int permille);

  bool isMarked() const { return m_mark; }
  void setMarked(bool mark);
  bool isHovered() const { return m_hover; }
  qint64 clickedPosition() const { return m_clickedPosition; }
  qint64 clipLength() const { return rangeEnd() - rangeStart(); }
  QCustomizePushButton* deleteButton() const { return m_deleteButton; }

 public slots:
  void slot_deleteClick();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool insidePicture(const QPoint& p) const;
  qint64 positionAt(int x) const;
  void report(RenderWndOperation operation, bool withSender, qint64 first, qint64 second,
              qint64 third, int x);
  void placeHandles();

  bool m_mark = false;
  bool m_hover = false;
  qint64 m_clickedPosition = 0;
  QPixmap m_firstPlaceholder;
  QPixmap m_placeholder;
  QCustomizePushButton* m_leftHandle;
  QCustomizePushButton* m_rightHandle;
  QCustomizePushButton* m_deleteButton;
};

class QVoiceEntry : public QWidget {
  Q_OBJECT
 public:
  explicit QVoiceEntry(QWidget* parent);

 signals:
  void notifyParentVoiceEntryOperation(void* data);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_picture;
  bool m_hover = false;
};
