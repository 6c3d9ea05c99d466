#pragma once
// Base of the clip cells of the video strips: an owned picture, the clip's
// engine id, a thumbnail count and the cell's time range on the timeline
// (microseconds; -1 until set). Subclasses draw the cell and report mouse
// actions with notifyContainerPanel. UI thread only.

#include <QMetaType>
#include <QWidget>

class QImage;

// What a clip cell reports to its panel.
enum RenderWndOperation : int {
  RenderPressed = 0,
  RenderDoubleClicked = 1,
  RenderReleased = 2,
  RenderDragged = 4,
  RenderEntered = 5,
  RenderLeft = 6,
  RenderOtherReleased = 8,
  RenderDeletePressed = 13,
  RenderCtrlReleased = 14,
  RenderCtrlDragged = 15,
};

struct RenderWndParam {
  QWidget* sender = nullptr;
  void* word1 = nullptr;
  int value1 = 0;
  int value2 = 0;
  qint64 rangeEnd = 0;  // for time operations
  qint64 time = 0;      // range start + range length x x / cell width
  int value3 = 0;
  int x = 0;  // the point in the panel
  int y = 0;
  int value4 = 0;
  void* word2 = nullptr;
  int kind = 0;  // 0 the cell, 1 the thumbnail part, 2 the transition part
};

Q_DECLARE_METATYPE(RenderWndParam)

class QRenderWnd : public QWidget {
  Q_OBJECT
 public:
  explicit QRenderWnd(QWidget* parent);
  ~QRenderWnd() override;

  virtual void relayoutCell() {}
  virtual void setThumbnailCount(int count) { m_thumbnailCount = count; }
  // Called whenever the range is set, with its length.
  virtual void rangeLengthChanged(qint64 length) {}
  virtual void cellCommand(int command) {}
  virtual void setCellValues(int a, int b) {}
  virtual int pictureOffset() { return 0; }

  // Takes the picture, repaints and shows the cell.
  void setImage(QImage* image);
  QImage* image() const { return m_image; }
  int imageWidth() const;
  // Turns the picture 90 degrees: clockwise for a negative direction.
  void rotateImage(int direction);
  // Deletes the picture; extra time, total duration and the range become 0.
  void clearImage();

  void setClipId(int id) { m_clipId = id; }
  int clipId() const { return m_clipId; }
  int thumbnailCount() const { return m_thumbnailCount; }
  // The whole clip: range 0 .. d, total d.
  void setDuration(qint64 d);
  void setRange(qint64 start, qint64 end);
  void setRangeStart(qint64 start) { m_rangeStart = start; }
  void setRangeEnd(qint64 end) { m_rangeEnd = end; }
  qint64 rangeStart() const { return m_rangeStart; }
  qint64 rangeEnd() const { return m_rangeEnd; }
  qint64 rangeLength() const { return m_rangeEnd - m_rangeStart; }
  qint64 totalDuration() const { return m_totalDuration; }
  qint64 extraTime() const { return m_extraTime; }
  void setExtraTime(qint64 t) { m_extraTime = t; }

  // Thumbnails for a clip of d microseconds: 20 up to 10 minutes, one more
  // every 4 minutes beyond, 30 above 50 minutes (20 for 0 or less); stored
  // as the thumbnail count.
  int durationScale(qint64 d);

 signals:
  void notifyContainerPanel(RenderWndOperation operation, RenderWndParam param);

 private:
  QImage* m_image = nullptr;
  int m_clipId = 0;
  int m_thumbnailCount = 1;
  int m_reserved = 0;
  qint64 m_unused = 0;
  qint64 m_extraTime = 0;
  qint64 m_totalDuration = 0;
  qint64 m_rangeStart = -1;
  qint64 m_rangeEnd = -1;
};
