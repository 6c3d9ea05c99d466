#pragma once
// The live preview: the multimedia engine hands every picture it presents
// to CTransferLive::transferFrame on its own picture thread while holding
// its picture lock. The receiver copies the picture into the live window's
// one frame slot (the newest copy wins) and posts at most one event; the
// live window takes the newest picture on the UI thread, paints it
// letterboxed and tells the play window its time. A UI thread that is held
// up never makes frames queue: only the newest is kept.
//
// CLiveWindow also holds the small requests that start, pause and shape
// playback in the engine. Everything but transferFrame runs on the UI
// thread.

#include <atomic>
#include <mutex>

#include <QEvent>
#include <QImage>
#include <QMutex>
#include <QWidget>

#include "common/media/itransfer_live.h"

enum LiveWindowEvent : int {
  LivePictureShown = 0,  // data: LivePicture*
  LivePressed = 1,       // data: QPoint*
  LiveReleased = 2,      // data: QPoint*
};

// Data of LivePictureShown; lives only during the emission.
struct LivePicture {
  qint64 pts;
  int kind;  // 1
};

// "A newer picture is in the slot"; carries nothing itself.
class QTransferEvent : public QEvent {
 public:
  QTransferEvent();
  static QEvent::Type eventType();
};

class CLiveWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CLiveWindow(QWidget* parent);
  ~CLiveWindow() override;

  static void setLiveWindow(ITransferLive* receiver);
  void startPlayVideo(int disableOverlayId);
  static void pausePlayVideo();
  static std::wstring setClipTrim(int id, qint64 trimIn, qint64 trimOut);
  static void setVolume(int audioType, float volume);
  static std::wstring getOverlaysFrom();

  // -2 keeps a position; a set end before the begin pulls the begin to it.
  void setPlayRange(qint64 begin, qint64 end);
  qint64 beginPosition() const { return m_begin; }
  qint64 endPosition() const { return m_end; }
  bool hasFrame() const { return m_end > 0; }
  void clearFrame();
  bool hasPicture() const { return !m_current.isNull(); }
  // How many play requests went out so far; pictures after a new one belong
  // to what it started.
  quint64 playRequests() const { return m_playRequests; }
  const QImage& currentPicture() const { return m_current; }

  // Engine thread: stores a copy of the picture as the newest (reusing a
  // buffer the UI thread gave back) and posts one event when none waits.
  void offerFrame(const QImage& picture, qint64 pts);
  // Events waiting to be delivered (0 or 1).
  int pendingEvents() const { return m_eventPosted.load() ? 1 : 0; }

  // Where a picture is drawn inside an area: letterboxed, even width and
  // height, at least 1 x 1.
  static QRect targetRect(const QImage& picture, const QRect& area);

 signals:
  void notifyPlayContainer(LiveWindowEvent event, void* data);

 protected:
  void customEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void takeNewestFrame();

  QImage m_current;
  QMutex m_frameLock;
  int m_clipId = 0;
  quint64 m_playRequests = 0;
  qint64 m_begin = 0;
  qint64 m_end = -1;
  QImage m_canvas;

  // The slot shared with the engine's picture thread.
  std::mutex m_slotLock;
  QImage m_pending;
  qint64 m_pendingPts = 0;
  bool m_hasPending = false;
  QImage m_spare;
  std::atomic<bool> m_eventPosted{false};
};

class CTransferLive : public ITransferLive {
 public:
  explicit CTransferLive(CLiveWindow* target) : m_target(target) {}
  virtual ~CTransferLive() = default;

  void transferFrame(QImage* image, int* time) override;

 private:
  CLiveWindow* const m_target;
};
