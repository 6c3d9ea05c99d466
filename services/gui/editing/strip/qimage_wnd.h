#pragma once
// Base of the cells of the picture strips (photo slide-show and join list).
// A cell knows its index in the strip, the engine address of its thumbnail
// (0 until it has one) and its duration in microseconds; the strip adds the
// durations of the cells before a cell to find its start time.
//
// Mouse input is reported to the strip with notifyParentOperation, the
// point mapped into the strip: press 0 (left) or 8 (other buttons), release
// 1 or 9, and 3 for moves with the left button held. Subclasses draw the
// cell, take the hooks before each report, and show the marks the strip
// sets (selection, transition, play mark). Clip id 0 marks the theme's
// pre-video cell, 2147483647 its post-video cell. UI thread only.

#include <QPen>
#include <QWidget>

#include "services/gui/widgets/qoperation_event.h"

class QImage;

enum QDrawflag : int {
  DrawFrame0 = 0,  // drawn with the frame pen
  DrawFrame1 = 1,  // drawn with the frame pen
  DrawMark = 2,    // drawn with the mark pen
};

constexpr int kPreVideoClipId = 0;
constexpr int kPostVideoClipId = 2147483647;

class QImageWnd : public QWidget {
  Q_OBJECT
 public:
  QImageWnd(QWidget* parent, int index, qint64 duration);

  virtual void pressHook(QMouseEvent* event) {}
  virtual void releaseHook(QMouseEvent* event) {}
  virtual void moveHook(QMouseEvent* event) {}
  // x of the cell's picture part within the cell.
  virtual int pictureX() { return 0; }
  virtual int clipId() const { return -1; }
  // The transition into the cell (its engine fade id); -1 none.
  virtual int fadeId() const { return -1; }

  // The marks the strips set; the base keeps the flag and repaints.
  virtual void setSelectedMark(bool on);
  virtual void setTransitionMark(bool on);
  virtual void setPlayMark(bool on);
  // The picture the drag shows; none in the base.
  virtual const QImage* picture() const { return nullptr; }
  // True for the join list's video cells.
  virtual bool isVideoCell() const { return false; }
  // The video file a join-list cell stands for.
  virtual QString fileName() const { return QString(); }

  int index() const { return m_index; }
  void setIndex(int index) { m_index = index; }
  qint64 thumbnailAddress() const { return m_thumbnailAddress; }
  void setThumbnailAddress(qint64 address) { m_thumbnailAddress = address; }
  qint64 duration() const { return m_duration; }
  void setDuration(qint64 duration) { m_duration = duration; }
  bool isPreVideo() const { return clipId() == kPreVideoClipId; }
  bool isPostVideo() const { return clipId() == kPostVideoClipId; }
  bool isThemeCell() const { return isPreVideo() || isPostVideo(); }
  bool selectedMark() const { return m_selected; }
  bool transitionMark() const { return m_transition; }
  bool playMark() const { return m_playMark; }
  bool drawFlag(int flag) const { return flag >= 0 && flag < 3 && m_drawFlags[flag]; }
  const QPen& framePen() const { return m_framePen; }
  const QPen& markPen() const { return m_markPen; }

 public slots:
  virtual void responseDraw(QDrawflag flag, QPen pen, bool on);

 signals:
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QOperationEventParam paramAt(const QPoint& pos);

  int m_index;
  qint64 m_thumbnailAddress = 0;
  qint64 m_duration;
  bool m_drawFlags[3] = {false, false, false};
  QPen m_framePen{QColor(255, 0, 0), 4};
  QPen m_markPen{QColor(255, 0, 0), 2};
  bool m_selected = false;
  bool m_transition = false;
  bool m_playMark = false;
};
