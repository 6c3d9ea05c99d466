#pragma once
// The clip cells of the cut screens' strips (one per engine clip: its id,
// its timeline range, a thumbnail part and a transition part), and the
// draggable scissors of the strip (QCutButton). A cell reports every mouse
// action to its panel with notifyContainerPanel. Pictures are copies the
// cell owns; the engine's addresses are handed back when the copy is made
// (thumbnail_copy.h). UI thread only.

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "services/gui/widgets/qoperation_event.h"
#include "services/gui/widgets/qrender_wnd.h"

class QCustomizePushButton;

// The thumbnail part (kind 1) or the transition part (kind 2) of a cell.
class QClipRenderWidget : public QWidget {
  Q_OBJECT
 public:
  QClipRenderWidget(QWidget* cell, int kind);

  int kind() const { return m_kind; }
  bool isMarked() const { return m_marked; }
  void setMarked(bool marked);
  qint64 duration() const { return m_duration; }
  void setDuration(qint64 us) { m_duration = us; }
  void setPicture(const QImage* picture) { m_picture = picture; }

 signals:
  void mouseEnter(QEvent* event);
  void mouseLeave(QEvent* event);
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QOperationEventParam paramAt(const QPoint& pos);

  const QImage* m_picture = nullptr;
  int m_kind;
  bool m_marked = false;
  qint64 m_duration = 0;
};

class QClipRenderWnd : public QRenderWnd {
  Q_OBJECT
 public:
  explicit QClipRenderWnd(QWidget* panel);
  ~QClipRenderWnd() override;

  void setThumbnailCount(int count) override { QRenderWnd::setThumbnailCount(count); }
  void rangeLengthChanged(qint64 length) override { m_thumbnailPart.setDuration(length); }
  int pictureOffset() override { return m_thumbnailPart.x(); }

  // Takes a copy of the picture (a null picture is ignored).
  void setThumbnail(const QImage& picture);
  // Sends "multimedia.get_video_thumbnail" for the cell's points (computed
  // once from the range and the thumbnail count).
  void requestThumbnails();
  const QList<qint64>& thumbnailPoints() const { return m_points; }
  // Clockwise for a negative direction.
  void rotatePicture(int direction);
  // The value that names this cell in thumbnail requests ("destWnd").
  qint64 targetValue() const;

  QClipRenderWidget* thumbnailPart() { return &m_thumbnailPart; }
  QClipRenderWidget* transitionPart() { return &m_transitionPart; }
  QCustomizePushButton* deleteButton() const { return m_deleteButton; }
  int fadeId() const { return m_fadeId; }
  void setFadeId(int id) { m_fadeId = id; }
  // The file the cell's segment is cut from (the parts of a cut keep it).
  const QString& sourceFile() const { return m_sourceFile; }
  void setSourceFile(const QString& path) { m_sourceFile = path; }
  // The timeline time at x of the cell.
  qint64 timeAt(int x) const;

 public slots:
  void slot_deleteClick();
  void responseParentOperation(QOperationEvent event, QOperationEventParam param);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  RenderWndParam pointParam(const QPoint& cellPoint, int kind) const;
  void report(RenderWndOperation op, RenderWndParam param);

  QList<qint64> m_points;
  qint64 m_step = 0;
  QClipRenderWidget m_transitionPart;
  QClipRenderWidget m_thumbnailPart;
  QCustomizePushButton* m_deleteButton;
  QPoint m_pressPoint;
  QPixmap m_handle;
  int m_fadeId = -1;
  QString m_sourceFile;
};

class QCutButton : public QPushButton {
  Q_OBJECT
 public:
  QCutButton(const QString& picture, QWidget* parent);

 signals:
  void mouseOperation(QOperationEvent event, QPoint point);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_picture;
  QPoint m_pressPoint;
  bool m_hovered = false;
};
